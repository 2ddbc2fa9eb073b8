/*
 * Turns system error codes into text, compares paths by component and flushes a folder to disk.
 */
#include "file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace pivoine {

std::string system_error_text(const std::error_code& error)
{
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string system_error_text(int error_number) { return system_error_text(std::error_code(error_number, std::system_category())); }

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& folder)
{
    // Finds the first component of `folder` that `inner` does not match. For folder "/data/a" and
    // inner "/data/ab" that is "a", not the end, so the answer is false.
    auto folder_end = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end()).first;
    // A trailing separator shows up as one empty last component of `folder`.
    return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

std::error_code sync_folder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::system_category()};
    std::error_code error;
    if (::fsync(fd) != 0)
        error = {errno, std::system_category()};
    // Closed even when the flush failed; the flush's error is then the one kept.
    if (::close(fd) != 0 && !error)
        error = {errno, std::system_category()};
    return error;
}

}  // namespace pivoine
