#pragma once
// The SQL store bridge as the host's `sqlite-store` service. Commands run on one worker
// thread fed by a FIFO queue: off the user-interface thread, one at a time, in the order
// the pages sent them.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/service.h"
#include "core/worker_pool.h"
#include "sql_store.h"

namespace pivoine {

class SqlStoreService : public Service {
public:
    static constexpr std::string_view service_name = "sqlite-store";

    explicit SqlStoreService(SqlStore::FolderSource default_folder = {});
    ~SqlStoreService() override;

    std::string_view name() const override { return service_name; }
    void handle(const std::string& command, const Json& args, Responder responder) override;

    // Closes every connection whose database file lies inside `folder`, after every command
    // queued before it, and returns once that is done; the answer opens them again (for a
    // move that failed and left the files where they were). Must not be called from the worker.
    std::function<void()> close_connections_within(const std::filesystem::path& folder);

    // Runs `work` on the worker between two commands, after every command queued before it,
    // and returns once it is done: a database read on a connection of its own then never
    // meets a write of the bridge's. Must not be called from the worker.
    void run_between_statements(const std::function<void()>& work);

private:
    // Declared before the worker: the worker is destroyed first, finishing its queued
    // commands while the store still exists.
    SqlStore m_store;
    SerialWorker m_worker;
};

std::shared_ptr<SqlStoreService> make_sql_store_service();

}  // namespace pivoine
