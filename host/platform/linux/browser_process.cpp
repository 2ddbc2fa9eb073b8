#include "platform/browser_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace pivoine::platform {

namespace {

// Chromium's names as Debian, Ubuntu and the vendors install it, in the order tried.
constexpr const char* browser_names[] = {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
                                         "microsoft-edge", "microsoft-edge-stable"};
// The browser's own descriptors for the protocol (fixed by Chromium's --remote-debugging-pipe).
constexpr int browser_reads = 3;
constexpr int browser_writes = 4;
// A browser asked to end by closing its pipe has this long before it is killed.
constexpr auto quit_delay = std::chrono::seconds(2);

std::string system_text(int error) { return std::strerror(error); }

bool executable_file(const std::filesystem::path& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A descriptor moved above the browser's own numbers, closed on exec: its dup2 to 3 and 4
// can neither clobber it nor keep the close-on-exec flag (dup2 of a descriptor onto itself).
Result<int> above_browser_numbers(int fd)
{
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, browser_writes + 1);
    int error = errno;
    close(fd);
    if (moved < 0)
        return Error{"cannot prepare the browser's pipe: " + system_text(error)};
    return moved;
}

class LinuxBrowserProcess final : public BrowserProcess {
public:
    // `socket`: the program's end of the pair whose other end is the browser's 3 and 4.
    LinuxBrowserProcess(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}

    ~LinuxBrowserProcess() override
    {
        // Its pipe closed, the browser ends by itself; one that does not is killed.
        shutdown(m_socket, SHUT_WR);
        const auto due = std::chrono::steady_clock::now() + quit_delay;
        std::lock_guard lock(m_mutex);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= due) {
                ::kill(m_pid, SIGKILL);
                while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_reaped = true;
        close(m_socket);
    }

    Status write(std::string_view bytes) override
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            // A browser that ended raises no SIGPIPE: the write fails.
            ssize_t n = send(m_socket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Error{"cannot write to the browser: " + system_text(errno)};
            written += static_cast<std::size_t>(n);
        }
        return ok_status();
    }

    Result<std::size_t> read(std::span<char> into) override
    {
        while (true) {
            ssize_t n = recv(m_socket, into.data(), into.size(), 0);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                return Error{"cannot read from the browser: " + system_text(errno)};
        }
    }

    void kill() override
    {
        // Never a signal to a process already waited for: its number may be another's now.
        std::lock_guard lock(m_mutex);
        if (!m_reaped)
            ::kill(m_pid, SIGKILL);
    }

private:
    pid_t m_pid;
    int m_socket;
    std::mutex m_mutex;
    bool m_reaped = false;
};

// Frees a spawn's file actions however start() leaves.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::optional<std::filesystem::path> find_chromium_browser()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    for (const char* name : browser_names) {
        std::string_view folders(path);
        while (!folders.empty()) {
            const auto colon = folders.find(':');
            const std::string_view folder = folders.substr(0, colon);
            folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
            // An empty or relative entry would search the working folder: never.
            if (folder.empty() || folder.front() != '/')
                continue;
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (executable_file(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

bool running_as_root() { return geteuid() == 0; }

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::start(const std::filesystem::path& program,
                                                                const std::vector<std::string>& arguments)
{
    // One socket pair rather than two pipes: the program's sends take MSG_NOSIGNAL, so a
    // browser that died makes a write fail instead of ending the program with SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return Error{"cannot make the browser's pipe: " + system_text(errno)};
    const int ours = ends[0];
    auto theirs = above_browser_numbers(ends[1]);
    if (!theirs) {
        close(ours);
        return theirs.error();
    }

    SpawnActions spawn;
    // Its standard output is the program's own (browser mode prints its address there): the
    // browser writes nothing into it. Its errors go where the program's go.
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, *theirs, browser_reads);
    posix_spawn_file_actions_adddup2(&spawn.actions, *theirs, browser_writes);
    // Nothing else of the program's: not its server's socket, not its database.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, browser_writes + 1);

    std::string file = program.string();
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    argv.push_back(file.data());
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, file.c_str(), &spawn.actions, nullptr, argv.data(), environ);
    close(*theirs);
    if (spawned != 0) {
        close(ours);
        return Error{"cannot start " + file + ": " + system_text(spawned)};
    }
    return std::unique_ptr<BrowserProcess>(std::make_unique<LinuxBrowserProcess>(pid, ours));
}

}  // namespace pivoine::platform
