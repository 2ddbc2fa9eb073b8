#include "pictures/picture_listing.h"

#include <cstdio>
#include <filesystem>

#include "core/utf8.h"
#include "platform/file_system.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

void print_error(const std::error_code& error)
{
    std::string line = "Error " + system_error_text(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::vector<std::string> list_picture_names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    if (folder.find('\0') != std::string::npos) {
        print_error(std::make_error_code(std::errc::invalid_argument));
        return names;
    }
    fs::directory_iterator entries(folder, error);
    if (error) {
        print_error(error);
        return names;
    }
    // directory_iterator reads the folder in the file system's order and leaves out "." and "..".
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        std::string name = utf8_of(entries->path().filename());
        if (is_valid_utf8(name))
            names.push_back(std::move(name));
    }
    // A read failing half-way ends the listing there; what was read is still the answer.
    if (error)
        print_error(error);
    return names;
}

}  // namespace pivoine
