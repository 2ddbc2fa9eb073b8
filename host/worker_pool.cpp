/*
 * Runs queued tasks on a fixed set of threads sharing one deque under m_mutex. m_wake tells them
 * of work or stopping, and m_idle tells drain() that a task has ended.
 */
#include "worker_pool.h"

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

void TaskQueueThreads::submit(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

// Must not be called from a task: that task counts as busy, so the wait would never end.
void TaskQueueThreads::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
}

void TaskQueueThreads::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;  // stopping, and every queued task has run
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Counted under the lock that removed the task, so drain() cannot miss it between
            // queue and run.
            ++m_busy;
        }
        task();
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_idle.notify_all();
    }
}

}  // namespace pivoine
