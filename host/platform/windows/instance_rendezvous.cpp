// The rendezvous on Windows: a named pipe whose first instance the first run holds (a second
// CreateNamedPipeW with FILE_FLAG_FIRST_PIPE_INSTANCE fails while it exists), open to this
// user only and to no other machine. A second start checks that the pipe's server runs as the
// same user before it says anything.
#include "platform/windows/win32.h"

#include <sddl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/instance_rendezvous.h"

namespace pivoine::platform {

namespace {

std::wstring pipe_path(const std::string& name) { return L"\\\\.\\pipe\\" + win32::wide(name); }

// The user a process runs as, as a SID kept in `buffer`.
PSID process_user(HANDLE process, std::vector<unsigned char>& buffer)
{
    HANDLE token_handle = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token_handle))
        return nullptr;
    win32::Handle token(token_handle);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return nullptr;
    buffer.resize(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

bool runs_as_this_user(DWORD process_id)
{
    win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process.valid())
        return false;
    std::vector<unsigned char> theirs, ours;
    PSID their_user = process_user(process.get(), theirs);
    PSID our_user = process_user(::GetCurrentProcess(), ours);
    return their_user && our_user && ::EqualSid(their_user, our_user);
}

// A security descriptor that lets this user alone in (and no one else, administrators neither).
struct OwnDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~OwnDescriptor()
    {
        if (descriptor)
            ::LocalFree(descriptor);
    }
};

Status make_own_descriptor(OwnDescriptor& own)
{
    std::vector<unsigned char> buffer;
    PSID user = process_user(::GetCurrentProcess(), buffer);
    LPWSTR sid_text = nullptr;
    if (!user || !::ConvertSidToStringSidW(user, &sid_text))
        return Error{"cannot name this user: " + win32::last_error().message()};
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid_text) + L")";
    ::LocalFree(sid_text);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &own.descriptor, nullptr))
        return Error{"cannot protect the rendezvous: " + win32::last_error().message()};
    return ok_status();
}

constexpr DWORD line_wait_ms = 2'000;     // what a second start has to say, once connected
constexpr DWORD answer_wait_ms = 20'000;  // the first run may be busy starting

// Waits for an overlapped operation on `pipe` for at most `wait_ms`, or until `stop` is set;
// an operation still pending then is cancelled. Gives the bytes moved, or nothing.
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& pending, BOOL started, DWORD wait_ms, HANDLE stop)
{
    DWORD moved = 0;
    if (started)
        return ::GetOverlappedResult(pipe, &pending, &moved, FALSE) ? std::optional<DWORD>(moved) : std::nullopt;
    if (::GetLastError() != ERROR_IO_PENDING)
        return std::nullopt;
    const HANDLE events[2] = {pending.hEvent, stop};
    const DWORD woke = ::WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, wait_ms);
    if (woke != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &pending);
        // The operation must be over before its OVERLAPPED goes.
        ::GetOverlappedResult(pipe, &pending, &moved, TRUE);
        return std::nullopt;
    }
    return ::GetOverlappedResult(pipe, &pending, &moved, FALSE) ? std::optional<DWORD>(moved) : std::nullopt;
}

struct Overlapped {
    OVERLAPPED io{};
    win32::Handle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED* fresh()
    {
        io = OVERLAPPED{};
        io.hEvent = done.get();
        return &io;
    }
};

// Reads one short line within `wait_ms`: a peer that says nothing holds no one up.
std::string read_line(HANDLE pipe, DWORD wait_ms, HANDLE stop = nullptr)
{
    Overlapped pending;
    if (!pending.done.valid())
        return {};
    const ULONGLONG until = ::GetTickCount64() + wait_ms;
    std::string line;
    while (line.size() < 32) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= until)
            return {};
        char c = 0;
        const BOOL started = ::ReadFile(pipe, &c, 1, nullptr, pending.fresh());
        const auto got = finish(pipe, pending.io, started, static_cast<DWORD>(until - now), stop);
        if (!got || *got == 0)
            return {};
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return {};
}

bool send_line(HANDLE pipe, std::string_view line)
{
    Overlapped pending;
    if (!pending.done.valid())
        return false;
    const std::string text = std::string(line) + "\n";
    const BOOL started = ::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, pending.fresh());
    const auto written = finish(pipe, pending.io, started, line_wait_ms, nullptr);
    return written && *written == text.size();
}

class WindowsRendezvous final : public InstanceRendezvous {
public:
    WindowsRendezvous(win32::Handle pipe, win32::Handle stop) : m_pipe(std::move(pipe)), m_stop(std::move(stop)) {}

    ~WindowsRendezvous() override
    {
        if (m_thread.joinable()) {
            ::SetEvent(m_stop.get());
            m_thread.join();
        }
    }

    void serve(Asked asked) override
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this, asked = std::move(asked)] { answer(asked); });
    }

private:
    bool stopping() const { return ::WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0; }

    // Waits for the next second start, or the end.
    bool connect()
    {
        Overlapped pending;
        if (!pending.done.valid())
            return false;
        const BOOL started = ::ConnectNamedPipe(m_pipe.get(), pending.fresh());
        if (!started && ::GetLastError() == ERROR_PIPE_CONNECTED)
            return true;
        return finish(m_pipe.get(), pending.io, started, INFINITE, m_stop.get()).has_value();
    }

    void answer(const Asked& asked)
    {
        while (!stopping()) {
            if (!connect()) {
                if (stopping())
                    return;
                // A second start that left before it was connected: the next may come.
                ::DisconnectNamedPipe(m_pipe.get());
                ::Sleep(50);
                continue;
            }
            if (read_line(m_pipe.get(), line_wait_ms, m_stop.get()) == "open") {
                RendezvousAnswer answer = RendezvousAnswer::ending;
                try {
                    answer = asked();
                } catch (...) {
                }
                // The answer stays in the pipe until read: the second start hangs up once it has
                // it, and disconnecting before then would throw it away.
                if (send_line(m_pipe.get(), answer == RendezvousAnswer::opened ? "opened" : "ending"))
                    (void)read_line(m_pipe.get(), line_wait_ms, m_stop.get());
            }
            ::DisconnectNamedPipe(m_pipe.get());
        }
    }

    win32::Handle m_pipe;
    win32::Handle m_stop;
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<InstanceRendezvous>> InstanceRendezvous::claim(const std::string& name)
{
    OwnDescriptor own;
    if (auto made = make_own_descriptor(own); !made)
        return std::move(made).error();
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), own.descriptor, FALSE};
    const std::wstring path = pipe_path(name);
    // One instance only: while it exists, no second run can make the pipe.
    win32::Handle pipe(::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                          512, 512, 0, &security));
    if (!pipe.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY)
            return std::unique_ptr<InstanceRendezvous>();
        return Error{"cannot open the rendezvous: " + win32::error(error).message()};
    }
    win32::Handle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop.valid())
        return Error{"cannot open the rendezvous: " + win32::last_error().message()};
    return std::unique_ptr<InstanceRendezvous>(std::make_unique<WindowsRendezvous>(std::move(pipe), std::move(stop)));
}

Result<RendezvousAnswer> ask_running_instance(const std::string& name)
{
    const std::wstring path = pipe_path(name);
    win32::Handle pipe(nullptr);
    // The one instance may be busy with another second start for a moment.
    for (int attempt = 0; attempt < 20 && !pipe.valid(); ++attempt) {
        pipe = win32::Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!pipe.valid()) {
            if (::GetLastError() != ERROR_PIPE_BUSY)
                return Error{"no running program answers: " + win32::last_error().message()};
            ::WaitNamedPipeW(path.c_str(), 500);
        }
    }
    if (!pipe.valid())
        return Error{"the running program does not answer"};
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !runs_as_this_user(server))
        return Error{"the program answering is another user's"};
    if (!send_line(pipe.get(), "open"))
        return Error{"the running program does not answer"};
    const std::string answer = read_line(pipe.get(), answer_wait_ms);
    if (answer == "opened")
        return RendezvousAnswer::opened;
    if (answer == "ending")
        return RendezvousAnswer::ending;
    return Error{"the running program did not answer"};
}

}  // namespace pivoine::platform
