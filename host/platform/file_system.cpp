// The file helpers that read the same on every system; the ones that touch the system are in
// linux/file_system.cpp and windows/file_system.cpp.
#include "platform/file_system.h"

#include <algorithm>
#include <iterator>

namespace pivoine {

std::string system_error_text(const std::error_code& error)
{
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string system_error_text(int error_number) { return system_error_text(std::error_code(error_number, std::system_category())); }

std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string generic_utf8_of(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

bool is_absolute_path(const std::filesystem::path& path)
{
    if (path.is_absolute())
        return true;
#ifdef _WIN32
    // Two separators and a name: a share, or "\\?\" and "\\.\" before a drive or a share.
    const std::wstring& text = path.native();
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return text.size() > 2 && separator(text[0]) && separator(text[1]) && !separator(text[2]);
#else
    return false;
#endif
}

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& folder)
{
    auto folder_end = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end()).first;
    // A trailing separator shows up as one empty last component of `folder`.
    return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

Result<std::string> read_small_file(const std::filesystem::path& file, std::uintmax_t size)
{
    std::string text(size, '\0');
    auto in = open_file(file, FileAccess::read);
    if (!in)
        return std::move(in).error();
    for (std::size_t got = 0; got < text.size();) {
        auto n = read_some(in->get(), std::span(text).subspan(got));
        if (!n)
            return std::move(n).error();
        if (*n == 0)
            return Error{"the file ended before its " + std::to_string(size) + " bytes"};
        got += *n;
    }
    return text;
}

int discard_stale_partials(const std::filesystem::path& folder, std::string_view extension, std::chrono::seconds age)
{
    const std::string marker = std::string(extension) + std::string(partial_marker);
    return discard_stale_files(folder, [&marker](std::string_view name) {
        const auto at = name.rfind(marker);
        return name.size() >= 2 && name.front() == '.' && at != std::string_view::npos && at != 0 &&
               name.size() == at + marker.size() + unique_suffix_length;
    }, age);
}

bool is_atomic_write_partial(std::string_view name)
{
    const auto at = name.rfind(atomic_write_marker);
    return name.size() > 1 && name.front() == '.' && at != std::string_view::npos && at > 1 &&
           name.size() == at + atomic_write_marker.size() + unique_suffix_length;
}

int discard_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& matches,
                        std::chrono::seconds age)
{
    const auto now = std::filesystem::file_time_type::clock::now();
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    int discarded = 0;
    // Stepped with an error code: a folder that fails midway (a USB key pulled out) ends the
    // sweep, it does not throw.
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        const auto& entry = *entries;
        if (!matches(utf8_of(entry.path().filename())))
            continue;
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored))
            continue;
        const auto written = entry.last_write_time(ignored);
        if (ignored || now - written < age)
            continue;
        if (std::filesystem::remove(entry.path(), ignored) && !ignored)
            ++discarded;
    }
    return discarded;
}

namespace {

// NAME_MAX is 255 bytes on the usual file systems (NTFS counts 255 UTF-16 units); keep room
// for " (999)".
constexpr std::size_t max_export_name_bytes = 240;
constexpr int max_numbered = 999;

bool refused_in_name(unsigned char c)
{
    // Control characters, the separator, and what FAT/NTFS volumes (USB keys, shares) refuse.
    return c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string numbered_name(std::string_view name, std::string_view extension, int number)
{
    if (number == 1)
        return std::string(name);
    std::string stem(name.substr(0, name.size() - extension.size()));
    return stem + " (" + std::to_string(number) + ")" + std::string(extension);
}

}  // namespace

Status check_export_file_name(std::string_view name, std::string_view extension)
{
    if (name.size() <= extension.size() || !name.ends_with(extension))
        return Error{"the file name must end with " + std::string(extension) + ": " + std::string(name)};
    if (name.size() > max_export_name_bytes)
        return Error{"the file name is too long: " + std::string(name)};
    for (unsigned char c : name)
        if (refused_in_name(c))
            return Error{"the file name holds a character that file systems refuse: " + std::string(name)};
    // A leading dot hides the file; with no separator "." and ".." cannot arise past this.
    if (name.front() == '.' || name.front() == ' ')
        return Error{"the file name must not start with a dot or a blank: " + std::string(name)};
    return ok_status();
}

Result<std::filesystem::path> publish_numbered(const std::filesystem::path& partial,
                                               const std::filesystem::path& folder, std::string_view name,
                                               std::string_view extension)
{
    PIVOINE_TRY(check_export_file_name(name, extension));
    for (int number = 1; number <= max_numbered; ++number) {
        auto path = folder / path_from_utf8(numbered_name(name, extension, number));
        // The name was checked to be one component; this says so once more, where it matters.
        if (path.parent_path() != folder || !lies_within(path, folder))
            return Error{"the file would leave the folder: " + std::string(name)};
        auto error = rename_without_replacing(partial, path);
        if (error == std::errc::file_exists)
            continue;
        if (error)
            return Error{"cannot name " + utf8_of(path) + ": " + system_error_text(error)};
        return path;
    }
    return Error{"too many files named " + std::string(name) + " in " + utf8_of(folder)};
}

}  // namespace pivoine
