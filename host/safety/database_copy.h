#pragma once
// Consistent copies of the program's database, taken on a connection of their own while the
// program may be writing, and the checks that a copy is whole before it replaces anything.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/result.h"

namespace pivoine::commands {

// Runs `work` at a moment when none of the program's own statements runs (between two of
// the SQL store's commands) and returns once it is done; empty: runs it at once.
using StatementGate = std::function<void(const std::function<void()>& work)>;

// Writes a consistent copy of `database` (every committed transaction, none half) to `copy`,
// which must not exist, and flushes it to the disk. SQLite's `VACUUM INTO` reads the
// database in one read transaction, so writers on other connections are never seen half-way.
// Through `gate`, the copy's read never holds up a write of the program, whose connections
// do not wait for a busy database.
Status copy_database(const std::filesystem::path& database, const std::filesystem::path& copy,
                     const StatementGate& gate = {});

// The file is an SQLite database that passes `PRAGMA integrity_check` and holds the
// program's classroom table.
Status check_database(const std::filesystem::path& database);

struct DatabaseCounts {
    std::int64_t classrooms = 0;
    std::int64_t pupils = 0;
    // Skills acquired, as the pupils' summaries count them.
    std::int64_t results = 0;
};
Result<DatabaseCounts> count_contents(const std::filesystem::path& database);

}  // namespace pivoine::commands
