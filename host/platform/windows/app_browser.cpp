// Application windows on Windows: Microsoft Edge as the system registered it (App Paths),
// started with CreateProcessW and watched through its process handle.
#include "platform/windows/win32.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/app_config.h"
#include "platform/app_browser.h"
#include "platform/browser_process.h"
#include "platform/windows/known_folder.h"

namespace pivoine::platform {

std::optional<std::filesystem::path> find_app_browser()
{
    if (const wchar_t* setting = ::_wgetenv(win32::wide(app_browser_setting).c_str()); setting && *setting)
        return win32::is_program(setting) ? std::optional<std::filesystem::path>(setting) : std::nullopt;
    // The same Edge as the one that prints the PDFs.
    return find_chromium_browser();
}

std::string app_browser_name() { return "Microsoft Edge"; }

std::filesystem::path local_app_data_dir()
{
    auto base = win32::known_folder(FOLDERID_LocalAppData, "local application data");
    return base ? *base / std::string(app_config::bundle_identifier) : std::filesystem::path();
}

void show_notice(const std::string& text)
{
    // A message box waits for its button: on a thread of its own, so that the program goes on.
    std::thread([wide = win32::wide(text)] {
        ::MessageBoxW(nullptr, wide.c_str(), L"Pivoine", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    }).detach();
}

namespace {

class WindowsProcess final : public WatchedProcess {
public:
    WindowsProcess(win32::Handle process, DWORD id, Ended ended) : m_process(std::move(process)), m_id(id)
    {
        m_watcher = std::thread([this, ended = std::move(ended)] {
            ::WaitForSingleObject(m_process.get(), INFINITE);
            m_running = false;
            // On the watcher's own thread: nothing may leave it.
            try {
                if (ended)
                    ended();
            } catch (...) {
            }
        });
    }

    ~WindowsProcess() override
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
        // As the teacher would close them: each of its top-level windows is asked to close.
        ::EnumWindows(
            [](HWND window, LPARAM id) -> BOOL {
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner == static_cast<DWORD>(id) && ::IsWindowVisible(window))
                    ::PostMessageW(window, WM_CLOSE, 0, 0);
                return TRUE;
            },
            static_cast<LPARAM>(m_id));
        if (::WaitForSingleObject(m_process.get(), static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0)
            ::TerminateProcess(m_process.get(), 1);
        ::WaitForSingleObject(m_process.get(), 5'000);
    }

private:
    win32::Handle m_process;
    DWORD m_id;
    std::atomic<bool> m_running{true};
    std::thread m_watcher;
};

}  // namespace

Result<std::unique_ptr<WatchedProcess>> WatchedProcess::start(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments, Ended ended)
{
    std::wstring command_line = win32::quoted_argument(program.native());
    for (const std::string& argument : arguments)
        command_line += L" " + win32::quoted_argument(win32::wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of the program's is inherited; the browser has a window of its own, no console.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        return Error{"cannot start " + win32::utf8(program.native()) + ": " + win32::last_error().message()};
    ::CloseHandle(process.hThread);
    return std::unique_ptr<WatchedProcess>(
        std::make_unique<WindowsProcess>(win32::Handle(process.hProcess), process.dwProcessId, std::move(ended)));
}

}  // namespace pivoine::platform
