/*
 * Prepares, binds and steps SQL statements on a connection that the caller owns. Each run goes
 * through the same stages: the text is compiled and checked to hold a single statement, parameters
 * are bound, and the statement is stepped once for a command or to its end for a query. Failures
 * come back as results carrying SQLite's message, which must be read before another call on the
 * same connection replaces it. Transactions wrap a body of such calls.
 */
#include "statement.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

namespace pivoine::sqlstore {

namespace {

Error engine_error(sqlite3* db) { return Error{sqlite3_errmsg(db)}; }

bool only_blanks(std::string_view text)
{
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Folds just A to Z, so names differing in the case of an accented letter stay distinct.
bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

Status exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return engine_error(db);
    return ok_status();
}

// One step is enough, since a statement without result rows runs to its end in it. A statement
// that yields a row, such as SELECT 1, gets an error. A null statement succeeds with nothing to
// do.
Status step_once(sqlite3* db, sqlite3_stmt* statement)
{
    if (!statement)
        return ok_status();
    switch (sqlite3_step(statement)) {
    case SQLITE_DONE:
        return ok_status();
    case SQLITE_ROW:
        return Error{"Execute returned results - did you mean to call query?"};
    default:
        return engine_error(db);
    }
}

}  // namespace

Result<PreparedStatement> PreparedStatement::prepare(sqlite3* db, std::string_view sql)
{
    // SQLite takes the length as an int, so a longer text would be cut or turned negative by the
    // cast.
    if (sql.size() > std::size_t(std::numeric_limits<int>::max()))
        return Error{"The statement text is too long"};
    // SQLite stops reading at a NUL byte: whatever follows would be silently dropped.
    if (sql.find('\0') != std::string_view::npos)
        return Error{"The statement text contains a NUL character"};
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &raw, &tail);
    // Ownership is taken at once, so every return below releases the statement.
    PreparedStatement statement(raw);
    if (rc != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        int offset = sqlite3_error_offset(db);
        // The offset is negative when the error points at no place in the text. For SELEC 1 it is
        // 0, and the message ends with "in SELEC 1 at offset 0".
        if (offset >= 0)
            message.append(" in ").append(sql).append(" at offset ").append(std::to_string(offset));
        return Error{std::move(message)};
    }
    // Only the first statement of a text would run; rather than silently skip the others,
    // a text holding a second statement is refused.
    std::string_view rest = tail ? sql.substr(std::size_t(tail - sql.data())) : std::string_view();
    // The rest is compiled but not run. After "SELECT 1; -- note" it yields no statement and is
    // accepted; after "SELECT 1; SELECT 2" it yields one and is refused, as is a rest that does
    // not compile.
    if (raw && !only_blanks(rest)) {
        sqlite3_stmt* next = nullptr;
        int next_rc = sqlite3_prepare_v2(db, rest.data(), int(rest.size()), &next, nullptr);
        PreparedStatement second(next);
        if (next_rc != SQLITE_OK || next)
            return Error{"Only one SQL statement can be run per call"};
    }
    return statement;
}

Status run_statement(sqlite3* db, std::string_view sql, const SqlParams& params)
{
    auto statement = PIVOINE_TRY(PreparedStatement::prepare(db, sql));
    PIVOINE_TRY(bind_params(statement.get(), params));
    return step_once(db, statement.get());
}

// Lets one prepared statement serve several parameter lists. The reset must come first, because
// SQLite refuses to bind to a statement that has been stepped and not reset; clearing drops
// pointers into the previous list.
Status rerun_statement(sqlite3* db, sqlite3_stmt* statement, const SqlParams& params)
{
    if (statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    PIVOINE_TRY(bind_params(statement, params));
    return step_once(db, statement);
}

// Prepares before converting the values, so an error in the SQL is reported ahead of one in the
// parameters.
Status run_single(sqlite3* db, std::string_view sql, const Json& values)
{
    auto statement = PIVOINE_TRY(PreparedStatement::prepare(db, sql));
    auto params = PIVOINE_TRY(convert_params(values));
    PIVOINE_TRY(bind_params(statement.get(), params));
    return step_once(db, statement.get());
}

// Builds the whole reply as one string, an array with an object per row. No rows, or a text
// without a statement, gives []. An error in the middle of the rows drops what was written so far.
Result<std::string> select_rows_json(sqlite3* db, std::string_view sql, const Json& values)
{
    auto statement = PIVOINE_TRY(PreparedStatement::prepare(db, sql));
    sqlite3_stmt* stmt = statement.get();
    const int columns = stmt ? sqlite3_column_count(stmt) : 0;

    // A row object has one member per distinct name (case respected); its value comes from
    // the first column whose name matches ignoring ASCII case. Worked out once per query.
    struct Member {
        std::string name;
        int source;
    };
    std::vector<Member> members;
    std::vector<std::string> names;
    for (int column = 0; column < columns; ++column) {
        const char* name = sqlite3_column_name(stmt, column);
        names.emplace_back(name ? name : "");
        if (!is_valid_utf8(names.back()))
            return Error{"A result column name is not valid UTF-8"};
    }
    // Columns named a, A and a with the values 1, 2 and 3 give two members, both reading column 0:
    // the row is {"A":1,"a":1}.
    for (int column = 0; column < columns; ++column) {
        bool seen = false;
        for (const Member& member : members)
            seen = seen || member.name == names[std::size_t(column)];
        if (seen)
            continue;
        int source = column;
        for (int earlier = 0; earlier < column; ++earlier)
            if (ascii_iequal(names[std::size_t(earlier)], names[std::size_t(column)])) {
                source = earlier;
                break;
            }
        members.push_back({names[std::size_t(column)], source});
    }
    // Members in key order, as the JSON library writes an object's.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });

    auto params = PIVOINE_TRY(convert_params(values));
    PIVOINE_TRY(bind_params(stmt, params));

    // Each member's key, written once: `"name":`.
    std::vector<std::string> keys;
    keys.reserve(members.size());
    for (const Member& member : members) {
        keys.emplace_back();
        append_json_string(keys.back(), member.name);
        keys.back().push_back(':');
    }
    std::string rows = "[";
    if (!stmt)
        return rows + "]";
    for (bool first = true;; first = false) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return engine_error(db);
        rows.append(first ? "{" : ",{");
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                rows.push_back(',');
            rows.append(keys[i]);
            PIVOINE_TRY(append_column_json(rows, stmt, members[i].source));
        }
        rows.push_back('}');
    }
    rows.push_back(']');
    return rows;
}

// Commits when `body` succeeds and otherwise rolls back, handing on the first error. BEGIN fails
// inside an open transaction, so calls cannot be nested, and `body` does not run then.
Status run_in_transaction(sqlite3* db, const std::function<Status()>& body)
{
    PIVOINE_TRY(exec(db, "BEGIN DEFERRED"));
    auto roll_back = [db] {
        // A failed statement may already have ended the transaction (SQLite rolls back on
        // some errors by itself); ROLLBACK then would only fail.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    Status status = body();
    if (!status) {
        roll_back();
        return status;
    }
    // A COMMIT can fail and leave the transaction open, for instance on a deferred foreign key
    // violation, so it needs a rollback too; otherwise the next BEGIN on this connection would
    // fail.
    Status committed = exec(db, "COMMIT");
    if (!committed) {
        roll_back();
        return committed;
    }
    return ok_status();
}

Result<bool> read_foreign_keys(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA foreign_keys", -1, &raw, nullptr) != SQLITE_OK)
        return Error{sqlite3_errmsg(db)};
    // A failed prepare leaves no statement behind, so ownership starts here, after the check.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return Error{sqlite3_errmsg(db)};
    return sqlite3_column_int(statement.get(), 0) != 0;
}

}  // namespace pivoine::sqlstore
