#include "core/logger.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace pivoine {

namespace {
std::mutex g_mutex;
std::shared_ptr<Logger> g_logger;
}  // namespace

void install_logger(std::shared_ptr<Logger> logger)
{
    std::lock_guard lock(g_mutex);
    g_logger = std::move(logger);
}

void log(LogLevel level, std::string_view target, std::string_view message)
{
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard lock(g_mutex);
        logger = g_logger;
    }
    if (logger) {
        logger->write(level, target, message);
        return;
    }
    // No log service yet (start-up, tests): the level is not worth a column on standard error.
    (void)level;
    std::string line = "[";
    line.append(target).append("] ").append(message).append("\n");
    std::fputs(line.c_str(), stderr);
}

}  // namespace pivoine
