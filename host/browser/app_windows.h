#pragma once
// The program's own windows over browser mode: each page in an application window of the
// system's browser (Edge on Windows, Chromium on Linux: --app, a profile folder of the
// program's own, no first-run screens), or, without such a browser, in a tab of the default
// browser, said once. A second start of the program asks this run for a window through the
// rendezvous instead of starting a server of its own. The program ends once its windows'
// processes have all ended and no page is connected (with the default browser: once no page
// was connected for a few minutes), after the calls in progress have answered.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "browser/browser_server.h"
#include "core/result.h"
#include "platform/app_browser.h"
#include "platform/instance_rendezvous.h"

namespace pivoine {

class Host;

// Before anything starts: takes this configuration folder's rendezvous, or else asks the run
// holding it for a window (waiting for a run that is ending to be gone, then taking over).
// Answers the rendezvous when this run is the first, nothing when the running one opened the
// window (this run has nothing more to do).
Result<std::shared_ptr<platform::InstanceRendezvous>> take_first_start(const std::filesystem::path& config_folder);

// The browser's switches for one application window.
std::vector<std::string> app_window_arguments(const std::string& address, const std::filesystem::path& profile);

class AppWindows : public std::enable_shared_from_this<AppWindows> {
public:
    // From the loop thread, once the server listens: opens the main window and answers second
    // starts. Nothing when the options ask for no windows.
    static std::shared_ptr<AppWindows> open(Host& host, BrowserServer& server, const BrowserOptions& options);

    AppWindows(Host& host, BrowserServer& server, const BrowserOptions& options,
               std::optional<std::filesystem::path> browser);
    // The windows still open are closed (the program ends under them), then second starts are
    // told that this run is ending.
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    // The program is ending: second starts wait for it to be gone, then start afresh.
    void ending() { m_ending = true; }

private:
    void start();
    // A window on `page` (a path under the run's prefix, "" for the main page).
    Status open_window(std::string_view page);
    platform::RendezvousAnswer second_start();
    // Whether the program's time has come: every second (`again`: the next check is set), and
    // when a window's process ends.
    void check_end(bool again);

    Host& m_host;
    BrowserServer& m_server;
    std::shared_ptr<platform::InstanceRendezvous> m_rendezvous;
    std::optional<std::filesystem::path> m_browser;
    std::filesystem::path m_profile;
    std::chrono::steady_clock::duration m_idle_limit;
    std::vector<std::unique_ptr<platform::WatchedProcess>> m_processes;
    std::chrono::steady_clock::time_point m_idle_since;
    bool m_finishing = false;
    std::atomic<bool> m_ending{false};
};

}  // namespace pivoine
