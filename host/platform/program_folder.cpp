// The program's folder, the same on every system once the system has named the program file.
#include "platform/platform.h"

namespace pivoine::platform {

std::filesystem::path resource_dir()
{
    auto exe = program_file();
    if (!exe) {
        std::error_code error;
        return std::filesystem::current_path(error);
    }
    return exe->parent_path();
}

}  // namespace pivoine::platform
