#include "log/log_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/app_config.h"
#include "core/arg_reader.h"
#include "log/log_line.h"
#include "platform/platform.h"
#include "core/router.h"

namespace pivoine {

namespace {

constexpr std::string_view command_name = "log";

std::string file_name() { return std::string(app_config::package_name) + ".log"; }

std::string system_text(int error_number) { return std::error_code(error_number, std::system_category()).message(); }

// Writes all of `text` with as few calls as the kernel allows; the caller holds the lock,
// so a short write is finished before any other line starts.
bool write_all(int fd, std::string_view text, int& error_number)
{
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error_number = errno;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string without_line_feed(const std::string& line)
{
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

LogService::LogService(EventHub& events, WorkerPool& pool, std::filesystem::path folder, Clock clock)
    : m_events(events), m_pool(pool), m_folder(std::move(folder)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return std::time(nullptr); };
}

LogService::~LogService()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::filesystem::path LogService::file_path() const { return m_folder / file_name(); }

Status LogService::initialise()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(m_folder, error);
    if (error)
        return Error{"cannot create the log folder " + m_folder.string() + ": " + error.message()};
    // The log tells what the teacher did and with which files: for her eyes only.
    if (::chmod(m_folder.c_str(), 0700) != 0)
        return Error{"cannot protect the log folder " + m_folder.string() + ": " + system_text(errno)};

    const fs::path path = file_path();
    auto status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found)
        return Error{"cannot read the size of the log file " + path.string() + ": " + error.message()};
    // Only a regular file has a size worth limiting; anything else is opened as it is.
    if (fs::is_regular_file(status)) {
        auto size = fs::file_size(path, error);
        if (error)
            return Error{"cannot read the size of the log file " + path.string() + ": " + error.message()};
        if (size > log_file_size_limit) {
            fs::remove(path, error);
            if (error)
                return Error{"cannot delete the old log file " + path.string() + ": " + error.message()};
        }
    }

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{"cannot open the log file " + path.string() + ": " + system_text(errno)};
    // A file left readable by an earlier version is closed to others as well.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0) {
        int error_number = errno;
        ::close(fd);
        return Error{"cannot protect the log file " + path.string() + ": " + system_text(error_number)};
    }
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return ok_status();
}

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
        int error_number = 0;
        if (m_fd < 0)
            report_failure(line, record, "the log file is not open");
        else if (!write_all(m_fd, line, error_number))
            report_failure(line, record, "log file: " + system_text(error_number));

        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
            int stdout_error = errno;
            std::clearerr(stdout);
            report_failure(line, record, "standard output: " + system_text(stdout_error));
        }
    }
    // The windows hear of it after the line is on disk; their delivery may lag.
    Json payload{{"message", record.message}, {"level", static_cast<int>(record.level)}};
    m_pool.submit([&events = m_events, payload = std::move(payload)]() mutable {
        events.emit("log://log", std::move(payload));
    });
}

void LogService::report_failure(const std::string& line, const Record& record, const std::string& error)
{
    std::string details = "level: ";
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
