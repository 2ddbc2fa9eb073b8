#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/arg_reader.h"
#include "core/base64.h"
#include "core/logger.h"
#include "core/utf8.h"
#include "platform/file_system.h"
#include "services/host_services.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

// A path of the pages: its UTF-8 text, for messages, and the system's path made from it.
struct ScopedPath {
    std::string text;
    fs::path path;
};

// The file scope is any absolute path; a relative one could name anything depending on the
// working folder, so it is outside the scope. "Absolute" as the system reads the path: on
// Windows "C:\x" and "\\server\share\x" are, "\x" and "C:x" (the current drive's or
// folder's) are not.
Result<ScopedPath> scoped_path(const ArgReader& reader, std::string_view key)
{
    auto text = reader.string(key);
    if (!text)
        return std::move(text).error();
    if (text->empty() || text->find('\0') != std::string::npos)
        return Error{"path not allowed on the configured scope: " + *text};
    fs::path path = path_from_utf8(*text);
    if (!is_absolute_path(path))
        return Error{"path not allowed on the configured scope: " + *text};
    return ScopedPath{std::move(*text), std::move(path)};
}

std::string failure(const std::string& what, const std::error_code& error) { return what + ": " + system_error_text(error); }

// What one read may answer. The largest file the pages read is a former version's data.json,
// a few MiB for a whole school; the answer is held several times over on its way to the page
// (the text, its JSON form, the page's string), so a larger file is refused, not read.
constexpr std::uintmax_t max_read_answer = std::uintmax_t(64) << 20;

// The whole file, read through the platform layer (UTF-16 names on Windows), refused when it
// holds more than `cap` bytes. The size is measured first, and the read stops past the cap all
// the same: a file that grows meanwhile, or a device without a size, never makes it hold more.
Result<std::string> read_whole(const ScopedPath& file, std::uintmax_t cap)
{
    auto in = open_file(file.path, FileAccess::read);
    if (!in)
        return Error{"failed to open file at path: " + in.error().message};
    auto too_large = [&] {
        return Error{"failed to read file at path: " + file.text + ": the file is larger than " +
                     std::to_string(cap >> 20) + " MiB"};
    };
    std::error_code no_size;
    const std::uintmax_t size = fs::file_size(file.path, no_size);
    if (!no_size && size > cap)
        return too_large();
    std::string contents;
    contents.reserve(no_size ? 0 : static_cast<std::size_t>(size));
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        auto got = read_some(in->get(), buffer);
        if (!got)
            return Error{"failed to read file at path: " + file.text + ": " + got.error().message};
        if (*got == 0)
            return contents;
        if (contents.size() + *got > cap)
            return too_large();
        contents.append(buffer.data(), *got);
    }
}

#define PIVOINE_ARG(var, expr)               \
    auto var = (expr);                       \
    if (!var)                                \
        return std::move(var).error();

}  // namespace

void HostServices::add_file_services()
{
    add_sync("fs", "readTextFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("readTextFile", args);
        PIVOINE_ARG(file, scoped_path(reader, "path"));
        PIVOINE_ARG(text, read_whole(*file, max_read_answer));
        // Text is UTF-8, whatever the system's code page: a byte-order mark that an editor
        // of Windows put first is not part of it, and other encodings are refused rather than
        // handed to the pages as text they would misread.
        std::string_view view(*text);
        if (view.starts_with("\xEF\xBB\xBF"))
            view.remove_prefix(3);
        if (!is_valid_utf8(view))
            return Error{"the file is not UTF-8 text: " + file->text};
        return Json(std::string(view));
    });
    add_sync("fs", "readFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("readFile", args);
        PIVOINE_ARG(file, scoped_path(reader, "path"));
        // Bytes travel as one base64 text: a JSON array would hold one value, and send one
        // number, per byte.
        PIVOINE_ARG(contents, read_whole(*file, max_read_answer / 4 * 3));
        return Json(base64_of(*contents));
    });
    add_sync("fs", "writeFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("writeFile", args);
        PIVOINE_ARG(file, scoped_path(reader, "path"));
        PIVOINE_ARG(contents, reader.string("contents"));
        auto status = write_file_atomically(file->text, *contents);
        if (!status)
            return std::move(status).error();
        return Json(nullptr);
    });
    add_sync("fs", "createDir", [](const Json& args) -> Result<Json> {
        ArgReader reader("createDir", args);
        PIVOINE_ARG(folder, scoped_path(reader, "path"));
        PIVOINE_ARG(recursive, reader.optional_boolean("recursive"));
        // The name checked is the last one ("a/b/" names b), the root has none.
        const fs::path last = folder->path.has_filename() ? folder->path : folder->path.parent_path();
        std::error_code error = last.has_filename() ? check_file_name(last) : std::error_code();
        if (error) {
        } else if (recursive->value_or(false)) {
            fs::create_directories(folder->path, error);
        } else if (!fs::create_directory(folder->path, error) && !error) {
            error = std::make_error_code(std::errc::file_exists);
        }
        if (error)
            return Error{failure("failed to create directory " + folder->text, error)};
        return Json(nullptr);
    });
    add_sync("fs", "renameFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("renameFile", args);
        PIVOINE_ARG(from, scoped_path(reader, "oldPath"));
        PIVOINE_ARG(to, scoped_path(reader, "newPath"));
        if (auto error = rename_replacing(from->path, to->path))
            return Error{failure("failed to rename " + from->text + " to " + to->text, error)};
        // The new name, and the old one's going, last only once both folders are flushed: the
        // pages rename to publish or retire a file (a database built aside, data.json). The
        // rename is done all the same when a folder cannot be flushed (some shares refuse):
        // saying it failed would be untrue.
        std::vector<fs::path> folders{to->path.parent_path()};
        if (from->path.parent_path() != folders.front())
            folders.push_back(from->path.parent_path());
        for (const auto& folder : folders)
            if (auto error = sync_folder(folder))
                log_warn("files", "cannot flush " + utf8_of(folder) + ": " + system_error_text(error));
        return Json(nullptr);
    });
    add_sync("fs", "copyFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("copyFile", args);
        PIVOINE_ARG(from, scoped_path(reader, "source"));
        PIVOINE_ARG(to, scoped_path(reader, "destination"));
        std::error_code error = check_file_name(to->path);
        if (!error)
            error = copy_file_replacing(from->path, to->path);
        if (error)
            return Error{failure("failed to copy " + from->text + " to " + to->text, error)};
        return Json(nullptr);
    });
    add_sync("fs", "exists", [](const Json& args) -> Result<Json> {
        ArgReader reader("exists", args);
        PIVOINE_ARG(file, scoped_path(reader, "path"));
        std::error_code error;
        return Json(fs::exists(file->path, error));
    });
    add_sync("fs", "removeFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("removeFile", args);
        PIVOINE_ARG(file, scoped_path(reader, "path"));
        // A file or a link, never a folder (as unlink(2)).
        std::error_code error;
        const auto status = fs::symlink_status(file->path, error);
        if (!error && fs::is_directory(status))
            error = std::make_error_code(std::errc::is_a_directory);
        else if (!error && !fs::remove(file->path, error) && !error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        if (error)
            return Error{failure("failed to remove " + file->text, error)};
        return Json(nullptr);
    });
    add_sync("fs", "removeDir", [](const Json& args) -> Result<Json> {
        ArgReader reader("removeDir", args);
        PIVOINE_ARG(folder, scoped_path(reader, "path"));
        PIVOINE_ARG(recursive, reader.optional_boolean("recursive"));
        // A folder only, never a file (as rmdir(2)); its contents too when asked.
        std::error_code error;
        const auto status = fs::symlink_status(folder->path, error);
        if (!error && !fs::is_directory(status))
            error = std::make_error_code(fs::exists(status) ? std::errc::not_a_directory : std::errc::no_such_file_or_directory);
        else if (!error && recursive->value_or(false))
            fs::remove_all(folder->path, error);
        else if (!error)
            fs::remove(folder->path, error);
        if (error)
            return Error{failure("failed to remove " + folder->text, error)};
        return Json(nullptr);
    });
    add_sync("fs", "readDir", [](const Json& args) -> Result<Json> {
        ArgReader reader("readDir", args);
        PIVOINE_ARG(folder, scoped_path(reader, "path"));
        std::error_code error;
        Json entries = Json::array();
        for (fs::directory_iterator it(folder->path, error), end; !error && it != end; it.increment(error))
            entries.push_back({{"name", utf8_of(it->path().filename())}, {"isDirectory", it->is_directory()}});
        if (error)
            return Error{failure("failed to read directory " + folder->text, error)};
        return entries;
    });
}

}  // namespace pivoine
