// A pupil's notebook file as the import meets it, whatever its bytes: it is refused, or read
// with every year a JSON object and its photos staged under fresh names, and nothing is ever
// written outside the staging folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "notebook/notebook_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace pivoine;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "notebook_file_fuzzer: %s\n", what);
        std::abort();
    }
}

const fs::path& root()
{
    static const fs::path made = [] {
        fs::path path = fs::temp_directory_path() / ("pivoine-fuzz-notebook-" + std::to_string(::getpid()));
        fs::create_directories(path / "data");
        return path;
    }();
    return made;
}

std::size_t entries(const fs::path& folder)
{
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = root() / "input.pivoine";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const fs::path staging = root() / "data" / ".notebook-import-fuzz00";
    notebook::Limits limits;
    limits.years = 1 << 20;
    limits.picture = 1 << 20;
    limits.total = 4 << 20;
    limits.free_space_floor = 0;
    auto read = notebook::read_notebook(file, staging, limits);
    if (read) {
        check(read->years.is_array() && !read->years.empty(), "a notebook read without a year");
        for (const auto& year : read->years)
            check(year.is_object(), "a year that is not an object");
        check(read->pictures.is_object(), "pictures that are not an object");
        check(entries(staging) == 1 + read->pictures.size(), "the staging folder holds something else than the photos");
        for (const auto& [member, name] : read->pictures.items()) {
            check(notebook::is_notebook_member(member), "a photo under a name the format refuses");
            check(fs::is_regular_file(staging / "pictures" / name.get<std::string>()), "a photo that is not staged");
        }
    } else {
        check(!fs::exists(staging), "a refused file left its staging folder");
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    // The data folder holds nothing else; the root only the input and the data folder.
    check(entries(root() / "data") == 0, "something was written into the data folder");
    check(entries(root()) == 2, "something was written beside the data folder");
    return 0;
}
