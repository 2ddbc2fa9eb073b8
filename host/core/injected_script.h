#pragma once
// The script interface injected into every page before its own scripts run:
//   window.pivoineHost = { invoke, listen, emit, convertFileSrc, label }
// Both transports inject the same script; only how calls and events travel differs.
#include <string>
#include <string_view>

namespace pivoine {

enum class Transport {
    // Calls through the script message handler "pivoine" (with reply); events arrive through
    // window.pivoineHost.__deliver(event, payload) evaluated by the host; files through the
    // "pivoine-file" scheme.
    Desktop,
    // Calls through POST <base>__pivoine/invoke, events through the event stream
    // <base>__pivoine/events, files through <base>__pivoine/file/, where <base> is the run's
    // path prefix. Each call carries the page's id and its number, so the host handles a
    // page's calls in the order the page sent them.
    Browser,
};

// What the browser-mode host tells a page of itself (unused on the desktop).
struct BrowserPage {
    std::string_view id;    // the page's id, under which it numbers its calls
    std::string_view base;  // the run's path prefix, beginning and ending with '/'
};

std::string injected_script(Transport transport, std::string_view label, BrowserPage page = {});

}  // namespace pivoine
