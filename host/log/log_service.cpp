/*
 * Records come from the pages through handle() or from the host's own code through write(), and
 * both ways end in write_record(). There one mutex covers the clock, the log file and standard
 * output, and afterwards a pool task sends the event to the windows. initialise() has to open the
 * file first: until then each record is reported on standard error as not written to it. A failed
 * output is never returned to the caller.
 */
#include "log/log_service.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/app_config.h"
#include "core/arg_reader.h"
#include "log/log_line.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "core/router.h"

namespace pivoine {

namespace {

constexpr std::string_view command_name = "log";

std::string file_name() { return std::string(app_config::package_name) + ".log"; }

std::string system_text(int error_number) { return std::error_code(error_number, std::system_category()).message(); }

// report_failure() puts its own line feed after the line, so the record's is taken off.
std::string without_line_feed(const std::string& line)
{
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

LogService::LogService(EventHub& events, WorkerPool& pool, std::filesystem::path folder, Clock clock)
    : m_events(events), m_pool(pool), m_folder(std::move(folder)), m_clock(std::move(clock))
{
    // Calling an empty std::function would throw, so there has to be a clock from here on.
    if (!m_clock)
        m_clock = [] { return std::time(nullptr); };
}

LogService::~LogService()
{
    close_file(m_fd);
}

std::filesystem::path LogService::file_path() const { return m_folder / file_name(); }

Status LogService::initialise()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // A folder that already exists is not an error here.
    fs::create_directories(m_folder, error);
    if (error)
        return Error{"cannot create the log folder " + utf8_of(m_folder) + ": " + error.message()};
    // The log tells what the teacher did and with which files: for her eyes only.
    if (auto failed = make_folder_private(m_folder))
        return Error{"cannot protect the log folder " + utf8_of(m_folder) + ": " + failed.message()};

    const fs::path path = file_path();
    auto status = fs::status(path, error);
    // On a first start the file is missing, which can set `error` too; only other failures stop
    // the start.
    if (error && status.type() != fs::file_type::not_found)
        return Error{"cannot read the size of the log file " + utf8_of(path) + ": " + error.message()};
    // Only a regular file has a size worth limiting; anything else is opened as it is.
    if (fs::is_regular_file(status)) {
        auto size = fs::file_size(path, error);
        if (error)
            return Error{"cannot read the size of the log file " + utf8_of(path) + ": " + error.message()};
        // A file of exactly 40000 bytes is kept, one of 40001 deleted. Nothing checks the size
        // again later, so the file may outgrow the limit during a run.
        if (size > log_file_size_limit) {
            fs::remove(path, error);
            if (error)
                return Error{"cannot delete the old log file " + utf8_of(path) + ": " + error.message()};
        }
    }

    // Opened only after the size rule: a descriptor opened earlier would still belong to the
    // deleted file, and the new records would vanish with it.
    auto file = open_private_for_append(path);
    if (!file)
        return Error{"cannot open the log file " + utf8_of(path) + ": " + file.error().message};
    // From here the descriptor belongs to this service, which closes it in the destructor or when
    // initialise() runs again.
    const int fd = file->release();
    std::lock_guard lock(m_mutex);
    close_file(m_fd);
    m_fd = fd;
    return ok_status();
}

// Checks the arguments one by one and returns the first error. {"level":3,"message":"hi"} is
// enough: the target becomes "webview" and the other fields stay empty. File, line and key values
// are not part of the log line or the event; they show up only in report_failure().
Result<LogService::Record> LogService::decode(const Json& args)
{
    ArgReader reader{std::string(command_name), args};
    Record record;
    auto code = PIVOINE_TRY(reader.integer("level"));
    auto level = log_line::level_from_code(code);
    if (!level)
        return reader.invalid("level", "invalid value: integer `" + std::to_string(code) +
                                           "`, expected one of `1`, `2`, `3`, `4`, `5`");
    record.level = *level;
    record.message = PIVOINE_TRY(reader.string("message"));
    record.target = PIVOINE_TRY(reader.optional_string("location")).value_or("webview");
    record.file = PIVOINE_TRY(reader.optional_string("file"));
    record.line = PIVOINE_TRY(reader.optional_integer("line"));
    auto key_values = PIVOINE_TRY(reader.optional_object("keyValues"));
    // Without this argument key_values stays null, which report_failure() takes as nothing to
    // print.
    if (key_values) {
        for (const auto& [key, value] : key_values->items())
            if (!value.is_string())
                return reader.invalid("keyValues", "invalid type: " + ArgReader::describe(value) +
                                                       ", expected a string");
        record.key_values = std::move(*key_values);
    }
    return record;
}

void LogService::handle(const std::string& command, const Json& args, Responder responder)
{
    if (command != command_name) {
        responder.reject(Router::not_found(command));
        return;
    }
    auto record = decode(args);
    if (!record) {
        responder.reject(record.error().message);
        return;
    }
    // The page is answered with success even when an output failed, since write_record() returns
    // nothing.
    write_record(*record);
    responder.resolve(nullptr);
}

void LogService::write(LogLevel level, std::string_view target, std::string_view message)
{
    Record record;
    record.level = level;
    record.target = std::string(target);
    record.message = std::string(message);
    write_record(record);
}

void LogService::write_record(const Record& record)
{
    {
        // The time is taken under the lock so that the file reads in time order.
        std::lock_guard lock(m_mutex);
        const std::string line = log_line::format(m_clock(), record.target, record.level, record.message);
        // A failure here does not end the method: standard output and the windows still get the
        // record.
        if (m_fd < 0)
            report_failure(line, record, "the log file is not open");
        else if (auto failed = write_all(m_fd, line))
            report_failure(line, record, "log file: " + failed.message());

        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
            // Saved first, because the calls that follow may change errno.
            int stdout_error = errno;
            // The stream's error mark would otherwise outlast this record.
            std::clearerr(stdout);
            report_failure(line, record, "standard output: " + system_text(stdout_error));
        }
    }
    // The windows hear of it after the line is on disk; their delivery may lag.
    Json payload{{"message", record.message}, {"level", static_cast<int>(record.level)}};
    // The task holds the event hub and its own payload, not this service, so it may run after the
    // service is gone; the hub must outlive it. The mutex is already released, so a slow delivery
    // holds up no other record.
    m_pool.submit([&events = m_events, payload = std::move(payload)]() mutable {
        events.emit("log://log", std::move(payload));
    });
}

// Writes straight to standard error and must not log: write_record() calls it with m_mutex held,
// and a new record would wait for that same mutex for ever.
void LogService::report_failure(const std::string& line, const Record& record, const std::string& error)
{
    std::string details = "level: ";
    // Written as JSON, target and message are quoted and their line breaks escaped, as in target:
    // "webview", message: "hi".
    details.append(log_line::level_name(record.level))
        .append(", target: ")
        .append(to_compact_json(record.target))
        .append(", message: ")
        .append(to_compact_json(record.message));
    if (record.file)
        details.append(", file: ").append(to_compact_json(*record.file));
    if (record.line)
        details.append(", line: ").append(std::to_string(*record.line));
    if (!record.key_values.is_null())
        details.append(", keyValues: ").append(to_compact_json(record.key_values));

    std::string text = "Error performing logging.\n\tattempted to log: " + without_line_feed(line) +
                       "\n\trecord: " + details + "\n\tlogging error: " + error + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::filesystem::path default_log_folder() { return platform::app_config_dir() / "logs"; }

std::shared_ptr<LogService> make_log_service(EventHub& events, WorkerPool& pool, std::filesystem::path log_folder,
                                             LogService::Clock clock)
{
    return std::make_shared<LogService>(events, pool, std::move(log_folder), std::move(clock));
}

}  // namespace pivoine
