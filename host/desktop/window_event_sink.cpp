/*
 * Turns an event into a script and starts it in the web view, without waiting for it or hearing of
 * its outcome.
 */
#include "desktop/window_event_sink.h"

#include "desktop/page_messages.h"

namespace pivoine::desktop {

void WindowEventSink::deliver(const std::string& event, const Json& payload)
{
    if (!m_web_view)
        return;
    std::string script = event_delivery_script(event, payload);
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pivoine::desktop
