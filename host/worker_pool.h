#pragma once
// Background threads. WorkerPool runs tasks on a few threads in no particular order;
// SerialWorker runs its tasks one at a time in the order they were queued (FIFO).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pivoine {

class TaskQueueThreads {
public:
    using Task = std::function<void()>;

    explicit TaskQueueThreads(unsigned threads);
    ~TaskQueueThreads();
    TaskQueueThreads(const TaskQueueThreads&) = delete;
    TaskQueueThreads& operator=(const TaskQueueThreads&) = delete;

    void submit(Task task);
    // Waits until every queued task has run.
    void drain();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_tasks;
    unsigned m_busy = 0;
    bool m_stopping = false;
    std::vector<std::jthread> m_threads;
};

class WorkerPool : public TaskQueueThreads {
public:
    explicit WorkerPool(unsigned threads = 4) : TaskQueueThreads(threads) {}
};

class SerialWorker : public TaskQueueThreads {
public:
    SerialWorker() : TaskQueueThreads(1) {}
};

}  // namespace pivoine
