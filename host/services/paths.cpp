#include <filesystem>

#include "core/arg_reader.h"
#include "platform/platform.h"
#include "services/host_services.h"

namespace pivoine {

namespace fs = std::filesystem;

Result<std::string> HostServices::resolve_path(std::string_view path, std::int64_t base_directory)
{
    constexpr std::int64_t app_config = 21;
    constexpr std::int64_t resource = 17;
    if (base_directory == app_config)
        return (platform::app_config_dir() / fs::path(path)).string();
    if (base_directory != resource)
        return Error{"unknown base directory " + std::to_string(base_directory)};

    // Resources are rebuilt component by component so that nothing can climb out of the
    // program's folder: ".." becomes "_up_", a leading root "_root_", "." is dropped.
    fs::path result = platform::resource_dir();
    fs::path relative(path);
    bool first = true;
    for (const auto& component : relative) {
        std::string text = component.string();
        if (first && relative.has_root_directory() && (text == "/" || text.empty())) {
            result /= "_root_";
        } else if (text == "..") {
            result /= "_up_";
        } else if (text == "." || text.empty() || text == "/") {
        } else {
            result /= component;
        }
        first = false;
    }
    if (path.empty())
        result /= "";
    return result.string();
}

void HostServices::add_path_services()
{
    add_sync("path", "resolvePath", [](const Json& args) -> Result<Json> {
        ArgReader reader("resolvePath", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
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
            joined /= part.get<std::string>();
        }
        return Json(joined.lexically_normal().string());
    });
    add_sync("path", "extname", [](const Json& args) -> Result<Json> {
        ArgReader reader("extname", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        std::string extension = fs::path(*path).extension().string();
        if (extension.empty())
            return Error{"Path does not have an extension"};
        return Json(extension.substr(1));
    });
    add_sync("path", "basename", [](const Json& args) -> Result<Json> {
        ArgReader reader("basename", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        return Json(fs::path(*path).filename().string());
    });
    add_sync("path", "dirname", [](const Json& args) -> Result<Json> {
        ArgReader reader("dirname", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        return Json(fs::path(*path).parent_path().string());
    });
    add_sync("path", "normalize", [](const Json& args) -> Result<Json> {
        ArgReader reader("normalize", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        return Json(fs::path(*path).lexically_normal().string());
    });
    add_sync("path", "isAbsolute", [](const Json& args) -> Result<Json> {
        ArgReader reader("isAbsolute", args);
        auto path = reader.string("path");
        if (!path)
            return std::move(path).error();
        return Json(fs::path(*path).is_absolute());
    });
    add_sync("path", "sep", [](const Json&) -> Result<Json> { return Json(std::string(1, platform::separator)); });
}

}  // namespace pivoine
