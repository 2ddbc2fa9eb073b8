/*
 * Resolves paths against a base directory code and registers the path operations that pages call.
 * Text arrives and leaves as UTF-8 and is handled as fs::path in between. Joining, normalizing and
 * splitting work on the text alone, so the path need not exist and symbolic links are not
 * followed.
 */
#include <filesystem>

#include "core/arg_reader.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "services/host_services.h"

namespace pivoine {

namespace fs = std::filesystem;

Result<std::string> HostServices::resolve_path(std::string_view path, std::int64_t base_directory)
{
    constexpr std::int64_t app_config = 21;
    constexpr std::int64_t resource = 17;
    if (base_directory == app_config)
        return utf8_of(platform::app_config_dir() / path_from_utf8(path));
    if (base_directory != resource)
        return Error{"unknown base directory " + std::to_string(base_directory)};

    // Resources are rebuilt component by component so that nothing can climb out of the
    // program's folder: ".." becomes "_up_", a root (with its drive or share on Windows)
    // "_root_", "." is dropped.
    fs::path result = platform::resource_dir();
    const fs::path relative = path_from_utf8(path);
    // relative_path() below leaves the root out, so it has to be recorded here. On Linux
    // "/data/a.txt" becomes "_root_/data/a.txt" under the resource folder, and "../x/./y" becomes
    // "_up_/x/y".
    if (relative.has_root_name() || relative.has_root_directory())
        result /= "_root_";
    for (const auto& component : relative.relative_path()) {
        const std::string text = utf8_of(component);
        // On Windows "a/C:/b" holds a drive as a name, which would replace what came before.
        if (component.has_root_name() || component.has_root_directory())
            return Error{"not a path within the program's folder: " + std::string(path)};
        // The empty test also drops the last component that a trailing separator yields, so "a/"
        // resolves like "a".
        if (text == "..")
            result /= "_up_";
        else if (text != "." && !text.empty())
            result /= component;
    }
    // The loop adds nothing for an empty path; appending an empty component makes the result end
    // in a separator.
    if (path.empty())
        result /= "";
    return utf8_of(result);
}

void HostServices::add_path_services()
{
    add_sync("path", "resolvePath", [](const Json& args) -> Result<Json> {
        ArgReader reader("resolvePath", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        // The path is read first, so when both arguments are bad the error names the path.
        auto directory = reader.integer("directory");
        if (!directory)
            return std::move(directory).error();
        auto resolved = resolve_path(*path, *directory);
        if (!resolved)
            return std::move(resolved).error();
        return Json(*resolved);
    });
    add_sync("path", "join", [](const Json& args) -> Result<Json> {
        ArgReader reader("join", args);
        auto paths = reader.array("paths");
        if (!paths)
            return std::move(paths).error();
        fs::path joined;
        for (const auto& part : *paths) {
            if (!part.is_string())
                return reader.wrong_type("paths", part, "a string");
            // An absolute part replaces everything joined before it: on Linux "a" then "/b" gives
            // "/b".
            joined /= path_from_utf8(part.get<std::string>());
        }
        // Normalizing folds the steps upward, so "a", "..", "b" gives "b". An empty list gives an
        // empty text.
        return Json(utf8_of(joined.lexically_normal()));
    });
    add_sync("path", "extname", [](const Json& args) -> Result<Json> {
        ArgReader reader("extname", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        std::string extension = utf8_of(path_from_utf8(*path).extension());
        // Must precede substr(1), which throws on an empty text. A name with only a leading dot,
        // such as ".profile", has no extension and ends here.
        if (extension.empty())
            return Error{"Path does not have an extension"};
        // Drops the dot: "a.tar.gz" gives "gz", and "name." gives an empty text.
        return Json(extension.substr(1));
    });
    add_sync("path", "basename", [](const Json& args) -> Result<Json> {
        ArgReader reader("basename", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        // A path ending in a separator has no file name, so "a/b/" gives an empty text.
        return Json(utf8_of(path_from_utf8(*path).filename()));
    });
    add_sync("path", "dirname", [](const Json& args) -> Result<Json> {
        ArgReader reader("dirname", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        // Only the last component goes: "a/b/" gives "a/b", and a bare "a" gives an empty text.
        return Json(utf8_of(path_from_utf8(*path).parent_path()));
    });
    add_sync("path", "normalize", [](const Json& args) -> Result<Json> {
        ArgReader reader("normalize", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        // "a/./b/../c" gives "a/c".
        return Json(utf8_of(path_from_utf8(*path).lexically_normal()));
    });
    add_sync("path", "isAbsolute", [](const Json& args) -> Result<Json> {
        ArgReader reader("isAbsolute", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        return Json(is_absolute_path(path_from_utf8(*path)));
    });
    add_sync("path", "sep", [](const Json&) -> Result<Json> { return Json(std::string(1, platform::separator)); });
}

}  // namespace pivoine
