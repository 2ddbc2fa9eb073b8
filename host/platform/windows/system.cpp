// Handing things to the system: the default handler of an address, a new instance of the
// program, random bytes. Nothing goes through a command interpreter.
// windows.h (through win32.h) comes first: the other system headers rely on its types.
#include "platform/windows/win32.h"

#include <bcrypt.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace pivoine::platform {

namespace {
std::mutex g_arguments_mutex;
std::vector<std::string> g_arguments;

// ShellExecuteW answers a number above 32 on success, an error code otherwise.
Status shell_open(const std::wstring& target)
{
    const auto answer = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (answer > 32)
        return ok_status();
    return Error{win32::error(static_cast<DWORD>(answer)).message()};
}
}  // namespace

void random_bytes(std::span<unsigned char> bytes)
{
    // The system's preferred generator never fails once the process runs; a failure here is
    // retried rather than leaving predictable bytes.
    while (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                             BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    }
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    // The narrow argv went through the system's code page, which cannot hold every name.
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide_arguments(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                                   &::LocalFree);
    if (!wide_arguments)
        return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::utf8(wide_arguments.get()[i]));
    return arguments;
}

std::optional<std::string> environment_variable(const char* name)
{
    const wchar_t* value = ::_wgetenv(win32::wide(name).c_str());
    if (!value)
        return std::nullopt;
    return win32::utf8(value);
}

void set_program_arguments(std::vector<std::string> arguments)
{
    std::lock_guard lock(g_arguments_mutex);
    g_arguments = std::move(arguments);
}

Status open_with_default_handler(const std::string& uri) { return shell_open(win32::wide(uri)); }

Status spawn_new_instance()
{
    std::vector<std::string> arguments;
    {
        std::lock_guard lock(g_arguments_mutex);
        arguments = g_arguments;
    }
    auto program = program_file();
    if (!program)
        return std::move(program).error();
    std::wstring command_line = win32::quoted_argument(program->native());
    for (std::size_t i = 1; i < arguments.size(); ++i)
        command_line += L" " + win32::quoted_argument(win32::wide(arguments[i]));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return Error{win32::last_error().message()};
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return ok_status();
}

std::tm utc_calendar(std::time_t seconds)
{
    std::tm parts{};
    gmtime_s(&parts, &seconds);
    return parts;
}

std::tm local_calendar(std::time_t seconds)
{
    std::tm parts{};
    localtime_s(&parts, &seconds);
    return parts;
}

}  // namespace pivoine::platform
