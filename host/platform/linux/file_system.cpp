// Files on Linux: POSIX descriptors, fsync, renameat2.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

namespace pivoine {

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::error_code FileDescriptor::sync_and_close()
{
    int fd = std::exchange(m_fd, -1);
    if (fd < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    if (::fsync(fd) != 0)
        error = {errno, std::system_category()};
    if (::close(fd) != 0 && !error)
        error = {errno, std::system_category()};
    return error;
}

std::error_code check_file_name(const std::filesystem::path& path)
{
    // Linux keeps any name but these; a '/' or a NUL cannot reach a component.
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::make_error_code(std::errc::invalid_argument);
    return {};
}

void close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

std::error_code write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::system_category()};
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<FileDescriptor> open_file(const std::filesystem::path& path, FileAccess access)
{
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (access) {
    case FileAccess::read: flags |= O_RDONLY; break;
    case FileAccess::write: flags |= O_WRONLY; break;
    case FileAccess::create_new: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    FileDescriptor file(::open(path.c_str(), flags, 0644));
    if (!file.valid())
        return Error{path.string() + ": " + system_error_text(errno)};
    return file;
}

StdioFile open_stdio_for_reading(const std::filesystem::path& path) { return StdioFile(std::fopen(path.c_str(), "rbe")); }

Result<std::size_t> read_some(int fd, std::span<char> buffer)
{
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return Error{system_error_text(errno)};
    }
}

std::error_code sync_file(const std::filesystem::path& file)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return {errno, std::system_category()};
    return fd.sync_and_close();
}

Result<std::filesystem::path> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix)
{
    std::string path = (folder / std::string(prefix)).string() + "XXXXXX" + std::string(suffix);
    FileDescriptor made(::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!made.valid())
        return Error{"cannot create a file in " + folder.string() + ": " + system_error_text(errno)};
    return std::filesystem::path(path);
}

Result<std::filesystem::path> create_unique_folder(const std::filesystem::path& folder, std::string_view prefix)
{
    // mkdtemp makes it with mode 0700.
    std::string path = (folder / std::string(prefix)).string() + "XXXXXX";
    if (!::mkdtemp(path.data()))
        return Error{system_error_text(errno)};
    return std::filesystem::path(path);
}

Result<FileDescriptor> open_private_for_append(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!file.valid())
        return Error{std::error_code(errno, std::system_category()).message()};
    // A file left readable by an earlier version is closed to others as well.
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0 &&
        ::fchmod(file.get(), 0600) != 0)
        return Error{std::error_code(errno, std::system_category()).message()};
    return file;
}

std::error_code make_folder_private(const std::filesystem::path& folder)
{
    if (::chmod(folder.c_str(), 0700) != 0)
        return {errno, std::system_category()};
    return {};
}

std::error_code sync_folder(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return {errno, std::system_category()};
    return fd.sync_and_close();
}

std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return {errno, std::system_category()};
    return {};
}

std::error_code rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    auto last_error = [] { return std::error_code(errno, std::system_category()); };
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return last_error();
    // A hard link is refused the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return last_error();
    // Take the name with an exclusive creation, then rename onto that empty file of our own
    // (a crash in between leaves it empty, never half a file).
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return last_error();
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    auto error = last_error();
    ::unlink(to.c_str());
    return error;
}

Result<std::filesystem::path> create_hidden_partial(const std::filesystem::path& folder, std::string_view name)
{
    std::string path = (folder / ("." + std::string(name) + std::string(partial_marker) + std::string(unique_suffix_length, 'X'))).string();
    FileDescriptor file(::mkostemp(path.data(), O_CLOEXEC));
    if (!file.valid())
        return Error{"cannot create a file in " + folder.string() + ": " + system_error_text(errno)};
    // The finished file gets the usual mode of a new file, not mkstemp's private one.
    ::fchmod(file.get(), 0644);
    return std::filesystem::path(path);
}

namespace {

std::string failure(const std::string& what, int error) { return what + ": " + system_error_text(error); }

bool write_whole(int fd, const char* data, std::size_t size) { return !write_all(fd, std::string_view(data, size)); }

}  // namespace

Status write_file_atomically(const std::string& path, std::string_view contents)
{
    const std::filesystem::path target(path);
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + std::string(atomic_write_marker) +
                                                     std::string(unique_suffix_length, 'X')))
                                .string();
    // mkostemp creates with O_EXCL: never an existing file, never through a link.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Error{failure("failed to create " + path, errno)};
    if (!write_whole(fd, contents.data(), contents.size())) {
        int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return Error{failure("failed to write " + path, error)};
    }
    // Keep the mode an existing file had; a new file gets the usual 0644.
    struct stat info {};
    fchmod(fd, ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return Error{failure("failed to write " + path, error)};
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return Error{failure("failed to write " + path, error)};
    }
    // The rename is only lasting once the folder is: until then a power cut may bring the
    // previous content back after the write was acknowledged.
    if (auto error = sync_folder(std::filesystem::path(path).parent_path()))
        return Error{"failed to write " + path + ": " + system_error_text(error)};
    return ok_status();
}

std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return error;
}

std::error_code copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to, unsigned mode)
{
    auto last_error = [] { return std::error_code(errno, std::system_category()); };
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return last_error();
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (out < 0) {
        auto error = last_error();
        ::close(in);
        return error;
    }
    std::error_code error;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !write_whole(out, buffer.data(), static_cast<std::size_t>(got)))) {
            error = last_error();
            break;
        }
        if (got == 0)
            break;
    }
    ::close(in);
    if (!error && ::fsync(out) != 0)
        error = last_error();
    // Closing reports the last write errors that the kernel kept back.
    if (::close(out) != 0 && !error)
        error = last_error();
    return error;
}

}  // namespace pivoine
