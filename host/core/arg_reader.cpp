/*
 * Looks up one command argument at a time and either returns it in the requested type or builds an
 * error naming the command and the key. The typed readers go through find(), then test the JSON
 * type before converting, so a value of another type ends as an error and not as an exception.
 * Required readers report an absent key through missing(), while optional ones treat absent and
 * null alike. All error texts end up in invalid(), which gives them their common form.
 */
#include "core/arg_reader.h"

#include <limits>

namespace pivoine {

// Only the command name is stored by value; args is kept by reference, so it must outlive the
// reader and must not be a temporary.
ArgReader::ArgReader(std::string command, const Json& args) : m_command(std::move(command)), m_args(args) {}

const Json* ArgReader::find(std::string_view key) const
{
    // Arguments that are not an object count as holding no keys: a required read then reports a
    // missing key, an optional one gives nullopt.
    if (!m_args.is_object())
        return nullptr;
    auto it = m_args.find(std::string(key));
    // The pointer leads into the caller's JSON and is null only for an absent key; a key holding
    // null gives a valid pointer.
    return it == m_args.end() ? nullptr : &*it;
}

Error ArgReader::invalid(std::string_view key, std::string_view reason) const
{
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(m_command).append("`: ").append(reason);
    return Error{std::move(text)};
}

// For key "src" of "copy_picture" the reason reads: command copy_picture missing required key src.
// invalid() then puts its own prefix, with the same two names, before it.
Error ArgReader::missing(std::string_view key) const
{
    std::string reason = "command " + m_command + " missing required key ";
    reason.append(key);
    return invalid(key, reason);
}

Error ArgReader::wrong_type(std::string_view key, const Json& found, std::string_view expected) const
{
    std::string reason = "invalid type: " + describe(found) + ", expected ";
    reason.append(expected);
    return invalid(key, reason);
}

std::string ArgReader::describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // Written as JSON, so the text appears in its quotes. Arrays and objects are named by kind
        // alone, which keeps their content out of the message.
        return "string " + to_compact_json(value);
    case Json::value_t::array:
        return "a sequence";
    case Json::value_t::object:
        return "a map";
    default:
        return "a value";
    }
}

Result<Json> ArgReader::any(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return missing(key);
    return *value;
}

Result<std::string> ArgReader::string(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return missing(key);
    if (!value->is_string())
        return wrong_type(key, *value, "a string");
    return value->get<std::string>();
}

Result<bool> ArgReader::boolean(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return missing(key);
    if (!value->is_boolean())
        return wrong_type(key, *value, "a boolean");
    return value->get<bool>();
}

Result<std::int64_t> ArgReader::integer(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return missing(key);
    // is_number_integer() is also true for unsigned values, so these are excluded here and get the
    // range check below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    // 9223372036854775807 still fits; one more would turn negative in the cast, so it is refused
    // as a wrong type. A number such as 3.0 is stored as floating point and is refused too.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    return wrong_type(key, *value, "an integer");
}

Result<Json> ArgReader::array(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return missing(key);
    if (!value->is_array())
        return wrong_type(key, *value, "a sequence");
    return *value;
}

Result<Json> ArgReader::object(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return missing(key);
    if (!value->is_object())
        return wrong_type(key, *value, "a map");
    return *value;
}

Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const
{
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<std::string>{};
    if (!value->is_string())
        return wrong_type(key, *value, "a string");
    return std::optional<std::string>{value->get<std::string>()};
}

Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) const
{
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<bool>{};
    if (!value->is_boolean())
        return wrong_type(key, *value, "a boolean");
    return std::optional<bool>{value->get<bool>()};
}

Result<std::optional<std::int64_t>> ArgReader::optional_integer(std::string_view key) const
{
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<std::int64_t>{};
    // Delegates so that the range rule stays in one place; the lookup above only sorts out absent
    // and null.
    auto decoded = integer(key);
    if (!decoded)
        return std::move(decoded).error();
    return std::optional<std::int64_t>{*decoded};
}

Result<std::optional<Json>> ArgReader::optional_object(std::string_view key) const
{
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<Json>{};
    if (!value->is_object())
        return wrong_type(key, *value, "a map");
    return std::optional<Json>{*value};
}

}  // namespace pivoine
