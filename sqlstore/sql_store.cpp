#include "sql_store.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <system_error>

#include "core/arg_reader.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "core/router.h"
#include "open_options.h"
#include "statement.h"

namespace pivoine {

namespace {

Error not_connected(std::string_view path) { return Error{"Not connected to " + std::string(path)}; }

// Checks every batch item's shape before anything runs: a malformed item is an argument
// error, like any other badly typed argument.
Status check_batch_items(const ArgReader& reader, const Json& queries)
{
    for (const Json& item : queries) {
        if (!item.is_array() || item.size() != 2)
            return reader.invalid("queries", "invalid value: " + ArgReader::describe(item) +
                                                 ", expected an array of an SQL text and its parameter list");
        if (!item[0].is_string())
            return reader.wrong_type("queries", item[0], "a string");
        if (!item[1].is_array())
            return reader.wrong_type("queries", item[1], "a sequence");
    }
    return ok_status();
}

}  // namespace

SqlStore::SqlStore(FolderSource default_folder) : m_default_folder(std::move(default_folder))
{
    if (!m_default_folder)
        m_default_folder = [] { return platform::app_config_dir(); };
}

Result<Json> SqlStore::run(std::string_view command, const Json& args)
{
    // Nothing a page sends may end the process: a library exception becomes the reply.
    try {
        if (command == "open")
            return open(args);
        if (command == "load")
            return load(args);
        if (command == "close")
            return close(args);
        if (command == "set_pragma")
            return set_pragma(args);
        if (command == "select")
            return parse_json(PIVOINE_TRY(select_text(args)));
        if (command == "execute")
            return execute(args);
        if (command == "batch")
            return batch(args);
        return Error{Router::not_found(command)};
    } catch (const std::exception& error) {
        return Error{std::string("unexpected failure: ") + error.what()};
    }
}

Status SqlStore::open_and_register(const std::string& path, bool disable_foreign_keys)
{
    auto connection = PIVOINE_TRY(sqlstore::Connection::open(path));
    if (disable_foreign_keys) {
        // The connection is not shared yet, so this runs outside the lock; its outcome is
        // deliberately ignored.
        (void)sqlstore::run_single(connection.handle(), "PRAGMA foreign_keys = 0", Json::array());
    }
    std::lock_guard lock(m_mutex);
    // Assigning over an existing entry closes the connection it held.
    m_connections.insert_or_assign(path, std::move(connection));
    return ok_status();
}

Result<Json> SqlStore::open(const Json& args)
{
    ArgReader reader("open", args);
    auto path = PIVOINE_TRY(reader.string("dbPath"));
    auto options_json = PIVOINE_TRY(reader.any("options"));
    auto options = PIVOINE_TRY(sqlstore::decode_open_options(reader, options_json));
    PIVOINE_TRY(open_and_register(path, options.disable_foreign_keys));
    return Json(true);
}

Result<Json> SqlStore::load(const Json& args)
{
    ArgReader reader("load", args);
    auto options_json = PIVOINE_TRY(reader.optional_object("options"));
    sqlstore::OpenOptions options;
    if (options_json)
        options = PIVOINE_TRY(sqlstore::decode_open_options(reader, *options_json));

    const std::filesystem::path folder = m_default_folder();
    if (folder.empty())
        return Error{"The application configuration folder cannot be determined"};
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return Error{error.message()};
    }
    const std::string path = utf8_of(folder / default_file_name);
    PIVOINE_TRY(open_and_register(path, options.disable_foreign_keys));
    return Json(path);
}

Result<Json> SqlStore::close(const Json& args)
{
    ArgReader reader("close", args);
    auto path = PIVOINE_TRY(reader.string("dbPath"));
    std::lock_guard lock(m_mutex);
    auto entry = m_connections.find(path);
    if (entry == m_connections.end())
        return not_connected(path);
    // Erasing closes the handle; whether that succeeds is not reported.
    m_connections.erase(entry);
    return Json(true);
}

Result<Json> SqlStore::with_connection(const std::string& path, const std::function<Result<Json>(sqlite3*)>& work)
{
    std::lock_guard lock(m_mutex);
    auto entry = m_connections.find(path);
    if (entry == m_connections.end())
        return not_connected(path);
    return work(entry->second.handle());
}

Result<Json> SqlStore::set_pragma(const Json& args)
{
    ArgReader reader("set_pragma", args);
    auto path = PIVOINE_TRY(reader.string("dbPath"));
    auto key = PIVOINE_TRY(reader.string("key"));
    auto value = PIVOINE_TRY(reader.any("value"));
    const std::string sql = "PRAGMA " + key + " = " + to_compact_json(value);
    return with_connection(path, [&](sqlite3* db) -> Result<Json> {
        PIVOINE_TRY(sqlstore::run_single(db, sql, Json::array()));
        return Json(true);
    });
}

Result<std::string> SqlStore::select_text(const Json& args)
{
    try {
        ArgReader reader("select", args);
        auto path = PIVOINE_TRY(reader.string("dbPath"));
        auto query = PIVOINE_TRY(reader.string("query"));
        auto params = PIVOINE_TRY(reader.array("params"));
        std::lock_guard lock(m_mutex);
        auto entry = m_connections.find(path);
        if (entry == m_connections.end())
            return not_connected(path);
        return sqlstore::select_rows_json(entry->second.handle(), query, params);
    } catch (const std::exception& error) {
        return Error{std::string("unexpected failure: ") + error.what()};
    }
}

Result<Json> SqlStore::execute(const Json& args)
{
    ArgReader reader("execute", args);
    auto path = PIVOINE_TRY(reader.string("dbPath"));
    auto query = PIVOINE_TRY(reader.string("query"));
    auto params = PIVOINE_TRY(reader.array("params"));
    return with_connection(path, [&](sqlite3* db) -> Result<Json> { return execute_on(db, query, params); });
}

Result<Json> SqlStore::execute_on(sqlite3* db, const std::string& query, const Json& params)
{
    // Only the first element decides: a list whose first value is an array is a list of rows.
    if (params.empty() || !params.front().is_array()) {
        PIVOINE_TRY(sqlstore::run_single(db, query, params));
        return Json(true);
    }
    Status written = sqlstore::run_in_transaction(db, [&]() -> Status {
        // Every row runs the same text, so the statement prepared for the first row is reset
        // and bound again for the next ones: the rows' outcomes and the order of their
        // errors (values converted before the statement is prepared) are the same as
        // preparing it anew, without paying for a preparation per row.
        std::optional<sqlstore::PreparedStatement> statement;
        std::size_t number = 1;
        for (const Json& row : params) {
            if (!row.is_array())
                return Error{"Unsupported row " + std::to_string(number) + " of parameters: " +
                             ArgReader::describe(row) + " where an array of values was expected"};
            auto values = PIVOINE_TRY(sqlstore::convert_params(row));
            if (!statement)
                statement.emplace(PIVOINE_TRY(sqlstore::PreparedStatement::prepare(db, query)));
            PIVOINE_TRY(sqlstore::rerun_statement(db, statement->get(), values));
            ++number;
        }
        return ok_status();
    });
    if (!written)
        return std::move(written).error();
    return Json(true);
}

Result<Json> SqlStore::batch(const Json& args)
{
    ArgReader reader("batch", args);
    auto path = PIVOINE_TRY(reader.string("dbPath"));
    auto queries = PIVOINE_TRY(reader.array("queries"));
    PIVOINE_TRY(check_batch_items(reader, queries));
    return with_connection(path, [&](sqlite3* db) -> Result<Json> {
        Status written = sqlstore::run_in_transaction(db, [&]() -> Status {
            // Items that repeat the text of the item before them (a pupil's tree, one INSERT
            // per node) reuse its prepared statement, as row mode does: the outcomes are those
            // of preparing it anew, and a paste of thirty pupils does not prepare thousands
            // of statements.
            std::optional<sqlstore::PreparedStatement> statement;
            const std::string* prepared_text = nullptr;
            for (const Json& item : queries) {
                const auto& text = item[0].get_ref<const std::string&>();
                auto values = PIVOINE_TRY(sqlstore::convert_params(item[1]));
                if (!prepared_text || *prepared_text != text) {
                    statement.emplace(PIVOINE_TRY(sqlstore::PreparedStatement::prepare(db, text)));
                    prepared_text = &text;
                }
                PIVOINE_TRY(sqlstore::rerun_statement(db, statement->get(), values));
            }
            return ok_status();
        });
        if (!written)
            return std::move(written).error();
        return Json(true);
    });
}

std::vector<SqlStore::ReleasedConnection> SqlStore::close_connections_within(const std::filesystem::path& folder)
{
    std::vector<ReleasedConnection> released;
    std::error_code error;
    const auto canonical_folder = std::filesystem::weakly_canonical(folder, error);
    if (error || canonical_folder.empty())
        return released;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_connections, [&](const auto& entry) {
        const std::string file = entry.second.file_name();
        if (file.empty())
            return false;  // temporary or in-memory: no file to move
        std::error_code file_error;
        const auto canonical_file = std::filesystem::weakly_canonical(path_from_utf8(file), file_error);
        if (file_error || !lies_within(canonical_file, canonical_folder))
            return false;
        auto enforced = sqlstore::read_foreign_keys(entry.second.handle());
        released.push_back({entry.first, file, enforced.ok() && *enforced});
        return true;
    });
    return released;
}

void SqlStore::reopen(const std::vector<ReleasedConnection>& released)
{
    for (const auto& connection : released) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path_from_utf8(connection.file), error))
            continue;
        if (!open_and_register(connection.key, false))
            continue;
        const char* pragma = connection.foreign_keys ? "PRAGMA foreign_keys = 1" : "PRAGMA foreign_keys = 0";
        (void)with_connection(connection.key, [&](sqlite3* db) -> Result<Json> {
            PIVOINE_TRY(sqlstore::run_single(db, pragma, Json::array()));
            return Json(true);
        });
    }
}

}  // namespace pivoine
