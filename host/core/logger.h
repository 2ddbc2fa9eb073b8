#pragma once
// The host's one logger. Until the log service is installed, records go to standard error.
#include <memory>
#include <string_view>

namespace pivoine {

enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

class Logger {
public:
    virtual ~Logger() = default;
    virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
};

void install_logger(std::shared_ptr<Logger> logger);

// Safe from any thread.
void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_info(std::string_view target, std::string_view message) { log(LogLevel::Info, target, message); }
inline void log_warn(std::string_view target, std::string_view message) { log(LogLevel::Warn, target, message); }
inline void log_error(std::string_view target, std::string_view message) { log(LogLevel::Error, target, message); }

}  // namespace pivoine
