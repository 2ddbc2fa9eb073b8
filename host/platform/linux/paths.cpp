/*
 * Derives the per-user folders from the environment and the program's own location from the
 * kernel's /proc link. The settings and temporary folders fall back to home_dir() when their XDG
 * variables are unset, empty or relative, and both add the bundle identifier to the base they
 * find. Nothing is cached: each call reads the environment again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/app_config.h"
#include "platform/platform.h"

namespace pivoine::platform {

std::string_view name() { return "linux"; }

static std::filesystem::path home_dir()
{
    // An empty HOME counts as unset; joined with ".config" it would give a relative path.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return "/";
}

std::filesystem::path user_config_home()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
        return xdg;
    return home_dir() / ".config";
}

std::filesystem::path app_config_dir() { return user_config_home() / std::string(app_config::bundle_identifier); }

Result<std::filesystem::path> private_temp_dir()
{
    // Never a predictable name in the shared /tmp: the runtime folder is private to the user,
    // the cache folder lives in the user's home.
    std::filesystem::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && runtime[0] == '/')
        base = runtime;
    else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && cache[0] == '/')
        base = cache;
    else
        base = home_dir() / ".cache";
    std::filesystem::path folder = base / std::string(app_config::bundle_identifier) / "tmp";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error{"cannot create the temporary folder " + folder.string() + ": " + error.message()};
    struct stat info {};
    // lstat judges the entry itself, so a link in place of the folder fails the directory test
    // below even when it points to a directory.
    if (lstat(folder.c_str(), &info) != 0)
        return Error{"cannot read the temporary folder " + folder.string() + ": " + std::strerror(errno)};
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return Error{"the temporary folder " + folder.string() + " does not belong to this user"};
    // A new folder's mode follows the umask and an existing one keeps its own: 0755, for example,
    // becomes 0700 here.
    if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return Error{"cannot protect the temporary folder " + folder.string() + ": " + std::strerror(errno)};
    return folder;
}

Result<std::filesystem::path> program_file()
{
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error{"cannot find the program file: " + error.message()};
    return exe;
}

}  // namespace pivoine::platform
