#pragma once
// A temporary log folder, the event channel and the worker pool a LogService needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/event_hub.h"
#include "log/log_service.h"
#include "core/main_loop.h"
#include "core/worker_pool.h"
#include "support/test_system.h"

namespace pivoine::testing {

inline std::filesystem::path make_temp_folder() { return testing_support::make_temp_folder("pivoine-log-"); }

inline std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the loop thread's pending work (answers, events) until nothing is left.
inline void drain_loop()
{
    while (main_loop::dispatch_pending()) {
    }
}

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_loop::bind_to_current_thread();
        m_root = make_temp_folder();
        m_folder = m_root / "config" / "logs";
    }

    void TearDown() override
    {
        // Events still queued for the loop point at m_events: deliver them before it goes.
        m_pool.drain();
        drain_loop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::shared_ptr<LogService> started(LogService::Clock clock = {})
    {
        auto service = make_log_service(m_events, m_pool, m_folder, std::move(clock));
        auto status = service->initialise();
        EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().message);
        return service;
    }

    // Sends one "log" command and returns its answer.
    Result<Json> call(LogService& service, const std::string& command, const Json& args)
    {
        std::optional<Result<Json>> answer;
        service.handle(command, args, Responder([&](Result<Json> result) { answer = std::move(result); }));
        drain_loop();
        EXPECT_TRUE(answer.has_value());
        return answer ? std::move(*answer) : Result<Json>(Error{"no answer"});
    }

    std::filesystem::path log_file() const { return m_folder / "Pivoine.log"; }

    std::filesystem::path m_root;
    std::filesystem::path m_folder;
    EventHub m_events;
    WorkerPool m_pool{2};
};

}  // namespace pivoine::testing
