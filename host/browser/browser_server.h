#pragma once
// Browser mode: the same core behind an HTTP server bound to 127.0.0.1, for end-to-end
// tests in Chromium and for working on the pages in a browser. Every request must carry
// the per-run secret (cookie, header or, for the first page, the query) and name our own
// Host and Origin; anything else is refused with 403 and reaches nothing. Everything of a
// run lives under a random path prefix, its cookie too; requests outside it get 404.
#include <cstdint>

namespace pivoine {

class Host;

struct BrowserOptions {
    std::uint16_t port = 0;       // 0: any free port
    bool test_pickers = false;    // lets tests answer the file picker through /__pivoine/test/picker
};

// Runs the server on the GLib loop until SIGINT/SIGTERM or the host asks to quit.
int run_browser(Host& host, const BrowserOptions& options);

}  // namespace pivoine
