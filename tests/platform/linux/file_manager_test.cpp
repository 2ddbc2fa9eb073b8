// Showing a file in the file manager: when no file manager answers on the session bus and no
// default handler can open the folder, the teacher is told so.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(FileManager, FailsWithTheSystemsTextWhenNothingCouldShowTheFolder)
{
    char pattern[] = "/tmp/pivoine-file-manager-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    // An empty desktop: no application is registered for any folder.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        fs::create_directories(root / name);
        setenv(name, (root / name).c_str(), 1);
    }
    // A private session bus on which no file manager owns its name.
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    std::ofstream(root / "data.sqlite") << "x";

    auto shown = pivoine::platform::show_in_file_manager((root / "data.sqlite").string());

    g_test_dbus_down(bus);
    g_object_unref(bus);
    fs::remove_all(root);
    ASSERT_FALSE(shown.ok());
    EXPECT_FALSE(shown.error().message.empty());
}

}  // namespace
