#pragma once
// Running SQL text on a connection: the single-statement path shared by `execute`,
// `set_pragma` and the foreign-key pragma of `open`, the row reader of `select`, and the
// transaction wrapper of row-mode `execute` and `batch`.
#include <functional>
#include <memory>
#include <string_view>

#include <sqlite3.h>

#include "core/json.h"
#include "core/result.h"
#include "sql_values.h"

namespace pivoine::sqlstore {

class PreparedStatement {
public:
    // A preparation error reads "{message} in {statement text} at offset {byte offset}"
    // when SQLite knows where in the text it lies. A text holding nothing to run (blank or
    // only a comment) gives an empty statement, which has no parameters and no rows.
    static Result<PreparedStatement> prepare(sqlite3* db, std::string_view sql);

    sqlite3_stmt* get() const { return m_statement.get(); }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    explicit PreparedStatement(sqlite3_stmt* statement) : m_statement(statement) {}

    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// Binds `params` to an already prepared statement (clearing an earlier run) and steps it
// once, with the same outcomes as run_statement.
Status rerun_statement(sqlite3* db, sqlite3_stmt* statement, const SqlParams& params);

// Prepare, bind `params`, step once. Completion is success; a row is an error, since the
// caller asked for no result.
Status run_statement(sqlite3* db, std::string_view sql, const SqlParams& params);

// The single-statement path with JSON values: prepare, convert, bind, step.
Status run_single(sqlite3* db, std::string_view sql, const Json& values);

// Whether the connection enforces foreign keys now.
Result<bool> read_foreign_keys(sqlite3* db);

// Every row of a query as one JSON object per row, written as compact JSON text straight
// from the statement's columns (the text to_compact_json would write for those objects).
Result<std::string> select_rows_json(sqlite3* db, std::string_view sql, const Json& values);

// Runs `body` between "BEGIN DEFERRED" and "COMMIT". A failure of the body or of the commit
// rolls back whatever the body wrote, so the call leaves nothing behind.
Status run_in_transaction(sqlite3* db, const std::function<Status()>& body);

}  // namespace pivoine::sqlstore
