#pragma once
// The event channel between windows. An event without a target reaches every window,
// the sender's included; with a target, only the windows of that label.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace pivoine {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual std::string label() const = 0;
    // Called on the loop thread.
    virtual void deliver(const std::string& event, const Json& payload) = 0;
};

class EventHub {
public:
    void add(std::shared_ptr<EventSink> sink);
    void remove(const EventSink* sink);

    // Safe from any thread; delivery happens on the loop thread.
    void emit(std::string event, Json payload, std::optional<std::string> target = std::nullopt);

    bool has_window(const std::string& label) const;

private:
    void deliver(const std::string& event, const Json& payload, const std::optional<std::string>& target);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<EventSink>> m_sinks;
};

}  // namespace pivoine
