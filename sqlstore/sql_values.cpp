/*
 * Carries values across the border between JSON and SQLite in both directions. Arguments are first
 * converted into a list of typed parameters, then bound by position to a prepared statement;
 * result columns go the other way, appended as JSON text to a growing string. Binding hands SQLite
 * pointers instead of copies, so the JSON arguments and the parameter list must both stay
 * unchanged until the last step of the statement.
 */
#include "sql_values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>


namespace pivoine::sqlstore {

namespace {

// Turns one JSON value into a parameter; `position` counts from 1 and serves the error messages
// alone.
Result<SqlParam> convert(const Json& value, std::size_t position)
{
    switch (value.type()) {
    case Json::value_t::null:
        return SqlParam{nullptr};
    case Json::value_t::boolean:
        // A boolean is stored as the integer 1 or 0, so it reads back as a number.
        return SqlParam{std::int64_t{value.get<bool>() ? 1 : 0}};
    case Json::value_t::number_integer:
        return SqlParam{value.get<std::int64_t>()};
    case Json::value_t::number_unsigned:
        // 9223372036854775807 still passes; 9223372036854775808 would turn negative in the cast
        // below, so it is refused here.
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Error{"Unsupported parameter " + std::to_string(position) + ": the integer " + value.dump() +
                         " is beyond the signed 64-bit range"};
        return SqlParam{static_cast<std::int64_t>(value.get<std::uint64_t>())};
    // The JSON type decides, not the value: 1.0 is refused although it is whole.
    case Json::value_t::number_float:
        return Error{"Unsupported parameter " + std::to_string(position) + ": the number " + value.dump() +
                     " has a fraction or an exponent"};
    case Json::value_t::string:
        return SqlParam{std::string_view(value.get_ref<const std::string&>())};
    case Json::value_t::array:
    case Json::value_t::object:
        // nlohmann keeps object members in a std::map, so keys come out in ascending byte order.
        try {
            // Strict handling makes dump throw on invalid UTF-8, and the catch turns that into an
            // error result.
            return SqlParam{value.dump(-1, ' ', false, Json::error_handler_t::strict)};
        } catch (const Json::exception&) {
            return Error{"Unsupported parameter " + std::to_string(position) + ": its text is not valid UTF-8"};
        }
    default:
        return Error{"Unsupported parameter " + std::to_string(position)};
    }
}

}  // namespace

Result<SqlParams> convert_params(const Json& values)
{
    SqlParams params;
    params.reserve(values.size());
    std::size_t position = 1;
    for (const Json& value : values) {
        auto param = convert(value, position++);
        // The first value that cannot be converted ends the whole conversion.
        if (!param)
            return std::move(param).error();
        params.push_back(std::move(param).value());
    }
    return params;
}

Status bind_params(sqlite3_stmt* statement, const SqlParams& params)
{
    // A text holding just blanks or comments prepares to a null statement, which takes no
    // parameters: an empty list then succeeds and the loop below does not run.
    const std::size_t needed = statement ? std::size_t(sqlite3_bind_parameter_count(statement)) : 0;
    if (params.size() != needed) {
        // More values than needed are reported as one too many, whatever their number.
        const std::size_t given = params.size() > needed ? needed + 1 : params.size();
        return Error{"Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
                     std::to_string(needed)};
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers its parameters from 1, the vector from 0.
        const int index = int(i) + 1;
        // Strings bound here point into the elements of `params` or into the JSON, so the vector
        // must not be resized or destroyed before the statement's last step.
        int rc = std::visit(
            [&](const auto& value) -> int {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    return sqlite3_bind_null(statement, index);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(statement, index, value);
                else
                    // The parameters outlive every step of the statement: no copy needed.
                    return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
            },
            params[i]);
        if (rc != SQLITE_OK)
            return Error{sqlite3_errmsg(sqlite3_db_handle(statement))};
    }
    return ok_status();
}

Status append_column_json(std::string& out, sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminator, so the length comes from the returned pointer.
        char digits[24];
        auto written = std::to_chars(std::begin(digits), std::end(digits), sqlite3_column_int64(statement, column));
        out.append(digits, written.ptr);
        return ok_status();
    }
    case SQLITE_FLOAT: {
        // Rare in this store: the JSON library writes it, so numbers read back exactly.
        const double value = sqlite3_column_double(statement, column);
        // JSON has no form for infinity, so a non-finite number becomes null.
        out.append(std::isfinite(value) ? to_compact_json(Json(value)) : "null");
        return ok_status();
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // The text is fetched before its byte count, because fetching may convert it to UTF-8 and
        // change the length. Using the count keeps NUL characters inside the text.
        std::string_view view(text ? text : "", std::size_t(sqlite3_column_bytes(statement, column)));
        if (!is_valid_utf8(view))
            return Error{std::string("The text in column ") + sqlite3_column_name(statement, column) +
                         " is not valid UTF-8"};
        append_json_string(out, view);
        return ok_status();
    }
    case SQLITE_BLOB: {
        // A blob becomes an array of byte values: the bytes 0 and 255 give [0,255]. An empty blob
        // may come as a null pointer, which the loop then does not touch, giving [].
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        out.push_back('[');
        for (int i = 0; i < size; ++i) {
            if (i > 0)
                out.push_back(',');
            out.append(std::to_string(int(bytes[i])));
        }
        out.push_back(']');
        return ok_status();
    }
    default:
        out.append("null");
        return ok_status();
    }
}

}  // namespace pivoine::sqlstore
