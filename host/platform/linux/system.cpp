/*
 * Wraps the system calls for random bytes, the environment, the calendar and starting other
 * programs. A restart takes two steps: set_program_arguments() stores the arguments under a mutex,
 * and spawn_new_instance() later copies them under the same mutex and launches the running
 * executable with them. GLib failures become result errors through take_error().
 */
#include <gio/gio.h>
#include <sys/random.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace pivoine::platform {

namespace {
std::mutex g_arguments_mutex;
std::vector<std::string> g_arguments;

// Takes ownership of the error: the message is copied out before the error that holds it is freed.
std::string take_error(GError* error)
{
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}
}  // namespace

void random_bytes(std::span<unsigned char> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted, so each round asks only
        // for the rest, starting after the bytes already filled.
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> environment_variable(const char* name)
{
    // A variable that is set but empty gives an empty string, not nullopt.
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

void set_program_arguments(std::vector<std::string> arguments)
{
    std::lock_guard lock(g_arguments_mutex);
    g_arguments = std::move(arguments);
}

Status open_with_default_handler(const std::string& uri)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return Error{take_error(error)};
    return ok_status();
}

Status spawn_new_instance()
{
    std::vector<std::string> arguments;
    {
        std::lock_guard lock(g_arguments_mutex);
        arguments = g_arguments;
    }
    std::error_code ignored;
    // On failure the path comes back empty, which the next test catches, so the error code itself
    // is not needed.
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    if (program.empty())
        return Error{"cannot find the program file"};
    // These pointers refer into program and arguments, so both must stay unchanged until the spawn
    // call returns. Stored arguments {"app", "-v"} give {program, "-v", nullptr}: the old first
    // entry yields to the real path, and the null ends the list.
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(arguments[i].data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // No shell: the program and its arguments are passed as they are.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
        return Error{take_error(error)};
    return ok_status();
}

std::tm utc_calendar(std::time_t seconds)
{
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

std::tm local_calendar(std::time_t seconds)
{
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace pivoine::platform
