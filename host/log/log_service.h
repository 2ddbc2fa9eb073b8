#pragma once
// The log service "log": one line per record to the log file, standard output and, as the
// event "log://log", every window. It is also the host's one logger once installed.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_hub.h"
#include "core/json.h"
#include "core/logger.h"
#include "core/service.h"
#include "core/worker_pool.h"

namespace pivoine {

// A file above this size at start-up is deleted and a fresh one begun.
inline constexpr std::uintmax_t log_file_size_limit = 40000;

class LogService final : public Service, public Logger {
public:
    using Clock = std::function<std::time_t()>;

    LogService(EventHub& events, WorkerPool& pool, std::filesystem::path folder, Clock clock);
    ~LogService() override;
    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    std::string_view name() const override { return "log"; }

    // Creates the folder, applies the size rule once and opens the file for appending.
    Status initialise() override;

    // The one command "log": level, message, location, file, line, keyValues.
    void handle(const std::string& command, const Json& args, Responder responder) override;

    // Logger: records of the host's own components. Safe from any thread.
    void write(LogLevel level, std::string_view target, std::string_view message) override;

    std::filesystem::path file_path() const;

private:
    struct Record {
        LogLevel level = LogLevel::Info;
        std::string target;
        std::string message;
        std::optional<std::string> file;
        std::optional<std::int64_t> line;
        Json key_values;  // object of strings, or null
    };

    static Result<Record> decode(const Json& args);
    void write_record(const Record& record);
    static void report_failure(const std::string& line, const Record& record, const std::string& error);

    EventHub& m_events;
    WorkerPool& m_pool;
    std::filesystem::path m_folder;
    Clock m_clock;
    std::mutex m_mutex;  // one line at a time, on every output
    int m_fd = -1;
};

// The log folder of the installed program: the application configuration directory's "logs".
std::filesystem::path default_log_folder();

// `clock` is for tests; by default the system's current time.
std::shared_ptr<LogService> make_log_service(EventHub& events, WorkerPool& pool, std::filesystem::path log_folder,
                                             LogService::Clock clock = {});

}  // namespace pivoine
