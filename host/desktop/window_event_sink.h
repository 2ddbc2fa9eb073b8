#pragma once
// Delivers the host's events to one window's page by evaluating
// window.pivoineHost.__deliver(event, payload) in it.
#include <webkit2/webkit2.h>

#include <string>

#include "core/event_hub.h"

namespace pivoine::desktop {

class WindowEventSink final : public EventSink {
public:
    WindowEventSink(std::string label, WebKitWebView* web_view) : m_label(std::move(label)), m_web_view(web_view) {}

    std::string label() const override { return m_label; }
    void deliver(const std::string& event, const Json& payload) override;

    // The window is gone: later deliveries (already on their way) are dropped.
    void detach() { m_web_view = nullptr; }

private:
    std::string m_label;
    WebKitWebView* m_web_view;  // loop thread only
};

}  // namespace pivoine::desktop
