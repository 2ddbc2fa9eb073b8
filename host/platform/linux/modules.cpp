// Parts of the program built apart and loaded only by the runs that need them.
#include <dlfcn.h>

#include <string>

#include "platform/platform.h"

namespace pivoine::platform {

namespace {

std::string loader_error(const std::string& fallback)
{
    const char* text = dlerror();
    return text ? text : fallback;
}

}  // namespace

Result<void*> load_program_module(std::string_view relative_path, const char* entry)
{
    auto program = program_file();
    if (!program)
        return Error{program.error().message};
    const std::filesystem::path path = program->parent_path() / relative_path;
    // RTLD_NOW: a module that does not match the program fails here, naming the missing symbol,
    // never at a later call. RTLD_GLOBAL: the libraries it brings look up one another's symbols
    // in the global scope (GTK finds the types of its dialogs there), as when they were linked.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!module)
        return Error{"cannot load " + path.string() + ": " + loader_error("unknown error")};
    dlerror();
    void* function = dlsym(module, entry);
    if (!function) {
        std::string cause = loader_error("no such function");
        dlclose(module);
        return Error{"cannot use " + path.string() + ": " + cause};
    }
    return function;
}

}  // namespace pivoine::platform
