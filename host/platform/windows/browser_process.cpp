// Edge found through the registered application paths, and started with its DevTools pipes as
// the C runtime hands descriptors 3 and 4 to a child: through STARTUPINFO's lpReserved2, which
// is how Chromium's --remote-debugging-pipe finds them on Windows.
// windows.h (through win32.h) comes first: the other system headers rely on its types.
#include "platform/windows/win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/browser_process.h"

namespace pivoine::platform {

namespace {

// The C runtime's flags of an inherited descriptor: open, a pipe.
constexpr unsigned char descriptor_open = 0x01;
constexpr unsigned char descriptor_pipe = 0x08;
constexpr DWORD quit_delay_ms = 2000;

class WindowsBrowserProcess final : public BrowserProcess {
public:
    WindowsBrowserProcess(win32::Handle process, win32::Handle to_browser, win32::Handle from_browser)
        : m_process(std::move(process)), m_to_browser(std::move(to_browser)), m_from_browser(std::move(from_browser))
    {
    }

    ~WindowsBrowserProcess() override
    {
        // Its pipe closed, the browser ends by itself; one that does not is ended.
        m_to_browser.reset();
        if (::WaitForSingleObject(m_process.get(), quit_delay_ms) != WAIT_OBJECT_0) {
            ::TerminateProcess(m_process.get(), 1);
            ::WaitForSingleObject(m_process.get(), INFINITE);
        }
    }

    Status write(std::string_view bytes) override
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            DWORD n = 0;
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
            if (!::WriteFile(m_to_browser.get(), bytes.data() + written, piece, &n, nullptr))
                return Error{"cannot write to the browser: " + win32::last_error().message()};
            written += n;
        }
        return ok_status();
    }

    Result<std::size_t> read(std::span<char> into) override
    {
        DWORD n = 0;
        const DWORD room = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1 << 20));
        if (!::ReadFile(m_from_browser.get(), into.data(), room, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return std::size_t{0};
            return Error{"cannot read from the browser: " + win32::error(error).message()};
        }
        return static_cast<std::size_t>(n);
    }

    // The process handle stays open until the destructor: it always names this browser.
    void kill() override { ::TerminateProcess(m_process.get(), 1); }

private:
    win32::Handle m_process;
    win32::Handle m_to_browser;
    win32::Handle m_from_browser;
};

// The C runtime's table of inherited descriptors 0 to 4: the standard ones left to the
// system's defaults, 3 and 4 the pipes. Handles follow the flags unaligned, as the runtime reads them.
std::vector<unsigned char> descriptor_table(HANDLE browser_reads, HANDLE browser_writes)
{
    constexpr int count = 5;
    std::vector<unsigned char> table(sizeof(int) + count * (1 + sizeof(HANDLE)));
    std::memcpy(table.data(), &count, sizeof(int));
    unsigned char* flags = table.data() + sizeof(int);
    unsigned char* handles = flags + count;
    for (int fd = 0; fd < count; ++fd) {
        HANDLE handle = fd == 3 ? browser_reads : fd == 4 ? browser_writes : INVALID_HANDLE_VALUE;
        flags[fd] = fd >= 3 ? descriptor_open | descriptor_pipe : 0;
        std::memcpy(handles + fd * sizeof(HANDLE), &handle, sizeof(HANDLE));
    }
    return table;
}

}  // namespace

std::optional<std::filesystem::path> find_chromium_browser()
{
    return win32::registered_program(L"msedge.exe");
}

bool running_as_root() { return false; }

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::start(const std::filesystem::path& program,
                                                                const std::vector<std::string>& arguments)
{
    // Made uninheritable; only the browser's two ends are handed to it, and by name.
    HANDLE raw[4] = {};
    if (!::CreatePipe(&raw[0], &raw[1], nullptr, 0))
        return Error{"cannot make the browser's pipe: " + win32::last_error().message()};
    win32::Handle browser_reads(raw[0]), to_browser(raw[1]);
    if (!::CreatePipe(&raw[2], &raw[3], nullptr, 0))
        return Error{"cannot make the browser's pipe: " + win32::last_error().message()};
    win32::Handle from_browser(raw[2]), browser_writes(raw[3]);
    for (HANDLE handle : {browser_reads.get(), browser_writes.get()})
        if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            return Error{"cannot hand the pipe to the browser: " + win32::last_error().message()};

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attribute_memory(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return Error{"cannot prepare the browser's start: " + win32::last_error().message()};
    HANDLE inherited[2] = {browser_reads.get(), browser_writes.get()};
    const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof inherited, nullptr, nullptr);
    struct AttributesEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributesEnd() { ::DeleteProcThreadAttributeList(list); }
    } attributes_end{attributes};
    if (!listed)
        return Error{"cannot prepare the browser's start: " + win32::last_error().message()};

    std::vector<unsigned char> table = descriptor_table(browser_reads.get(), browser_writes.get());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.cbReserved2 = static_cast<WORD>(table.size());
    startup.StartupInfo.lpReserved2 = table.data();
    startup.lpAttributeList = attributes;

    std::wstring command_line = win32::quoted_argument(program.native());
    for (const std::string& argument : arguments)
        command_line += L" " + win32::quoted_argument(win32::wide(argument));
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr, &startup.StartupInfo,
                          &started))
        return Error{"cannot start " + win32::utf8(program.native()) + ": " + win32::last_error().message()};
    ::CloseHandle(started.hThread);
    return std::unique_ptr<BrowserProcess>(std::make_unique<WindowsBrowserProcess>(
        win32::Handle(started.hProcess), std::move(to_browser), std::move(from_browser)));
}

}  // namespace pivoine::platform
