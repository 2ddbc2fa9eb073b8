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
    // Calls through POST /__pivoine/invoke, events through the event stream
    // /__pivoine/events, files through /__pivoine/file/. Each call carries the page's id and
    // its number, so the host handles a page's calls in the order the page sent them.
    Browser,
};

// `page` is the id the browser-mode host gave this page (unused on the desktop).
std::string injected_script(Transport transport, std::string_view label, std::string_view page = {});

// Local-file URL prefix of each transport; the path follows, percent-encoded as one component.
std::string_view file_url_prefix(Transport transport);

}  // namespace pivoine
