/*
 * Builds SQLite databases with known rows and gives the tests the means to open, change and count
 * them. open_sqlite returns a handle that closes itself, exec and single_number work on the raw
 * pointer it holds, and create_schema has to run before add_classroom, which fills three of its
 * tables. make_data_folder chains these steps into a whole folder with 2 classrooms and 5 pupils,
 * totals that tests compare against. SQLite errors are reported as non-fatal test failures, so the
 * calling test goes on after one.
 */
#pragma once
// A small real Pivoine database for the snapshot and backup tests: the program's tables,
// filled with classrooms, pupils and acquired skills.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pivoine::testing {

struct CloseSqlite {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Sqlite = std::unique_ptr<sqlite3, CloseSqlite>;

// A failed open is recorded but the handle is still returned, because SQLite usually allocates one
// even then and it has to be closed.
inline Sqlite open_sqlite(const std::filesystem::path& file)
{
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(utf8_of(file).c_str(), &raw), SQLITE_OK) << file;
    // Waits up to 10 seconds for a lock held by another connection instead of failing at once with
    // a busy error.
    sqlite3_busy_timeout(raw, 10000);
    return Sqlite(raw);
}

// `sql` may hold several statements; SQLite runs them in order and stops at the first that fails.
inline void exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
}

// Returns the first column of the first row, or -1 when the query fails or gives no row, a value
// that no COUNT can produce.
inline long long single_number(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    long long value = -1;
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

inline void create_schema(sqlite3* db)
{
    exec(db,
         "CREATE TABLE settings (id VARCHAR(32) PRIMARY KEY,value TEXT);"
         "CREATE TABLE classroom (id VARCHAR(36) PRIMARY KEY,name VARCHAR(255) NOT NULL,startYear INTEGER NOT NULL,"
         "archived BOOLEAN NOT NULL);"
         "CREATE TABLE classroom_skill (id VARCHAR(36) PRIMARY KEY,classroom VARCHAR(36) NOT NULL,parent VARCHAR(36),"
         "title VARCHAR(255) NOT NULL,depth INTEGER NOT NULL,options TEXT);"
         "CREATE TABLE student (id VARCHAR(36) PRIMARY KEY,classroom VARCHAR(36) NOT NULL,name VARCHAR(255) NOT NULL,"
         "evaluation TEXT);"
         "CREATE TABLE student_skill (id VARCHAR(36),student VARCHAR(36) NOT NULL,parent VARCHAR(36),"
         "title VARCHAR(255) NOT NULL,depth INTEGER NOT NULL,data TEXT,position INTEGER DEFAULT 0,"
         "PRIMARY KEY(student,id));");
}

// A classroom `id` with `pupils` pupils, each with one acquired skill and one not yet.
inline void add_classroom(sqlite3* db, const std::string& id, int pupils)
{
    // The ids go into the SQL text as they are, so `id` must not contain a single quote.
    exec(db, "INSERT INTO classroom VALUES ('" + id + "','Classe " + id + "',2026,FALSE)");
    for (int i = 0; i < pupils; ++i) {
        // Classroom "gs" with 2 pupils gives "gs-p0" and "gs-p1"; tests select pupils by this
        // prefix.
        std::string pupil = id + "-p" + std::to_string(i);
        exec(db, "INSERT INTO student VALUES ('" + pupil + "','" + id + "','Élève " + std::to_string(i) + "','')");
        // The ids s1 and s2 recur for every pupil, which the table accepts because its primary key
        // is the pair of student and id.
        exec(db, "INSERT INTO student_skill VALUES ('s1','" + pupil +
                     "',NULL,'Compter',2,'{\"comment\":\"\",\"obtainingMonth\":\"Octobre\",\"picture\":\"\",\"valid\":true}',0)");
        exec(db, "INSERT INTO student_skill VALUES ('s2','" + pupil +
                     "',NULL,'Lire',2,'{\"comment\":\"\",\"obtainingMonth\":\"\",\"picture\":\"\",\"valid\":false}',1)");
    }
}

// A data folder as the program leaves it: data.sqlite with two classrooms, settings.json.
inline void make_data_folder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "pictures");
    auto db = open_sqlite(folder / "data.sqlite");
    create_schema(db.get());
    add_classroom(db.get(), "ms", 3);
    add_classroom(db.get(), "gs", 2);
    std::ofstream(folder / "settings.json") << R"({"schoolName":"École des Lilas"})";
}

}  // namespace pivoine::testing
