// The rendezvous on Linux: a lock file held with flock() by the first run, and beside it the
// socket on which that run answers. Both live in the user's private runtime folder (mode 0700),
// and each side checks the other's user (SO_PEERCRED) all the same.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/instance_rendezvous.h"
#include "platform/platform.h"

namespace pivoine::platform {

namespace {

constexpr int answer_wait_ms = 20'000;  // the first run may be busy starting

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::string system_text() { return std::strerror(errno); }

Result<std::filesystem::path> rendezvous_folder() { return private_temp_dir(); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return Error{"the rendezvous path is too long: " + text};
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool same_user(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

// Reads one short line within `wait_ms`.
std::string read_line(int socket, int wait_ms)
{
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (line.size() < 32) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c = 0;
        const ssize_t got = ::recv(socket, &c, 1, 0);
        if (got <= 0)
            return {};
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return {};
}

void send_line(int socket, std::string_view line)
{
    std::string text = std::string(line) + "\n";
    (void)::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

class LinuxRendezvous final : public InstanceRendezvous {
public:
    LinuxRendezvous(Descriptor lock, Descriptor listening, std::filesystem::path socket_path)
        : m_lock(std::move(lock)), m_listening(std::move(listening)), m_socket_path(std::move(socket_path)),
          m_stop(::eventfd(0, EFD_CLOEXEC))
    {
    }

    ~LinuxRendezvous() override
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            (void)::write(m_stop.get(), &one, sizeof one);
            m_thread.join();
        }
        // Removed while the lock is still held: a second start that takes the lock next makes
        // its own.
        std::error_code ignored;
        std::filesystem::remove(m_socket_path, ignored);
    }

    void serve(Asked asked) override
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this, asked = std::move(asked)] { answer(asked); });
    }

private:
    void answer(const Asked& asked)
    {
        for (;;) {
            pollfd ready[2] = {{m_listening.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[1].revents)
                return;
            Descriptor client(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.valid() || !same_user(client.get()))
                continue;
            if (read_line(client.get(), 2'000) != "open")
                continue;
            RendezvousAnswer answer = RendezvousAnswer::ending;
            try {
                answer = asked();
            } catch (...) {
            }
            send_line(client.get(), answer == RendezvousAnswer::opened ? "opened" : "ending");
        }
    }

    Descriptor m_lock;
    Descriptor m_listening;
    std::filesystem::path m_socket_path;
    Descriptor m_stop;
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<InstanceRendezvous>> InstanceRendezvous::claim(const std::string& name)
{
    auto folder = rendezvous_folder();
    if (!folder)
        return std::move(folder).error();
    const std::filesystem::path lock_path = *folder / (name + ".lock");
    const std::filesystem::path socket_path = *folder / (name + ".socket");
    Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return Error{"cannot open " + lock_path.string() + ": " + system_text()};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::unique_ptr<InstanceRendezvous>();
        return Error{"cannot lock " + lock_path.string() + ": " + system_text()};
    }
    // A socket left by a run that ended without removing it.
    ::unlink(socket_path.c_str());
    auto address = socket_address(socket_path);
    if (!address)
        return std::move(address).error();
    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listening.valid() ||
        ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listening.get(), 8) != 0)
        return Error{"cannot open the rendezvous " + socket_path.string() + ": " + system_text()};
    return std::unique_ptr<InstanceRendezvous>(
        std::make_unique<LinuxRendezvous>(std::move(lock), std::move(listening), socket_path));
}

Result<RendezvousAnswer> ask_running_instance(const std::string& name)
{
    auto folder = rendezvous_folder();
    if (!folder)
        return std::move(folder).error();
    const std::filesystem::path socket_path = *folder / (name + ".socket");
    auto address = socket_address(socket_path);
    if (!address)
        return std::move(address).error();
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid() || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return Error{"no running program answers at " + socket_path.string() + ": " + system_text()};
    if (!same_user(socket.get()))
        return Error{"the program answering at " + socket_path.string() + " is another user's"};
    send_line(socket.get(), "open");
    const std::string answer = read_line(socket.get(), answer_wait_ms);
    if (answer == "opened")
        return RendezvousAnswer::opened;
    if (answer == "ending")
        return RendezvousAnswer::ending;
    return Error{"the running program did not answer"};
}

}  // namespace pivoine::platform
