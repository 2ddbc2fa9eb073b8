// Application windows on Linux: Chromium (or a browser of the same engine) found on PATH or
// named by the setting, started with posix_spawn and watched with waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/app_config.h"
#include "platform/app_browser.h"
#include "platform/browser_process.h"

extern char** environ;

namespace pivoine::platform {

namespace {

bool is_program(const std::filesystem::path& path)
{
    struct stat info {};
    return path.is_absolute() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_app_browser()
{
    if (const char* setting = std::getenv(app_browser_setting); setting && *setting)
        return is_program(setting) ? std::optional<std::filesystem::path>(setting) : std::nullopt;
    // The browser that prints the PDF export, found the same way.
    return find_chromium_browser();
}

std::string app_browser_name() { return "Chromium"; }

std::filesystem::path local_app_data_dir()
{
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "state";
    else
        base = "/";
    return base / std::string(app_config::bundle_identifier);
}

void show_notice(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

namespace {

class LinuxProcess final : public WatchedProcess {
public:
    LinuxProcess(pid_t pid, Ended ended) : m_pid(pid)
    {
        m_watcher = std::thread([this, ended = std::move(ended)] {
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_running = false;
            // On the watcher's own thread: nothing may leave it.
            try {
                if (ended)
                    ended();
            } catch (...) {
            }
        });
    }

    ~LinuxProcess() override
    {
        if (m_running)
            close(std::chrono::seconds(5));
        m_watcher.join();
    }

    bool running() const override { return m_running; }

    void close(std::chrono::milliseconds patience) override
    {
        if (!m_running)
            return;
        // The pid stays ours until the watcher has reaped it, which it does only once the
        // process ended: no other process can have taken it meanwhile.
        ::kill(m_pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + patience;
        while (m_running && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_running)
            ::kill(m_pid, SIGKILL);
    }

private:
    pid_t m_pid;
    std::atomic<bool> m_running{true};
    std::thread m_watcher;
};

}  // namespace

Result<std::unique_ptr<WatchedProcess>> WatchedProcess::start(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments, Ended ended)
{
    std::vector<std::string> owned;
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Its output is the browser's own chatter, not the program's: it would mix with the
    // address and the log lines on the program's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of the program's: a browser that outlives it holds none of its sockets or files.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Its own process group: a Ctrl+C in the program's terminal is the program's to handle,
    // and the windows close in order when the program ends.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return Error{"cannot start " + program.string() + ": " + std::strerror(failed)};
    return std::unique_ptr<WatchedProcess>(std::make_unique<LinuxProcess>(pid, std::move(ended)));
}

}  // namespace pivoine::platform
