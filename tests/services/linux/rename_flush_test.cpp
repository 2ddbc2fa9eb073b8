// A rename is lasting only once its folder is flushed: renameFile must flush the folders it
// changed. The flushes are seen by standing in for fsync(2) in this test program, which
// records the folders it is called on and then does the real call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "app/host.h"
#include "core/main_loop.h"

namespace {

std::mutex flushed_lock;
std::set<std::filesystem::path> flushed_folders;

}  // namespace

extern "C" int fsync(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::error_code ignored;
        auto folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
        std::lock_guard lock(flushed_lock);
        flushed_folders.insert(folder);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using namespace pivoine;
namespace fs = std::filesystem;

TEST(RenameFile, FlushesTheFoldersItChanged)
{
    main_loop::bind_to_current_thread();
    char pattern[] = "/tmp/pivoine-rename-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    std::ofstream(folder / "a" / "data.json") << "{}";
    Host host;
    std::optional<Result<Json>> answer;
    host.dispatch(Call{"host:fs|renameFile",
                       {{"oldPath", (folder / "a" / "data.json").string()}, {"newPath", (folder / "b" / "kept.json").string()}},
                       "main"},
                  Responder([&](Result<Json> result) { answer = std::move(result); }));
    ASSERT_TRUE(answer && answer->ok());
    {
        std::lock_guard lock(flushed_lock);
        EXPECT_TRUE(flushed_folders.contains(folder / "b"));
        EXPECT_TRUE(flushed_folders.contains(folder / "a"));
    }
    fs::remove_all(folder);
}

}  // namespace
