// Files on Windows: UTF-16 names at the system's boundary, FlushFileBuffers, MoveFileExW with
// write-through. Names that Windows would quietly change (a trailing dot) or read as something
// else (a device such as CON, a stream after ':') are refused before anything is written.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cwctype>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace pivoine {

namespace win32 = platform::win32;

namespace {

std::error_code crt_error() { return {errno, std::generic_category()}; }

// True for a name that Windows takes for a device in any folder: CON, NUL, COM1, "LPT1.txt"...
bool is_device_name(std::wstring_view name)
{
    const auto dot = name.find(L'.');
    std::wstring stem(name.substr(0, dot));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (auto& c : stem)
        c = static_cast<wchar_t>(std::towupper(c));
    static constexpr std::array<std::wstring_view, 6> devices{L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (auto device : devices)
        if (stem == device)
            return true;
    // COM0-9 and LPT0-9, superscript digits included.
    if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")))
        return std::iswdigit(stem[3]) || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' || stem[3] == L'\u00B3';
    return false;
}

}  // namespace

namespace {

std::error_code check_name(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return std::make_error_code(std::errc::invalid_argument);
    for (wchar_t c : name)
        if (c < 32 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
            return std::make_error_code(std::errc::invalid_argument);
    if (name.back() == L'.' || name.back() == L' ' || is_device_name(name))
        return std::make_error_code(std::errc::invalid_argument);
    return {};
}

}  // namespace

std::error_code check_file_name(const std::filesystem::path& path) { return check_name(path.filename().native()); }

namespace {

// Six random letters or digits, for names that must not be guessed or taken twice.
std::string random_suffix()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, unique_suffix_length> random{};
    platform::random_bytes(random);
    std::string suffix;
    for (unsigned char byte : random)
        suffix.push_back(letters[byte % (sizeof(letters) - 1)]);
    return suffix;
}

// Tries `make` on `folder/{prefix}XXXXXX{suffix}` names until one was not taken; `make`
// answers the system's error (ERROR_FILE_EXISTS or ERROR_ALREADY_EXISTS for a taken name).
template <class Make>
std::error_code make_unique(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                            std::filesystem::path& made, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = folder / path_from_utf8(std::string(prefix) + random_suffix() + std::string(suffix));
        const DWORD failed = make(path);
        if (failed == ERROR_SUCCESS) {
            made = path;
            return {};
        }
        if (failed != ERROR_FILE_EXISTS && failed != ERROR_ALREADY_EXISTS)
            return win32::error(failed);
    }
    return std::make_error_code(std::errc::file_exists);
}

// Creates `folder/{prefix}XXXXXX{suffix}` for writing, never an existing file, and answers
// its path with the open handle.
std::error_code create_unique(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                              std::filesystem::path& made, win32::Handle& handle)
{
    return make_unique(folder, prefix, suffix, made, [&handle](const std::filesystem::path& path) -> DWORD {
        handle = win32::Handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        return handle.valid() ? ERROR_SUCCESS : ::GetLastError();
    });
}

std::string hidden_prefix(std::string_view name, std::string_view marker)
{
    return "." + std::string(name) + std::string(marker);
}

std::error_code write_handle(HANDLE file, std::string_view data)
{
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data.data(), chunk, &written, nullptr))
            return win32::last_error();
        data.remove_prefix(written);
    }
    return {};
}

std::string failure(const std::string& what, const std::error_code& error) { return what + ": " + system_error_text(error); }

// Replacing a file that another program holds open (an antivirus scan, the indexer, a viewer)
// fails for as long as it holds it: a few short tries get past the usual brief scans.
bool move_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD failed = ::GetLastError();
        if ((failed != ERROR_SHARING_VIOLATION && failed != ERROR_ACCESS_DENIED) || attempt == 4) {
            ::SetLastError(failed);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::_close(m_fd);
}

std::error_code FileDescriptor::sync_and_close()
{
    int fd = std::exchange(m_fd, -1);
    if (fd < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    // _commit is FlushFileBuffers on the descriptor's handle.
    if (::_commit(fd) != 0)
        error = crt_error();
    if (::_close(fd) != 0 && !error)
        error = crt_error();
    return error;
}

void close_file(int fd)
{
    if (fd >= 0)
        ::_close(fd);
}

std::error_code write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
        const int written = ::_write(fd, text.data(), chunk);
        if (written < 0)
            return crt_error();
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<FileDescriptor> open_file(const std::filesystem::path& path, FileAccess access)
{
    auto failed = [&path](const std::error_code& error) { return Error{utf8_of(path) + ": " + system_error_text(error)}; };
    if (access == FileAccess::create_new)
        if (auto refused = check_file_name(path))
            return failed(refused);
    // Opened as itself when it is a link (a reparse point), and then refused; others may read,
    // write, rename or delete it meanwhile, as they could on Linux.
    win32::Handle file(::CreateFileW(path.c_str(), access == FileAccess::read ? GENERIC_READ : GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     access == FileAccess::create_new ? CREATE_NEW : OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return failed(win32::last_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return failed(win32::last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return failed(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()),
                                     (access == FileAccess::read ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (fd < 0)
        return failed(crt_error());
    // The descriptor owns the handle now.
    (void)file.release();
    return FileDescriptor(fd);
}

StdioFile open_stdio_for_reading(const std::filesystem::path& path) { return StdioFile(::_wfopen(path.c_str(), L"rbN")); }

Result<std::size_t> read_some(int fd, std::span<char> buffer)
{
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), 1u << 30));
    const int got = ::_read(fd, buffer.data(), chunk);
    if (got < 0)
        return Error{system_error_text(crt_error())};
    return static_cast<std::size_t>(got);
}

std::error_code sync_file(const std::filesystem::path& file)
{
    // FlushFileBuffers wants a handle that may write; the file is left as it is.
    win32::Handle handle(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid() || !::FlushFileBuffers(handle.get()))
        return win32::last_error();
    return {};
}

Result<std::filesystem::path> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix)
{
    std::filesystem::path made;
    win32::Handle handle(nullptr);
    if (auto failed = create_unique(folder, prefix, suffix, made, handle))
        return Error{"cannot create a file in " + utf8_of(folder) + ": " + system_error_text(failed)};
    return made;
}

Result<std::filesystem::path> create_unique_folder(const std::filesystem::path& folder, std::string_view prefix)
{
    // A new folder takes the access rules of its parent: the data folder is the user's own.
    std::filesystem::path made;
    if (auto failed = make_unique(folder, prefix, "", made, [](const std::filesystem::path& path) -> DWORD {
            return ::CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : ::GetLastError();
        }))
        return Error{system_error_text(failed)};
    return made;
}

Result<FileDescriptor> open_private_for_append(const std::filesystem::path& path)
{
    // The user's profile, where the program's files live, is closed to other users already.
    FileDescriptor file(::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                                 _S_IREAD | _S_IWRITE));
    if (!file.valid())
        return Error{crt_error().message()};
    return file;
}

std::error_code make_folder_private(const std::filesystem::path& folder)
{
    // Folders inherit the access rules of the profile they are made in; only a missing folder
    // is an error here.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return win32::last_error();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return win32::error(ERROR_DIRECTORY);
    return {};
}

std::error_code sync_folder(const std::filesystem::path& folder)
{
    // NTFS journals a folder's entries itself and every rename of ours is written through
    // (MOVEFILE_WRITE_THROUGH): there is nothing to flush, only a folder that must exist.
    return make_folder_private(folder);
}

std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (auto refused = check_file_name(to))
        return refused;
    if (!move_replacing(from, to))
        return win32::last_error();
    return {};
}

std::error_code rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (auto refused = check_file_name(to))
        return refused;
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails with ERROR_ALREADY_EXISTS, files and
    // folders alike, atomically on the volume.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return {};
    return win32::last_error();
}

Result<std::filesystem::path> create_hidden_partial(const std::filesystem::path& folder, std::string_view name)
{
    // The name alone: joined to the folder first, "a:b" would be read as a drive and a file.
    if (auto refused = check_name(path_from_utf8(name).native()))
        return Error{"cannot create a file in " + utf8_of(folder) + ": " + system_error_text(refused)};
    std::filesystem::path made;
    win32::Handle handle(nullptr);
    if (auto failed = create_unique(folder, hidden_prefix(name, partial_marker), "", made, handle))
        return Error{"cannot create a file in " + utf8_of(folder) + ": " + system_error_text(failed)};
    return made;
}

Status write_file_atomically(const std::string& path, std::string_view contents)
{
    const std::filesystem::path target = path_from_utf8(path);
    if (auto refused = check_file_name(target))
        return Error{failure("failed to write " + path, refused)};
    std::filesystem::path temporary;
    {
        win32::Handle file(nullptr);
        if (auto failed = create_unique(target.parent_path(), hidden_prefix(utf8_of(target.filename()), atomic_write_marker),
                                        "", temporary, file))
            return Error{failure("failed to create " + path, failed)};
        std::error_code failed = write_handle(file.get(), contents);
        if (!failed && !::FlushFileBuffers(file.get()))
            failed = win32::last_error();
        if (failed) {
            file.reset();
            ::DeleteFileW(temporary.c_str());
            return Error{failure("failed to write " + path, failed)};
        }
    }
    if (!move_replacing(temporary, target)) {
        const auto failed = win32::last_error();
        ::DeleteFileW(temporary.c_str());
        return Error{failure("failed to write " + path, failed)};
    }
    return ok_status();
}

std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (auto refused = check_file_name(to))
        return refused;
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE))
        return win32::last_error();
    return {};
}

std::error_code copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to, unsigned)
{
    if (auto refused = check_file_name(to))
        return refused;
    // Links are not followed: a link is opened as itself, and refused.
    win32::Handle in(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                   nullptr));
    if (!in.valid())
        return win32::last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info))
        return win32::last_error();
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    const DWORD existing = ::GetFileAttributesW(to.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    win32::Handle out(::CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid())
        return win32::last_error();
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return win32::last_error();
        if (got == 0)
            break;
        if (auto failed = write_handle(out.get(), std::string_view(buffer.data(), got)))
            return failed;
    }
    if (!::FlushFileBuffers(out.get()))
        return win32::last_error();
    return {};
}

}  // namespace pivoine
