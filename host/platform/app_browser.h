#pragma once
// The browser that shows the program's pages in application windows of their own (one bare
// window per page, started with --app), with a profile folder that belongs to the program, and
// the processes of those windows, watched until they end.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace pivoine::platform {

// The setting that names the browser's program instead of the lookup (tests, a school's own
// browser): an absolute path in this environment variable.
inline constexpr const char* app_browser_setting = "PIVOINE_APP_BROWSER";

// The browser program whose --app windows the program opens: the setting when it names a
// program, else Microsoft Edge as the system registered it (App Paths of the user, then of the
// machine) on Windows, Chromium found on PATH on Linux. Nothing when there is none.
std::optional<std::filesystem::path> find_app_browser();
// That browser's name as the teacher knows it ("Microsoft Edge", "Chromium").
std::string app_browser_name();

// The per-user folder of local (not roaming) application data, the program's own: the
// windows' browser profile lives there (%LOCALAPPDATA%\fr.pivoine-app on Windows,
// $XDG_STATE_HOME/fr.pivoine-app, by default ~/.local/state/fr.pivoine-app, here).
std::filesystem::path local_app_data_dir();

// Tells the teacher something she must know but need not answer: a message box of its own on
// Windows (which does not hold the caller), the error output here.
void show_notice(const std::string& text);

// A program started by this one, watched from a thread of its own until it ends.
class WatchedProcess {
public:
    // Told on the watcher's thread, once, when the process has ended.
    using Ended = std::function<void()>;

    // Starts `program` with `arguments` (no shell, no console window, its output discarded).
    static Result<std::unique_ptr<WatchedProcess>> start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& arguments, Ended ended);

    // Ends the watch; a process still running is asked to close (close()) and waited for.
    virtual ~WatchedProcess() = default;
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    virtual bool running() const = 0;
    // Asks the process to close its windows (SIGTERM here, WM_CLOSE to its windows on
    // Windows), waits for it `patience` at most, then ends it.
    virtual void close(std::chrono::milliseconds patience) = 0;

protected:
    WatchedProcess() = default;
};

}  // namespace pivoine::platform
