// The rendezvous on Windows: a named pipe whose first instance the first run holds (a second
// CreateNamedPipeW with FILE_FLAG_FIRST_PIPE_INSTANCE fails while it exists), open to this
// user only and to no other machine. A second start checks that the pipe's server runs as the
// same user before it says anything.
#include "platform/windows/win32.h"

#include <sddl.h>

#include <atomic>
#include <memory>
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

std::string read_line(HANDLE pipe)
{
    std::string line;
    while (line.size() < 32) {
        char c = 0;
        DWORD got = 0;
        if (!::ReadFile(pipe, &c, 1, &got, nullptr) || got == 0)
            return {};
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return {};
}

void send_line(HANDLE pipe, std::string_view line)
{
    const std::string text = std::string(line) + "\n";
    DWORD written = 0;
    ::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::FlushFileBuffers(pipe);
}

class WindowsRendezvous final : public InstanceRendezvous {
public:
    WindowsRendezvous(win32::Handle pipe, std::wstring path) : m_pipe(std::move(pipe)), m_path(std::move(path)) {}

    ~WindowsRendezvous() override
    {
        if (m_thread.joinable()) {
            m_stopping = true;
            // The thread waits for a client: one that says nothing wakes it.
            win32::Handle wake(::CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
            wake.reset();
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
    void answer(const Asked& asked)
    {
        while (!m_stopping) {
            if (!::ConnectNamedPipe(m_pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
                return;
            if (!m_stopping && read_line(m_pipe.get()) == "open") {
                RendezvousAnswer answer = RendezvousAnswer::ending;
                try {
                    answer = asked();
                } catch (...) {
                }
                send_line(m_pipe.get(), answer == RendezvousAnswer::opened ? "opened" : "ending");
            }
            ::DisconnectNamedPipe(m_pipe.get());
        }
    }

    win32::Handle m_pipe;
    std::wstring m_path;
    std::atomic<bool> m_stopping{false};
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
    win32::Handle pipe(::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                          512, 512, 0, &security));
    if (!pipe.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY)
            return std::unique_ptr<InstanceRendezvous>();
        return Error{"cannot open the rendezvous: " + win32::error(error).message()};
    }
    return std::unique_ptr<InstanceRendezvous>(std::make_unique<WindowsRendezvous>(std::move(pipe), path));
}

Result<RendezvousAnswer> ask_running_instance(const std::string& name)
{
    const std::wstring path = pipe_path(name);
    win32::Handle pipe(nullptr);
    // The one instance may be busy with another second start for a moment.
    for (int attempt = 0; attempt < 20 && !pipe.valid(); ++attempt) {
        pipe = win32::Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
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
    send_line(pipe.get(), "open");
    const std::string answer = read_line(pipe.get());
    if (answer == "opened")
        return RendezvousAnswer::opened;
    if (answer == "ending")
        return RendezvousAnswer::ending;
    return Error{"the running program did not answer"};
}

}  // namespace pivoine::platform
