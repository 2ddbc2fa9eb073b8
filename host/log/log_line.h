#pragma once
// The text of one log record: [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message, in UTC.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/logger.h"

namespace pivoine::log_line {

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(LogLevel level);

// The level of a code 1 to 5 as sent by the pages; nothing for any other code.
std::optional<LogLevel> level_from_code(long long code);

// One whole line, line feed included. The time is written in UTC whatever the time zone.
// Line breaks inside the target or the message are written as the two characters \n or \r.
std::string format(std::time_t when, std::string_view target, LogLevel level, std::string_view message);

}  // namespace pivoine::log_line
