#pragma once
// Background threads. WorkerPool runs tasks on a few threads in no particular order;
// SerialWorker runs its tasks one at a time in the order they were queued (FIFO).
//
// A task that throws never ends the program: the exception is caught and logged, and the
// task's failure handler runs, so that whoever waits for the task (a page's call, a paused
// request) still gets an answer.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/call.h"

namespace pivoine {

class TaskQueueThreads {
public:
    using Task = std::function<void()>;
    // Told why the task failed; runs on the task's thread.
    using Failed = std::function<void(const std::string& reason)>;

    explicit TaskQueueThreads(unsigned threads);
    ~TaskQueueThreads();
    TaskQueueThreads(const TaskQueueThreads&) = delete;
    TaskQueueThreads& operator=(const TaskQueueThreads&) = delete;

    void submit(Task task, Failed failed = {});
    // A task that answers a call: what it throws answers the call with an error.
    void submit_call(Responder responder, Task task);
    // Waits until every queued task has run.
    void drain();

private:
    struct Queued {
        Task task;
        Failed failed;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Queued> m_tasks;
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
