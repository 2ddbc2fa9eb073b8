// The program's folders on Windows: known folders, asked of the shell by their identifier
// (never built from environment variables), and the program file as the loader knows it.
#include "core/app_config.h"
#include "platform/platform.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/win32.h"

namespace pivoine::platform {

Result<std::filesystem::path> win32::known_folder(REFKNOWNFOLDERID id, const char* what)
{
    PWSTR text = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
    if (FAILED(result) || !text) {
        ::CoTaskMemFree(text);
        return Error{std::string("cannot find the ") + what + " folder: " +
                     win32::error(static_cast<DWORD>(HRESULT_CODE(result))).message()};
    }
    std::filesystem::path folder(text);
    ::CoTaskMemFree(text);
    return folder;
}

using win32::known_folder;

std::string_view name() { return "win32"; }

std::filesystem::path user_config_home()
{
    // The roaming application data: it follows the teacher to another machine of a school network.
    auto folder = known_folder(FOLDERID_RoamingAppData, "application data");
    return folder ? *folder : std::filesystem::path();
}

std::filesystem::path app_config_dir() { return user_config_home() / std::string(app_config::bundle_identifier); }

Result<std::filesystem::path> private_temp_dir()
{
    // The local application data lies in the user's profile, which only the user may read:
    // nothing to protect by hand, unlike a shared temporary folder.
    auto base = known_folder(FOLDERID_LocalAppData, "local application data");
    if (!base)
        return std::move(base).error();
    std::filesystem::path folder = *base / std::string(app_config::bundle_identifier) / "tmp";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error{"cannot create the temporary folder " + win32::utf8(folder.native()) + ": " + error.message()};
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Error{"the temporary folder " + win32::utf8(folder.native()) + " is not a folder of this user"};
    return folder;
}

Result<std::filesystem::path> program_file()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return Error{"cannot find the program file: " + win32::last_error().message()};
        // A name that filled the buffer may have been cut: ask again with room for a long path.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768)
            return Error{"cannot find the program file: its name is too long"};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace pivoine::platform
