#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
        std::ifstream in(*path, std::ios::binary);
        if (!in)
            return Error{system_error("failed to open file at path: " + *path, errno)};
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return Json(std::move(text));
    });
    add_sync("fs", "readFile", [](const Json& args) -> Result<Json> {
        ArgReader reader("readFile", args);
        PIVOINE_ARG(path, scoped_path(reader, "path"));
        std::ifstream in(*path, std::ios::binary);
        if (!in)
            return Error{system_error("failed to open file at path: " + *path, errno)};
        Json bytes = Json::array();
        for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
            bytes.push_back(static_cast<unsigned char>(*it));
        return bytes;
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
