/*
 * Copies, checks and counts the contents of a SQLite database file. Each operation opens its own
 * read-only connection, prepares its statements through shared helpers and turns engine failures
 * into errors that begin with the file's path. Handles close themselves, so an early return at any
 * step leaks neither a statement nor a connection.
 */
#include "safety/database_copy.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pivoine::commands {

namespace fs = std::filesystem;

namespace {

// In the functions below the statement is declared after its connection and so is finalized first.
// sqlite3_close_v2 would also wait for a statement that is still open.
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, CloseDatabase>;

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, Finalize>;

// Long enough for any single statement of the program to finish its write.
constexpr int busy_timeout_ms = 10000;

Result<DatabaseHandle> open_read_only(const fs::path& database)
{
    // Opening read-only never creates a missing file nor changes an existing one.
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(utf8_of(database).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the code is looked at, because SQLite usually gives a handle even when
    // opening fails, and it must be closed too. Without a handle there is no message to ask for,
    // hence sqlite3_errstr.
    DatabaseHandle db(raw);
    if (code != SQLITE_OK)
        return Error{utf8_of(database) + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code))};
    sqlite3_busy_timeout(db.get(), busy_timeout_ms);
    return db;
}

// Reads the connection's latest error, so it must be called before anything else uses `db`.
Error engine_error(sqlite3* db, const fs::path& database) { return Error{utf8_of(database) + ": " + sqlite3_errmsg(db)}; }

Result<StatementHandle> prepare(sqlite3* db, const fs::path& database, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return engine_error(db, database);
    return StatementHandle(raw);
}

// For queries that always give a row, such as COUNT(*); a result without rows is treated as an
// error.
Result<std::int64_t> single_integer(sqlite3* db, const fs::path& database, const char* sql)
{
    auto statement = PIVOINE_TRY(prepare(db, database, sql));
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return engine_error(db, database);
    return static_cast<std::int64_t>(sqlite3_column_int64(statement.get(), 0));
}

}  // namespace

Status copy_database(const fs::path& database, const fs::path& copy, const StatementGate& gate)
{
    // The gate decides when the copy runs; the inner call passes no gate and so does the work
    // itself. The gate must run the callable before it returns: `copied` is a local taken by
    // reference, and it says success until the copy has set it.
    if (gate) {
        Status copied = ok_status();
        gate([&] { copied = copy_database(database, copy); });
        return copied;
    }
    std::error_code missing;
    if (!fs::is_regular_file(database, missing))
        return Error{"there is no database at " + utf8_of(database)};
    auto db = PIVOINE_TRY(open_read_only(database));
    auto statement = PIVOINE_TRY(prepare(db.get(), database, "VACUUM INTO ?1"));
    const std::string target = utf8_of(copy);
    // Binding the path instead of joining it into the SQL lets it contain quotes without escaping.
    sqlite3_bind_text(statement.get(), 1, target.c_str(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        Error failed = engine_error(db.get(), database);
        std::error_code ignored;
        // Removes a half-written copy. Whatever stood at `copy` before goes as well, so the path
        // must not name a file worth keeping.
        fs::remove(copy, ignored);
        return failed;
    }
    if (auto error = sync_file(copy))
        return Error{"failed to flush " + target + ": " + system_error_text(error)};
    return ok_status();
}

Status check_database(const fs::path& database)
{
    auto db = PIVOINE_TRY(open_read_only(database));
    auto statement = PIVOINE_TRY(prepare(db.get(), database, "PRAGMA integrity_check"));
    // A sound database answers with the single row "ok"; otherwise the rows describe problems, and
    // the first one goes into the error.
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return engine_error(db.get(), database);
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    if (!text || std::string(text) != "ok")
        return Error{utf8_of(database) + " is damaged: " + (text ? text : "no answer")};
    // An intact SQLite file may still belong to another program, so the `classroom` table serves
    // as the mark: the count is 1 when it exists and 0 when not.
    auto tables = PIVOINE_TRY(single_integer(
        db.get(), database, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'classroom'"));
    if (tables != 1)
        return Error{utf8_of(database) + " is not a Pivoine database"};
    return ok_status();
}

Result<DatabaseCounts> count_contents(const fs::path& database)
{
    auto db = PIVOINE_TRY(open_read_only(database));
    // A notebook handed over from another school brings its earlier years as classrooms of their
    // own, which the teacher never sees as classrooms: they are not counted. Databases older
    // than those notebooks have no such table.
    auto imported_table = PIVOINE_TRY(single_integer(
        db.get(), database, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'imported_classroom'"));
    // Filters on the `classroom` column of `student`; the classroom query needs its own text
    // because there the column is `id`. Without the imported table the filter is empty, since
    // naming a missing table would make the statement fail.
    const std::string own_classroom =
        imported_table ? " WHERE classroom NOT IN (SELECT classroom FROM imported_classroom)" : "";
    const std::string classrooms = imported_table
        ? "SELECT COUNT(*) FROM classroom WHERE id NOT IN (SELECT classroom FROM imported_classroom)"
        : "SELECT COUNT(*) FROM classroom";
    const std::string pupils = "SELECT COUNT(*) FROM student" + own_classroom;
    // The inner query repeats the pupil filter, so results are counted only for the pupils counted
    // above.
    const std::string results = "SELECT COUNT(*) FROM student_skill WHERE depth = 2 AND data LIKE '%\"valid\":true%'"
                                " AND student IN (SELECT id FROM student" + own_classroom + ")";
    DatabaseCounts counts;
    counts.classrooms = PIVOINE_TRY(single_integer(db.get(), database, classrooms.c_str()));
    counts.pupils = PIVOINE_TRY(single_integer(db.get(), database, pupils.c_str()));
    counts.results = PIVOINE_TRY(single_integer(db.get(), database, results.c_str()));
    return counts;
}

}  // namespace pivoine::commands
