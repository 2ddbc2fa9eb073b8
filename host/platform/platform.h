#pragma once
// What the host needs from the operating system. Each platform provides these in its own
// folder (linux/ here); nothing outside host/platform/ and the transports knows the system.
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pivoine::platform {

#ifdef _WIN32
inline constexpr char separator = '\\';
#else
inline constexpr char separator = '/';
#endif

// "linux" here, "win32" on Windows.
std::string_view name();

// The per-user folder for application settings (the roaming application-data folder on
// Windows; $XDG_CONFIG_HOME, by default ~/.config, here).
std::filesystem::path user_config_home();

// user_config_home() joined with the bundle identifier.
std::filesystem::path app_config_dir();

// A private per-user folder for temporary files (mode 0700), created when missing.
Result<std::filesystem::path> private_temp_dir();

// The program file itself, as the system knows it (never from the working directory or the
// environment).
Result<std::filesystem::path> program_file();

// The folder of the program file.
std::filesystem::path resource_dir();

// Loads the module at `relative_path` within the program's own folder and answers the address
// of its function `entry`. The module stays loaded until the process ends. Fails with the loader's
// text when the file is missing or does not match the program.
Result<void*> load_program_module(std::string_view relative_path, const char* entry);

// Shows `path` selected in the desktop's file manager, or else opens its folder with the default
// handler; fails with the system's text when neither could. Waits briefly for the answer.
Status show_in_file_manager(const std::string& path);

// Hands an address to the desktop's default handler (browser, mail program).
Status open_with_default_handler(const std::string& uri);

#ifdef _WIN32
// A GET through WinHTTP, the system's own web client (its proxies, its certificates): https
// only, or plain http when `plain_http` (a test run's loopback site); redirects are not followed
// and an answer above `body_cap` bytes is refused, before its body when it says its size. On
// Linux the program's web module (libcurl) makes the requests instead.
struct HttpAnswer {
    long status = 0;
    std::string body;
};
Result<HttpAnswer> http_get(const std::string& url, bool plain_http, long timeout_seconds, std::size_t body_cap);
#endif

#ifdef _WIN32
// While it lives, `ask` is called (on a thread of the system's) when the user or the system
// asks the program to end: Ctrl+C or Ctrl+Break in its console, the console closed, the
// session ending or the machine shutting down. For the last three the system ends the process
// once asked; it is held until the watch goes (a few seconds at most, as the system allows),
// so that the program finishes in order first. One watch at a time. (On Linux the run handles
// SIGINT and SIGTERM through its main loop.)
class EndRequestWatch {
public:
    explicit EndRequestWatch(std::function<void()> ask);
    ~EndRequestWatch();
    EndRequestWatch(const EndRequestWatch&) = delete;
    EndRequestWatch& operator=(const EndRequestWatch&) = delete;
};

// Closes the console window the system made for this start alone (a start from the Start
// menu or a shortcut: the program's windows are the browser's), leaving a console that a
// command line shares with the program, and its output, as they are. Answers whether the
// console was closed.
bool release_own_console();
#endif

// Fills `bytes` from the system's cryptographic random source (getrandom, BCryptGenRandom).
void random_bytes(std::span<unsigned char> bytes);

// The calendar date and time of `seconds`, in UTC or in the user's time zone.
std::tm utc_calendar(std::time_t seconds);
std::tm local_calendar(std::time_t seconds);

// A random identifier in the usual text form (version 4: "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string random_uuid();

// Starts a new instance of the program with the same arguments.
Status spawn_new_instance();

// The program's arguments as UTF-8: on Windows read from the system as UTF-16
// (GetCommandLineW), whatever the code page `argv` was made with; `argv` elsewhere.
std::vector<std::string> program_arguments(int argc, char** argv);

// An environment variable as UTF-8 (read as UTF-16 on Windows), empty when unset.
std::optional<std::string> environment_variable(const char* name);

// Remembers the program's arguments for spawn_new_instance().
void set_program_arguments(std::vector<std::string> arguments);

}  // namespace pivoine::platform
