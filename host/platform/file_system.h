#pragma once
// Files and folders as the commands, the log and the SQL store use them: the same promises on
// every system (a write is whole or absent, a rename never replaces what it should not), kept
// by each system's own calls. Paths are UTF-8 inside the program.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/result.h"

namespace pivoine {

// The names of unfinished files: ".{name}.part-XXXXXX" and ".{name}.pivoine-write-XXXXXX".
inline constexpr std::string_view partial_marker = ".part-";
inline constexpr std::string_view atomic_write_marker = ".pivoine-write-";
inline constexpr std::size_t unique_suffix_length = 6;

// A path from UTF-8 text and back: never through the system's narrow code page (Windows).
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);
// With '/' between components on every system, as archives and addresses write paths.
std::string generic_utf8_of(const std::filesystem::path& path);

// True for a path the system reads without a current folder or drive: "/x" on Linux; on Windows
// "C:\x", a share "\\server\share\x" and the long forms "\\?\…" (which this standard library
// does not take for absolute), not "\x" nor "C:x".
bool is_absolute_path(const std::filesystem::path& path);

// The system's text for an error, as the pages show it: "{message} (os error {code})".
std::string system_error_text(const std::error_code& error);
std::string system_error_text(int error_number);

// True when `inner` names `folder` itself or something below it, component by component
// (so "/data/ab" is not inside "/data/a"). Both paths should be in one normal form.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& folder);

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    bool valid() const { return m_fd >= 0; }
    // Flushes to the disk and closes, reporting the write errors the kernel kept back.
    std::error_code sync_and_close();

private:
    int m_fd;
};

// Closes a descriptor that was released from a FileDescriptor.
void close_file(int fd);

// Writes all of `text` to `fd`, going on after interruptions and short writes.
std::error_code write_all(int fd, std::string_view text);

// How open_file opens a file. None follows a link at the last component of the path, and
// the descriptor never passes to a program the process starts.
enum class FileAccess {
    read,        // an existing file
    write,       // an existing file, kept as it is (not truncated)
    create_new,  // a new file, refused when the name is taken (by a link too)
};

// Opens `path` as `access` says, or fails with "{path}: {the system's text}".
Result<FileDescriptor> open_file(const std::filesystem::path& path, FileAccess access);

// Reads up to `buffer.size()` bytes, going on after interruptions; 0 at the end of the file.
// Fails with the system's text.
Result<std::size_t> read_some(int fd, std::span<char> buffer);

// The whole of a file of `size` bytes (a size the caller measured and capped): a file that
// turns out shorter is an error. Fails with the system's text.
Result<std::string> read_small_file(const std::filesystem::path& file, std::uintmax_t size);

// Flushes to the disk a file that was written through another descriptor (a database that
// its engine wrote).
std::error_code sync_file(const std::filesystem::path& file);

// Makes a new, empty file "{prefix}XXXXXX{suffix}" in `folder` (six random letters or digits,
// never an existing name) and answers its path.
Result<std::filesystem::path> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix);

// Makes a new folder "{prefix}XXXXXX" in `folder`, closed to other users, and answers its path.
Result<std::filesystem::path> create_unique_folder(const std::filesystem::path& folder, std::string_view prefix);

// A file open through C's stdio, for libraries that read a FILE*.
struct StdioCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioCloser>;

// Opens an existing file for reading through stdio (by its UTF-16 name on Windows), never
// inherited by a child process; empty, with errno set, when it cannot be opened.
StdioFile open_stdio_for_reading(const std::filesystem::path& path);

// Opens `path` for appending, created when missing, readable by its owner only.
Result<FileDescriptor> open_private_for_append(const std::filesystem::path& path);

// Closes `folder` (existing) to other users.
std::error_code make_folder_private(const std::filesystem::path& folder);

// Refuses the last component of `path` when the system would not keep it as given: on Windows a
// device (CON, LPT1.txt), a trailing dot or space, a character such as ':' that names a stream.
// The Windows file operations check the names they create with it.
std::error_code check_file_name(const std::filesystem::path& path);

// Makes a folder's entries (a rename into it, a new file) survive a power cut.
std::error_code sync_folder(const std::filesystem::path& folder);

// Renames `from` to `to` on one volume, replacing the file `to` names when there is one
// (cross_device_link from one volume to another). On Windows a file that another program holds
// open cannot be replaced: a few short tries get past a passing scan, then it fails.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` unless `to` exists (a link included, never followed): then answers
// file_exists and changes nothing. Volumes without such a rename (network shares, FAT) are
// served by a hard link, or by taking the name with an exclusive creation first (files only).
std::error_code rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A file written under a hidden name beside its final one, ".{name}.part-XXXXXX", and only
// then renamed: an interrupted write never leaves half a file under the final name. Creates
// the empty file (unique, mode 0644) and answers its path.
Result<std::filesystem::path> create_hidden_partial(const std::filesystem::path& folder, std::string_view name);

// A file name the pages may ask for in a folder the teacher chose: one component ending with
// `extension`, with none of the characters that file systems (USB keys and shares included)
// refuse, not hidden, and short enough to leave room for a number.
Status check_export_file_name(std::string_view name, std::string_view extension);

// Renames the flushed `partial` file to `name` in `folder` (a name check_export_file_name
// accepts), or, when that name is taken, to "{stem} (2){extension}", "{stem} (3){extension}"…
// An existing file (or a link of that name) is never replaced nor followed. Answers the
// file's final path.
Result<std::filesystem::path> publish_numbered(const std::filesystem::path& partial,
                                               const std::filesystem::path& folder, std::string_view name,
                                               std::string_view extension);

// Removes from `folder` the hidden partial files of names ending with `extension` (regular
// files only, never through a link) last written more than `age` ago: a crash or a power cut
// leaves one behind; fresher ones may be a write still going on. Answers how many went.
int discard_stale_partials(const std::filesystem::path& folder, std::string_view extension, std::chrono::seconds age);

// Replaces a file atomically: a temporary file in the same folder, flushed, then renamed,
// so a crash never leaves half a file. The temporary file is hidden and made exclusively
// (".{name}.pivoine-write-XXXXXX"), so that nothing that lists the folder's visible files (a
// backup) takes it for one of ours. Error texts read "failed to write {path}: ...".
Status write_file_atomically(const std::string& path, std::string_view contents);

// True for the name of a temporary file write_file_atomically makes.
bool is_atomic_write_partial(std::string_view name);

// Removes from `folder` the regular files (never through a link) whose name `matches` and
// that were last written more than `age` ago: what a crash or a kill in the middle of a
// write left behind. Fresher ones may be a write still going on. A folder that cannot be
// read, or fails midway, ends the sweep. Answers how many went.
int discard_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& matches,
                        std::chrono::seconds age);

// Copies `from` (a link followed, as the file a teacher picked may be one) over `to`, replacing
// the file `to` names when there is one. (GCC's std::filesystem::copy_file cannot replace a file
// on Windows: it takes any two files of one drive for the same file.)
std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies one regular file (links are not followed) and flushes the copy to the disk before
// answering, so that a rename of the copy that follows survives a power cut.
std::error_code copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to,
                                  unsigned mode = 0644);

}  // namespace pivoine
