// The common item dialog on a thread of its own. The dialog is a COM object of a
// single-threaded apartment: it is made, shown and released on that thread alone; the loop
// thread only raises flags, which a timer of the dialog's thread reads while the dialog runs
// its own message loop.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "core/logger.h"
#include "core/main_loop.h"
#include "platform/file_dialog.h"
#include "platform/file_system.h"
#include "platform/windows/win32.h"

namespace pivoine::platform {

struct FileDialogPicker::Shared {
    std::atomic<bool> close_requested{false};
    std::atomic<bool> front_requested{false};
    std::atomic<bool> picker_gone{false};
    bool open = false;  // loop thread only
};

namespace {

constexpr std::string_view log_target = "file_dialog";

// How often the dialog's thread looks at the loop thread's flags.
constexpr UINT poll_milliseconds = 50;

template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    Interface* operator->() const { return m_pointer; }
    Interface* get() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // For the functions that hand out an interface.
    Interface** put()
    {
        reset();
        return &m_pointer;
    }
    void reset()
    {
        if (m_pointer)
            m_pointer->Release();
        m_pointer = nullptr;
    }

private:
    Interface* m_pointer = nullptr;
};

struct ComOnThisThread {
    HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComOnThisThread()
    {
        if (SUCCEEDED(result))
            ::CoUninitialize();
    }
};

struct TaskMemory {
    wchar_t* text = nullptr;
    ~TaskMemory() { ::CoTaskMemFree(text); }
};

std::string hresult_text(HRESULT result)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    const DWORD error = HRESULT_FACILITY(result) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(result))
                                                                  : static_cast<DWORD>(result);
    return win32::error(error).message() + " (" + code + ")";
}

Error failure(std::string_view what, HRESULT result)
{
    return Error{"the file dialog could not " + std::string(what) + ": " + hresult_text(result)};
}

// Raises the dialog over the window in front, the browser's, and gives it the keyboard. A
// process that is not in front may not take the front itself; sharing the input state of the
// window in front for that one call lets it, as the system does for a program's own windows.
// The dialog has no owner: an owner of another process would be disabled by the dialog and
// left so if this program ended while the dialog was open.
void bring_to_front(HWND dialog)
{
    if (::IsIconic(dialog))
        ::ShowWindow(dialog, SW_RESTORE);
    const DWORD own = ::GetCurrentThreadId();
    const HWND foreground = ::GetForegroundWindow();
    const DWORD foreground_thread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attached = foreground_thread != 0 && foreground_thread != own &&
                          ::AttachThreadInput(own, foreground_thread, TRUE);
    ::BringWindowToTop(dialog);
    ::SetForegroundWindow(dialog);
    if (attached)
        ::AttachThreadInput(own, foreground_thread, FALSE);
}

// What the timer of the dialog's thread works on, while Show() runs.
struct ShownDialog {
    IFileDialog* dialog = nullptr;
    FileDialogPicker::Shared* shared = nullptr;
    bool brought_forward = false;
    bool closing = false;
};
thread_local ShownDialog* shown_dialog = nullptr;

void CALLBACK watch_dialog(HWND, UINT, UINT_PTR, DWORD)
{
    ShownDialog* shown = shown_dialog;
    if (!shown || shown->closing)
        return;
    if (shown->shared->close_requested.load()) {
        shown->closing = true;
        shown->dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
        return;
    }
    ComPtr<IOleWindow> window;
    HWND handle = nullptr;
    if (FAILED(shown->dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(window.put()))) ||
        FAILED(window->GetWindow(&handle)) || !handle)
        return;
    const bool again = shown->shared->front_requested.exchange(false);
    if (!shown->brought_forward || again) {
        shown->brought_forward = true;
        bring_to_front(handle);
    }
}

Status configure(IFileDialog& dialog, const FileDialogSetup& setup)
{
    FILEOPENDIALOGOPTIONS options = 0;
    if (HRESULT result = dialog.GetOptions(&options); FAILED(result))
        return failure("read its options", result);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_ALLOWMULTISELECT);
    options |= setup.folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
    if (HRESULT result = dialog.SetOptions(options); FAILED(result))
        return failure("take its options", result);
    if (!setup.title.empty())
        if (HRESULT result = dialog.SetTitle(win32::wide(setup.title).c_str()); FAILED(result))
            return failure("take its title", result);
    if (!setup.filters.empty()) {
        std::vector<std::wstring> texts;
        texts.reserve(setup.filters.size() * 2);
        for (const FileDialogFilter& filter : setup.filters) {
            texts.push_back(win32::wide(filter.name));
            texts.push_back(win32::wide(filter.patterns));
        }
        std::vector<COMDLG_FILTERSPEC> specs;
        for (std::size_t i = 0; i < texts.size(); i += 2)
            specs.push_back({texts[i].c_str(), texts[i + 1].c_str()});
        if (HRESULT result = dialog.SetFileTypes(static_cast<UINT>(specs.size()), specs.data()); FAILED(result))
            return failure("take its file types", result);
        dialog.SetFileTypeIndex(1);
    }
    if (setup.folder) {
        // A folder that is gone or out of reach: the dialog opens where it would have anyway.
        ComPtr<IShellItem> folder;
        HRESULT result = ::SHCreateItemFromParsingName(win32::wide(*setup.folder).c_str(), nullptr, IID_IShellItem,
                                                       reinterpret_cast<void**>(folder.put()));
        if (SUCCEEDED(result))
            result = dialog.SetFolder(folder.get());
        if (FAILED(result))
            log_info(log_target, "the dialog does not open in " + *setup.folder + ": " + hresult_text(result));
    }
    if (setup.file_name)
        dialog.SetFileName(win32::wide(*setup.file_name).c_str());
    return ok_status();
}

Result<std::optional<std::string>> show(const FileDialogSetup& setup, FileDialogPicker::Shared& shared)
{
    ComOnThisThread com;
    if (FAILED(com.result))
        return failure("start COM", com.result);
    ComPtr<IFileOpenDialog> dialog;
    if (HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                            reinterpret_cast<void**>(dialog.put()));
        FAILED(result))
        return failure("be created", result);
    if (auto configured = configure(*dialog.get(), setup); !configured)
        return configured.error();
    if (shared.close_requested.load())
        return std::optional<std::string>();

    ShownDialog shown{dialog.get(), &shared};
    shown_dialog = &shown;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, poll_milliseconds, watch_dialog);
    const HRESULT answer = dialog->Show(nullptr);
    if (timer)
        ::KillTimer(nullptr, timer);
    shown_dialog = nullptr;

    if (answer == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::optional<std::string>();
    if (FAILED(answer))
        return failure("be shown", answer);
    ComPtr<IShellItem> item;
    if (HRESULT result = dialog->GetResult(item.put()); FAILED(result))
        return failure("give its answer", result);
    TaskMemory path;
    if (HRESULT result = item->GetDisplayName(SIGDN_FILESYSPATH, &path.text); FAILED(result))
        return failure("give the chosen path", result);
    return std::optional<std::string>(win32::utf8(path.text));
}

}  // namespace

FileDialogPicker::FileDialogPicker() : m_shared(std::make_shared<Shared>()) {}

FileDialogPicker::~FileDialogPicker()
{
    m_shared->picker_gone = true;
    m_shared->close_requested = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool FileDialogPicker::open() const { return m_shared->open; }

void FileDialogPicker::cancel()
{
    if (m_shared->open)
        m_shared->close_requested = true;
}

void FileDialogPicker::pick(const PickerRequest& request, Done done)
{
    if (m_shared->open) {
        m_shared->front_requested = true;
        done(std::optional<std::string>());
        return;
    }
    // The thread of the last dialog has posted its answer and is ending, or has ended.
    if (m_thread.joinable())
        m_thread.join();
    FileDialogSetup setup = file_dialog_setup(request, [](const std::string& path) {
        const std::filesystem::path native = path_from_utf8(path);
        if (!is_absolute_path(native))
            return DefaultPathKind::unusable;
        std::error_code ignored;
        return std::filesystem::is_directory(native, ignored) ? DefaultPathKind::folder : DefaultPathKind::not_folder;
    });
    m_shared->open = true;
    m_shared->close_requested = false;
    m_shared->front_requested = false;
    try {
        m_thread = std::thread([shared = m_shared, setup = std::move(setup), done]() mutable {
            Result<std::optional<std::string>> answer = Error{"the file dialog failed"};
            try {
                answer = show(setup, *shared);
            } catch (const std::exception& error) {
                answer = Error{std::string("the file dialog failed: ") + error.what()};
            } catch (...) {
            }
            if (!answer)
                log_warn(log_target, answer.error().message);
            try {
                main_loop::post([shared, done = std::move(done), answer = std::move(answer)]() mutable {
                    shared->open = false;
                    if (!shared->picker_gone)
                        done(std::move(answer));
                });
            } catch (...) {
            }
        });
    } catch (const std::system_error& error) {
        m_shared->open = false;
        done(Error{std::string("the file dialog could not start: ") + error.what()});
    }
}

}  // namespace pivoine::platform
