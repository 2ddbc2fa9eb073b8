// A picture the database names must survive a power cut: the imported file is flushed before
// it takes its name, and its folder after. fsync and rename are watched by defining them in
// this program, which the dynamic linker prefers to the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pictures/picture_import.h"
#include "../picture_fixtures.h"

namespace {

std::mutex watched_mutex;
std::vector<std::string> watched;  // "fsync PATH" and "rename FROM TO", in order
bool watching = false;

void note(std::string event)
{
    std::lock_guard lock(watched_mutex);
    if (watching)
        watched.push_back(std::move(event));
}

std::string path_of(int fd)
{
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? "?" : target.string();
}

}  // namespace

extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    note("fsync " + path_of(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    using Real = int (*)(const char*, const char*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
    note(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;

TEST(DurableImport, ThePictureIsFlushedBeforeItsRenameAndTheFolderAfter)
{
    fs::path root = fs::canonical(make_temp_folder(::testing::TempDir()));
    fs::create_directories(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root / "runtime").string());
    fs::create_directories(root / "pictures");
    fs::path src = root / "photo.jpg";
    write_bytes(src, jpeg_with_orientation(photo_like(320, 240), 6));
    const std::string dest = (root / "pictures" / "photo.jpg").string();

    {
        std::lock_guard lock(watched_mutex);
        watched.clear();
        watching = true;
    }
    auto answer = import_picture(src.string(), dest);
    std::vector<std::string> events;
    {
        std::lock_guard lock(watched_mutex);
        watching = false;
        events = watched;
    }
    fs::remove_all(root);
    ASSERT_TRUE(answer.ok()) << answer.error().message;

    auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
    // The picture is written under a hidden name of its own, then renamed.
    const std::string partial_prefix = (root / "pictures" / ".photo.jpg.pivoine-write-").string();
    auto renaming = std::find_if(events.begin(), events.end(), [&](const std::string& event) {
        return event.starts_with("rename " + partial_prefix) && event.ends_with(" " + dest);
    });
    ASSERT_NE(renaming, events.end()) << "no rename of a hidden partial onto the picture";
    const std::string partial = renaming->substr(7, renaming->size() - 7 - dest.size() - 1);
    const auto flushed = at("fsync " + partial);
    const auto renamed = renaming - events.begin();
    const auto folder = at("fsync " + (root / "pictures").string());
    const auto end = static_cast<std::ptrdiff_t>(events.size());
    std::string seen;
    for (const auto& event : events)
        seen += event + "\n";
    ASSERT_LT(renamed, end) << seen;
    EXPECT_LT(flushed, renamed) << seen;
    EXPECT_LT(renamed, folder) << seen;
    EXPECT_LT(folder, end) << seen;
}

}  // namespace
}  // namespace pivoine::picture_testing
