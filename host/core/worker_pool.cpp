#include "core/worker_pool.h"

#include <exception>

#include "core/logger.h"

namespace pivoine {

TaskQueueThreads::TaskQueueThreads(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

TaskQueueThreads::~TaskQueueThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_threads.clear();  // joins
}

void TaskQueueThreads::submit(Task task, Failed failed)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({std::move(task), std::move(failed)});
    }
    m_wake.notify_one();
}

void TaskQueueThreads::submit_call(Responder responder, Task task)
{
    submit(std::move(task), [responder](const std::string& reason) {
        responder.reject("the operation stopped on an unexpected failure: " + reason);
    });
}

namespace {

// Runs one task; what it throws is logged and handed to its failure handler, whose own
// exceptions are logged too. The task goes first: what it holds (a claim on exclusive work)
// must be released before anyone hears of the failure.
template <typename Queued>
void run_guarded(Queued& queued)
{
    std::string reason;
    try {
        queued.task();
        return;
    } catch (const std::exception& exception) {
        reason = exception.what();
    } catch (...) {
        reason = "unknown exception";
    }
    try {
        queued.task = nullptr;
        log_error("worker", "a background task failed: " + reason);
        if (queued.failed)
            queued.failed(reason);
    } catch (...) {
        // Nothing more can be done from here; the program must go on.
    }
}

}  // namespace

void TaskQueueThreads::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
}

void TaskQueueThreads::run()
{
    for (;;) {
        Queued queued;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;  // stopping, and every queued task has run
            queued = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_busy;
        }
        run_guarded(queued);
        queued = {};  // what the task holds (a call's responder) goes before the pool counts it done
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_idle.notify_all();
    }
}

}  // namespace pivoine
