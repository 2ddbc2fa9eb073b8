#pragma once
// Browser mode: the same core behind an HTTP server bound to 127.0.0.1, for end-to-end
// tests in Chromium and for working on the pages in a browser. Every request must carry
// the per-run secret (cookie, header or, for the first page, the query) and name our own
// Host and Origin; anything else is refused with 403 and reaches nothing. Everything of a
// run lives under a random path prefix, its cookie too; requests outside it get 404.
// (browser_protocol.h holds the rules, http_server.h the server.)
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/browser_protocol.h"
#include "core/app_config.h"
#include "core/result.h"

namespace pivoine {

class Host;
class PageTable;
namespace platform {
class InstanceRendezvous;
}

struct BrowserOptions {
    std::uint16_t port = 0;       // 0: any free port
    bool test_pickers = false;    // lets tests answer the file picker through /__pivoine/test/picker
    // The browser that prints the PDF export (--browser); else the system's Edge or Chromium.
    std::optional<std::filesystem::path> print_browser;
    std::chrono::steady_clock::duration request_time_limit = pivoine::request_time_limit;
    // The program's own windows (app_windows.h) instead of an address for the user to open:
    // the rendezvous that second starts ask for a window, taken before the server started.
    bool app_windows = false;
    std::shared_ptr<platform::InstanceRendezvous> rendezvous;
    // With the default browser, the program ends once no page was connected this long.
    std::chrono::steady_clock::duration default_browser_idle = std::chrono::minutes(3);
};

// Requests are read on the server's own thread and handled on the main loop, which must run
// (main_loop::post); answers go back from whichever thread gives them. Stopped, in order,
// when destroyed.
class BrowserServer {
public:
    BrowserServer(Host& host, const PageTable& pages, const BrowserOptions& options);
    ~BrowserServer();
    BrowserServer(const BrowserServer&) = delete;
    BrowserServer& operator=(const BrowserServer&) = delete;

    // Listens, and takes the host's windows and its picker: the tests' own with test_pickers,
    // otherwise the system's file dialog on Windows and none on Linux.
    Status start();
    // The address to open, secret included (once started).
    std::string address() const;
    const BrowserProtocol& protocol() const;

    // For the program's own windows (app_windows.h), from the loop thread:
    // the pages whose event streams are open, that is the windows showing a page;
    std::size_t connected_pages() const;
    // the pages' calls received and not answered yet (held for their turn included);
    std::size_t calls_in_progress() const;
    // `task` on the loop after `delay` (never once the server is gone);
    void after(std::chrono::steady_clock::duration delay, std::function<void()> task);
    // windows asked for by the pages (the print window) opened by `opener`, not by the main page.
    void set_window_opener(std::function<Status(const app_config::WindowDefinition&)> opener);

    struct Session;

private:
    std::shared_ptr<Session> m_session;
};

// Browser mode's start, the same on every system: the server listening on the host's
// embedded pages, its address printed as one line on standard output (the line tests and
// scripts read) and written to the log. The caller then runs the main loop; the server stops
// when destroyed. A window that shows browser mode's pages (an application window of the
// system's browser) starts here too.
Result<std::unique_ptr<BrowserServer>> start_browser(Host& host, const BrowserOptions& options);

// Runs the server on the main loop until the host asks to quit, or the user or the system
// asks the program to end (SIGINT or SIGTERM on Linux; Ctrl+C, Ctrl+Break, the console
// closed or the session ending on Windows).
int run_browser(Host& host, const BrowserOptions& options);

}  // namespace pivoine
