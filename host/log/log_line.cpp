#include "log/log_line.h"

#include <cstdio>

namespace pivoine::log_line {

std::string_view level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return "TRACE";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Error:
        return "ERROR";
    }
    return "ERROR";
}

std::optional<LogLevel> level_from_code(long long code)
{
    if (code < 1 || code > 5)
        return std::nullopt;
    return static_cast<LogLevel>(code);
}

namespace {

// A record is one line: a line break sent by a page cannot start a forged record.
void append_on_one_line(std::string& line, std::string_view text)
{
    for (char c : text) {
        if (c == '\n')
            line.append("\\n");
        else if (c == '\r')
            line.append("\\r");
        else
            line.push_back(c);
    }
}

}  // namespace

std::string format(std::time_t when, std::string_view target, LogLevel level, std::string_view message)
{
    // gmtime_r, not localtime: the file must read the same whatever the machine's time zone.
    std::tm utc{};
    if (!gmtime_r(&when, &utc))
        utc = std::tm{};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string line;
    line.reserve(64 + target.size() + message.size());
    line.append(stamp);
    append_on_one_line(line, target);
    line.append("][").append(level_name(level)).append("] ");
    append_on_one_line(line, message);
    line.push_back('\n');
    return line;
}

}  // namespace pivoine::log_line
