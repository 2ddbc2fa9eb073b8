#include "window_event_sink.h"

namespace pivoine::desktop {

std::string WindowEventSink::delivery_script(const std::string& event, const Json& payload)
{
    // Both values are JSON texts, hence valid script literals: nothing in an event can escape them.
    return "window.pivoineHost && window.pivoineHost.__deliver(" + to_compact_json(Json(event)) + ", " +
           to_compact_json(payload) + ");";
}

void WindowEventSink::deliver(const std::string& event, const Json& payload)
{
    if (!m_web_view)
        return;
    std::string script = delivery_script(event, payload);
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pivoine::desktop
