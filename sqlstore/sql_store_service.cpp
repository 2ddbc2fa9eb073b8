/*
 * Queues work for the SQL store on one worker, so the store is used in the order of submission. A
 * command is queued and answered from the worker through its responder, while the two folder and
 * maintenance calls queue a job and block on a future until it has run.
 */
#include "sql_store_service.h"

#include <future>

namespace pivoine {

SqlStoreService::SqlStoreService(SqlStore::FolderSource default_folder) : m_store(std::move(default_folder)) {}

SqlStoreService::~SqlStoreService() = default;

void SqlStoreService::handle(const std::string& command, const Json& args, Responder responder)
{
    // Command and arguments are copied into the job, which may run after the caller's own are
    // gone.
    m_worker.submit([this, command, args, responder = std::move(responder)] {
        // A select's rows go to the page as the text written from the statement's columns.
        if (command == "select") {
            auto rows = m_store.select_text(args);
            if (rows)
                responder.resolve_text(std::move(rows).value());
            else
                responder.answer(std::move(rows).error());
            return;
        }
        responder.answer(m_store.run(command, args));
    });
}

void SqlStoreService::run_between_statements(const std::function<void()>& work)
{
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing locals by reference works because the wait below keeps them alive until the
    // promise is set.
    m_worker.submit([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

std::function<void()> SqlStoreService::close_connections_within(const std::filesystem::path& folder)
{
    std::promise<std::vector<SqlStore::ReleasedConnection>> done;
    auto finished = done.get_future();
    m_worker.submit([this, &folder, &done] { done.set_value(m_store.close_connections_within(folder)); });
    auto released = finished.get();
    // The returned function goes through this object's worker, so it must be called while the
    // service still exists.
    return [this, released = std::move(released)] {
        std::promise<void> reopened;
        auto waited = reopened.get_future();
        m_worker.submit([this, &released, &reopened] {
            m_store.reopen(released);
            reopened.set_value();
        });
        waited.wait();
    };
}

std::shared_ptr<SqlStoreService> make_sql_store_service() { return std::make_shared<SqlStoreService>(); }

}  // namespace pivoine
