#pragma once
// What the Windows files of the platform layer share: the system's errors as std::error_code
// and the UTF-16 text the system takes. Seen only inside host/platform/windows/.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace pivoine::platform::win32 {

// The system's error codes (GetLastError), with the system's text and their std::errc
// equivalents (a taken name compares equal to std::errc::file_exists).
const std::error_category& category();

inline std::error_code error(DWORD code) { return {static_cast<int>(code), category()}; }
inline std::error_code last_error() { return error(::GetLastError()); }

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// One argument of a command line as a program's start-up code (CommandLineToArgvW's rules)
// reads it back: quoted, with the backslashes before a quote doubled.
std::wstring quoted_argument(const std::wstring& argument);

// Whether `path` is a full path to a file (not a folder) that exists: a program to start.
inline bool is_program(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return path.is_absolute() && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The full path a program is registered under in the application paths ("App Paths"): the
// user's own registration first, then the machine's, in both of its registry views (an
// installer is not always of the system's width). Nothing unless it names an existing file.
std::optional<std::filesystem::path> registered_program(const wchar_t* program);

// An open handle, closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    void reset()
    {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }
    HANDLE get() const { return m_handle; }
    [[nodiscard]] HANDLE release() { return std::exchange(m_handle, nullptr); }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

}  // namespace pivoine::platform::win32
