#pragma once
// The SQL store bridge: a registry of SQLite connections keyed by the path text the pages
// send, and the seven commands of the `sqlite-store` family run against it. Synchronous;
// SqlStoreService runs it off the user-interface thread.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"
#include "core/json.h"
#include "core/result.h"

namespace pivoine {

class SqlStore {
public:
    using FolderSource = std::function<std::filesystem::path()>;

    // `default_folder` gives the folder of `load`'s database (the application configuration
    // directory unless a test says otherwise).
    explicit SqlStore(FolderSource default_folder = {});

    // Runs `open`, `load`, `close`, `set_pragma`, `select`, `execute` or `batch`. Every failure,
    // argument errors included, is an Error holding the reply's message; nothing throws.
    Result<Json> run(std::string_view command, const Json& args);

    // `select` with its rows as compact JSON text, written straight from the statement's
    // columns: the reply a page reads, without building the rows as Json values first.
    Result<std::string> select_text(const Json& args);

    // A connection closed so that its folder can be moved, as needed to open it again.
    struct ReleasedConnection {
        std::string key;        // the registry key, as the pages sent it
        std::string file;       // the database file
        bool foreign_keys = false;
    };

    // Closes and forgets every connection whose database file lies inside `folder` (compared
    // as canonical paths), so that the folder can be moved. Answers what it closed.
    std::vector<ReleasedConnection> close_connections_within(const std::filesystem::path& folder);

    // Registers again, under the same keys and with the same foreign-key setting, the
    // connections of a move that did not happen. A file that is no longer there is not
    // recreated empty: its entry stays unregistered.
    void reopen(const std::vector<ReleasedConnection>& released);

    static constexpr std::string_view default_file_name = "store.sqlite";

private:
    Result<Json> open(const Json& args);
    Result<Json> load(const Json& args);
    Result<Json> close(const Json& args);
    Result<Json> set_pragma(const Json& args);
    Result<Json> execute(const Json& args);
    Result<Json> execute_on(sqlite3* db, const std::string& query, const Json& params);
    Result<Json> batch(const Json& args);

    Status open_and_register(const std::string& path, bool disable_foreign_keys);

    // Runs `work` on the connection registered under `path`, holding the registry lock
    // throughout; "Not connected to {path}" when there is none.
    Result<Json> with_connection(const std::string& path, const std::function<Result<Json>(sqlite3*)>& work);

    FolderSource m_default_folder;
    // One lock over the registry, held for the whole of every statement command: every
    // statement of the process runs one at a time, whatever the database.
    std::mutex m_mutex;
    std::map<std::string, sqlstore::Connection, std::less<>> m_connections;
};

}  // namespace pivoine
