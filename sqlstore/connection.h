#pragma once
// One open SQLite connection, closed when the object goes away.
#include <memory>
#include <string>

#include <sqlite3.h>

#include "core/result.h"

namespace pivoine::sqlstore {

// Read-write, create-if-missing, URI file names, no SQLite-internal mutex: the bridge's
// registry lock serialises every use of a connection, so SQLite's own locking is redundant.
inline constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);
// How long a statement waits for another connection's lock before failing.
inline constexpr int busy_timeout_ms = 5000;

class Connection {
public:
    static Result<Connection> open(const std::string& path);

    sqlite3* handle() const { return m_db.get(); }

    // The absolute file name of the main database ("" for a temporary or in-memory one).
    std::string file_name() const;

private:
    struct Closer {
        // close_v2 finalises nothing itself but defers the close until the last statement is
        // gone; the bridge keeps no statement alive between commands, so it closes at once.
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Connection(sqlite3* db) : m_db(db) {}

    std::unique_ptr<sqlite3, Closer> m_db;
};

}  // namespace pivoine::sqlstore
