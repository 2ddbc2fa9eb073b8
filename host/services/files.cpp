#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/arg_reader.h"
#include "platform/file_system.h"
#include "core/logger.h"
#include "services/host_services.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

// The file scope is any absolute path; a relative one could name anything depending on the
// working folder, so it is outside the scope.
Result<std::string> scoped_path(const ArgReader& reader, std::string_view key)
{
    auto path = reader.string(key);
    if (!path)
        return path;
    if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
        return Error{"path not allowed on the configured scope: " + *path};
    return path;
}

std::string system_error(const std::string& what, int error)
{
    return what + ": " + system_error_text(error);
}

// What one read may answer. The largest file the pages read is a former version's data.json,
// a few MiB for a whole school; the answer is held several times over on its way to the page
// (the text, its JSON form, the page's string), so a larger file is refused, not read.
constexpr std::uintmax_t max_read_answer = std::uintmax_t(64) << 20;

// The whole of the file at `path`, refused when it holds more than `cap` bytes. The size is
// measured first, and the read stops past the cap all the same: a file that grows meanwhile,
// or a device without a size, never makes it hold more.
Result<std::string> read_capped(const std::string& path, std::uintmax_t cap)
{
    const fs::path file = path_from_utf8(path);
    StdioFile in = open_stdio_for_reading(file);
    if (!in)
        return Error{system_error("failed to open file at path: " + path, errno)};
    auto too_large = [&] {
        return Error{"failed to read file at path: " + path + ": the file is larger than " +
                     std::to_string(cap >> 20) + " MiB"};
    };
    std::error_code no_size;
    const std::uintmax_t size = fs::file_size(file, no_size);
    if (!no_size && size > cap)
        return too_large();
    std::string bytes;
    bytes.reserve(no_size ? 0 : static_cast<std::size_t>(size));
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
        if (bytes.size() + got > cap)
            return too_large();
        bytes.append(chunk.data(), got);
        if (got < chunk.size())
            break;
    }
    if (std::ferror(in.get()))
        return Error{"failed to read file at path: " + path};
    return bytes;
}

std::string base64_of(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(digits[(group >> 18) & 63]);
        text.push_back(digits[(group >> 12) & 63]);
        text.push_back(left > 1 ? digits[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? digits[group & 63] : '=');
    }
    return text;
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
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        PIVOINE_ARG(text, read_capped(*path, max_read_answer));
        return Json(std::move(*text));
    });
    // Bytes travel as one base64 text: a JSON array would hold one value, and send one
    // number, per byte.
    add_sync("fs", "readFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("readFile", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        PIVOINE_ARG(bytes, read_capped(*path, max_read_answer / 4 * 3));
        return Json(base64_of(*bytes));
    });
    add_sync("fs", "writeFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("writeFile", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        PIVOINE_ARG(contents, reader.string("contents"));
        auto status = write_file_atomically(*path, *contents);
        if (!status)
            return std::move(status).error();
        return Json(nullptr);
    });
    add_sync("fs", "createDir", [](const Json& args) -> Result<Json> {
        ArgReader reader("createDir", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        PIVOINE_ARG(recursive, reader.optional_boolean("recursive"));
        std::error_code error;
        if (recursive->value_or(false))
            fs::create_directories(*path, error);
        else if (!fs::create_directory(*path, error) && !error)
            return Error{"failed to create directory " + *path + ": File exists (os error 17)"};
        if (error)
            return Error{"failed to create directory " + *path + ": " + error.message()};
        return Json(nullptr);
    });
    add_sync("fs", "renameFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("renameFile", args);
        PIVOINE_ARG(from, scoped_path(reader, "oldPath"));
        PIVOINE_ARG(to, scoped_path(reader, "newPath"));
        if (::rename(from->c_str(), to->c_str()) != 0)
            return Error{system_error("failed to rename " + *from + " to " + *to, errno)};
        // The new name, and the old one's going, last only once both folders are flushed: the
        // pages rename to publish or retire a file (a database built aside, data.json). The
        // rename is done all the same when a folder cannot be flushed (some shares refuse):
        // saying it failed would be untrue.
        std::vector<fs::path> folders{fs::path(*to).parent_path()};
        if (fs::path(*from).parent_path() != folders.front())
            folders.push_back(fs::path(*from).parent_path());
        for (const auto& folder : folders)
            if (auto error = sync_folder(folder))
                log_warn("files", "cannot flush " + folder.string() + ": " + system_error_text(error));
        return Json(nullptr);
    });
    add_sync("fs", "copyFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("copyFile", args);
        PIVOINE_ARG(from, scoped_path(reader, "source"));
        PIVOINE_ARG(to, scoped_path(reader, "destination"));
        std::error_code error;
        fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, error);
        if (error)
            return Error{"failed to copy " + *from + " to " + *to + ": " + error.message()};
        return Json(nullptr);
    });
    add_sync("fs", "exists", [](const Json& args) -> Result<Json> {
        ArgReader reader("exists", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        std::error_code error;
        return Json(fs::exists(*path, error));
    });
    add_sync("fs", "removeFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("removeFile", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        if (::unlink(path->c_str()) != 0)
            return Error{system_error("failed to remove " + *path, errno)};
        return Json(nullptr);
    });
    add_sync("fs", "removeDir", [](const Json& args) -> Result<Json> {
        ArgReader reader("removeDir", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        PIVOINE_ARG(recursive, reader.optional_boolean("recursive"));
        std::error_code error;
        if (recursive->value_or(false))
            fs::remove_all(*path, error);
        else if (::rmdir(path->c_str()) != 0)
            return Error{system_error("failed to remove " + *path, errno)};
        if (error)
            return Error{"failed to remove " + *path + ": " + error.message()};
        return Json(nullptr);
    });
    add_sync("fs", "readDir", [](const Json& args) -> Result<Json> {
        ArgReader reader("readDir", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        std::error_code error;
        Json entries = Json::array();
        for (fs::directory_iterator it(*path, error), end; !error && it != end; it.increment(error))
            entries.push_back({{"name", it->path().filename().string()}, {"isDirectory", it->is_directory()}});
        if (error)
            return Error{"failed to read directory " + *path + ": " + error.message()};
        return entries;
    });
}

}  // namespace pivoine
