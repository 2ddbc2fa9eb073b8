// The main loop sleeps until work is posted, from any thread, and runs it on its own thread
// in the order it was posted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/main_loop.h"

namespace {

using namespace pivoine;
using namespace std::chrono_literals;

// Leaves nothing queued for the next test.
void drain()
{
    while (main_loop::dispatch_pending()) {
    }
}

TEST(MainLoop, WorkPostedFromAnotherThreadWakesTheSleepingLoop)
{
    main_loop::bind_to_current_thread();
    drain();
    std::thread::id ran_on;
    std::thread poster([&] {
        std::this_thread::sleep_for(50ms);
        main_loop::post([&] { ran_on = std::this_thread::get_id(); });
    });
    // A loop that is not woken sleeps for the hour, and the test's own time limit ends it.
    EXPECT_TRUE(main_loop::wait_and_dispatch(1h));
    poster.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(main_loop::on_loop_thread());

    // Nothing posted: the wait ends with its timeout, having run nothing.
    EXPECT_FALSE(main_loop::wait_and_dispatch(10ms));
}

TEST(MainLoop, RunsUntilQuitAfterTheWorkPostedBeforeIt)
{
    main_loop::bind_to_current_thread();
    drain();
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 1; i <= 3; ++i) {
            std::this_thread::sleep_for(5ms);
            main_loop::post([&order, i] { order.push_back(i); });
        }
        main_loop::quit();
    });
    main_loop::run();
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // Work posted by work, then the quit, from the loop itself.
    main_loop::post([&order] {
        order.push_back(4);
        main_loop::post([&order] { order.push_back(5); });
        main_loop::quit();
    });
    main_loop::run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(main_loop::dispatch_pending());
}

}  // namespace
