// Background tasks that throw: the program goes on, the waiting call gets an error, and
// exclusive work claimed by the task is free again by then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/exclusive_work.h"
#include "core/main_loop.h"
#include "core/worker_pool.h"

using namespace pivoine;

namespace {

// Answers reach the loop thread (this one), so the loop is run until one arrives.
Result<Json> wait_for(std::optional<Result<Json>>& answer)
{
    // The limit turns an answer that never comes into an error instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer && std::chrono::steady_clock::now() < deadline)
        main_loop::dispatch_pending();
    if (!answer)
        return Error{"no answer"};
    return std::move(*answer);
}

// One failing task: the label for the trace, what it throws, and a piece of text the error message
// must contain.
struct Thrown {
    const char* label;
    std::function<void()> task;
    const char* reason;
};

}  // namespace

TEST(WorkerPool, ATaskThatThrowsAnswersItsCallWithAnErrorAndThePoolGoesOn)
{
    // The answer travels from a pool thread to the loop thread, so this thread has to be the
    // loop's before anything is submitted.
    main_loop::bind_to_current_thread();
    WorkerPool pool(2);
    // The last case throws an int, which carries no what() text, so a fixed reason has to stand in
    // for it.
    for (const auto& [label, task, reason] : std::vector<Thrown>{
             {"filesystem error", [] { throw std::filesystem::filesystem_error("directory iterator cannot advance",
                                                                                 std::make_error_code(std::errc::io_error)); },
              "directory iterator cannot advance"},
             {"bad_alloc", [] { throw std::bad_alloc(); }, "bad_alloc"},
             {"not an exception", [] { throw 42; }, "unknown exception"},
         }) {
        SCOPED_TRACE(label);
        std::optional<Result<Json>> answer;
        Responder responder([&](Result<Json> result) { answer = std::move(result); });
        pool.submit_call(responder, task);
        auto result = wait_for(answer);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find(reason), std::string::npos) << result.error().message;
    }
    // Every thread of the pool is still there to run the next tasks.
    std::atomic<int> ran = 0;
    // Three tasks have thrown by now on a pool of two threads. The counter is atomic because the
    // pool's threads may raise it at the same time.
    for (int i = 0; i < 4; ++i)
        pool.submit([&ran] { ++ran; });
    pool.drain();
    EXPECT_EQ(ran, 4);
}

TEST(WorkerPool, APlainTaskThatThrowsTellsItsFailureHandler)
{
    WorkerPool pool(1);
    std::promise<std::string> told;
    pool.submit([] { throw std::runtime_error("the USB key went away"); },
                [&told](const std::string& reason) { told.set_value(reason); });
    // Without a failure handler the exception has nobody to tell, yet drain must still return and
    // the program must go on.
    pool.submit([] { throw std::runtime_error("nobody waits for this one"); });
    pool.drain();
    // The promise is fulfilled by the failure handler, so the text proves that the handler ran
    // with the message of its own task.
    EXPECT_EQ(told.get_future().get(), "the USB key went away");
}

TEST(WorkerPool, ExclusiveWorkIsFreeAgainWhenTheCallHearsOfTheFailure)
{
    main_loop::bind_to_current_thread();
    WorkerPool pool(1);
    auto work = std::make_shared<ExclusiveWork>();
    auto claim = work->try_claim();
    ASSERT_TRUE(claim);
    EXPECT_FALSE(work->try_claim()) << "a second backup must wait for the first";

    std::optional<Result<Json>> answer;
    // Being optional, it tells a callback that never ran from one that ran and saw the work free.
    std::optional<bool> running_when_answered;
    Responder responder([&](Result<Json> result) {
        running_when_answered = work->running();
        answer = std::move(result);
    });
    pool.submit_call(responder, [claim] { throw std::runtime_error("the archive could not be read"); });
    // The task's lambda holds its own copy of the claim. Dropping this one leaves the pool's side
    // as the last holder, so the work can be free at the answer only if the task's copy was
    // released first.
    claim.reset();
    auto result = wait_for(answer);
    ASSERT_FALSE(result);
    EXPECT_EQ(running_when_answered, false);
    EXPECT_TRUE(work->try_claim()) << "the next backup may start";
}
