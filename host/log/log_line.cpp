/*
 * Builds the text of a log record and converts levels to names and number codes to levels.
 * format() splits the time into date and time of day, then escapes target and message, so that the
 * line feed at the end is the only one in the record.
 */
#include "log/log_line.h"

#include <chrono>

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
    // Reached only by a value outside the enumeration, which a cast can produce.
    return "ERROR";
}

std::optional<LogLevel> level_from_code(long long code)
{
    // Checked before the cast, which would not itself refuse a number that names no level.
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
    // UTC, not local time: the file must read the same whatever the machine's time zone.
    using namespace std::chrono;
    const sys_seconds instant{seconds{when}};
    // Rounds down to midnight, so the rest is never negative, even before 1970. For 90061 seconds
    // the day is 1970-01-02 and the rest 3661 seconds, written 01:01:01.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02u-%02u][%02d:%02d:%02d][", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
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
