#include "connection.h"

namespace pivoine::sqlstore {

Result<Connection> Connection::open(const std::string& path)
{
    // SQLite would stop reading the name at a NUL byte and open another file than the one
    // named by the registry key.
    if (path.find('\0') != std::string::npos)
        return Error{"The database path contains a NUL character"};
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, open_flags, nullptr);
    // SQLite hands back a handle even on failure (it carries the message); it must be closed.
    Connection connection(raw);
    if (rc != SQLITE_OK)
        return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
    // Another connection to the file (a second instance of the program, a backup copying the
    // database) holds its lock for moments only: wait for it rather than fail at once with
    // "database is locked".
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    return connection;
}

std::string Connection::file_name() const
{
    const char* name = sqlite3_db_filename(m_db.get(), "main");
    return name ? std::string(name) : std::string();
}

}  // namespace pivoine::sqlstore
