// Parts of the program built apart and loaded only by the runs that need them.
#include "platform/platform.h"
#include "platform/file_system.h"
#include "platform/windows/win32.h"

namespace pivoine::platform {

Result<void*> load_program_module(std::string_view relative_path, const char* entry)
{
    auto program = program_file();
    if (!program)
        return Error{program.error().message};
    const std::filesystem::path path = program->parent_path() / path_from_utf8(relative_path);
    // Only the module's own folder and System32 are searched for the libraries it needs: never
    // the working folder or PATH, where anyone may have put a library of the same name.
    HMODULE module =
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return Error{"cannot load " + utf8_of(path) + ": " + win32::last_error().message()};
    FARPROC function = ::GetProcAddress(module, entry);
    if (!function) {
        std::string cause = win32::last_error().message();
        ::FreeLibrary(module);
        return Error{"cannot use " + utf8_of(path) + ": " + cause};
    }
    return reinterpret_cast<void*>(function);
}

}  // namespace pivoine::platform
