/*
 * Keeps the sinks under a mutex and hands each event, on the loop thread, to those whose label
 * matches; emit delivers at once when already on that thread and posts the delivery otherwise.
 */
#include "core/event_hub.h"

#include <algorithm>

#include "core/main_loop.h"

namespace pivoine {

void EventHub::add(std::shared_ptr<EventSink> sink)
{
    std::lock_guard lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

void EventHub::remove(const EventSink* sink)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sinks, [sink](const auto& entry) { return entry.get() == sink; });
}

void EventHub::emit(std::string event, Json payload, std::optional<std::string> target)
{
    if (main_loop::on_loop_thread()) {
        deliver(event, payload, target);
        return;
    }
    // The task holds a bare `this`, so the hub must outlive whatever is posted here.
    main_loop::post([this, event = std::move(event), payload = std::move(payload), target = std::move(target)] {
        deliver(event, payload, target);
    });
}

void EventHub::deliver(const std::string& event, const Json& payload, const std::optional<std::string>& target)
{
    // Sinks run on a copy of the list, outside the lock: one that calls add, remove or emit while
    // delivering would otherwise lock m_mutex twice. The copy also keeps each sink alive
    // meanwhile.
    std::vector<std::shared_ptr<EventSink>> sinks;
    {
        std::lock_guard lock(m_mutex);
        sinks = m_sinks;
    }
    for (const auto& sink : sinks)
        if (!target || sink->label() == *target)
            sink->deliver(event, payload);
}

bool EventHub::has_window(const std::string& label) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_sinks.begin(), m_sinks.end(), [&](const auto& sink) { return sink->label() == label; });
}

}  // namespace pivoine
