#pragma once
// One piece of work of a kind at a time (a backup or a restore: a second would read or replace
// files the first is using). A claim is held by scope, so an early return or an exception
// never leaves the work marked as running.
#include <atomic>
#include <memory>

namespace pivoine {

class ExclusiveWork : public std::enable_shared_from_this<ExclusiveWork> {
public:
    class Claim {
    public:
        explicit Claim(std::shared_ptr<ExclusiveWork> work) : m_work(std::move(work)) {}
        ~Claim() { m_work->m_busy = false; }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        std::shared_ptr<ExclusiveWork> m_work;
    };

    // The claim, or null when the work is already running. Shared, so that a task queued on
    // the worker pool (which copies its tasks) can hold it.
    std::shared_ptr<Claim> try_claim()
    {
        if (m_busy.exchange(true))
            return nullptr;
        return std::make_shared<Claim>(shared_from_this());
    }

    bool running() const { return m_busy; }

private:
    std::atomic<bool> m_busy = false;
};

}  // namespace pivoine
