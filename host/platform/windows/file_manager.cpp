// Showing a file: the Explorer opens its folder with the file selected; when the shell cannot,
// the folder is opened with its default handler. When neither could, the system's text says why.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/logger.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace pivoine::platform {

namespace {

constexpr std::string_view log_target = "show_in_folder";

struct ItemList {
    PIDLIST_ABSOLUTE items = nullptr;
    ~ItemList() { ::ILFree(items); }
};

// The shell's objects need COM on the calling thread; a thread that has it already in another
// mode may still use them.
struct ComOnThisThread {
    HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComOnThisThread()
    {
        if (SUCCEEDED(result))
            ::CoUninitialize();
    }
};

}  // namespace

Status show_in_file_manager(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path_from_utf8(path), ignored);
    if (full.empty())
        full = path_from_utf8(path);
    full.make_preferred();

    ComOnThisThread com;
    ItemList list;
    HRESULT result = ::SHParseDisplayName(full.c_str(), nullptr, &list.items, 0, nullptr);
    if (SUCCEEDED(result))
        result = ::SHOpenFolderAndSelectItems(list.items, 0, nullptr, 0);
    if (SUCCEEDED(result))
        return ok_status();
    const std::string reason = win32::error(static_cast<DWORD>(HRESULT_CODE(result))).message();

    const std::filesystem::path folder = full.has_parent_path() ? full.parent_path() : full;
    const auto answer = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (answer > 32)
        return ok_status();
    const std::string cause = win32::error(static_cast<DWORD>(answer)).message();
    log_warn(log_target, "the Explorer could not show the file: " + reason + "; " + cause);
    return Error{cause};
}

}  // namespace pivoine::platform
