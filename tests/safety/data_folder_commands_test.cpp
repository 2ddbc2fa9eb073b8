/*
 * Sends the folder commands malformed arguments through a router and compares each refusal with
 * its exact text, while the release callback handed over at registration counts its calls. The
 * count must still be zero at the end, which shows that a bad argument is refused before any data
 * folder is let go.
 */
#include <gtest/gtest.h>

#include "safety/data_folder_commands.h"
#include "data_folder_test_support.h"
#include "core/main_loop.h"

namespace pivoine::testing {
namespace {

TEST(DataFolderCommands, ArgumentsAreDecodedBeforeAnythingRuns)
{
    main_loop::bind_to_current_thread();
    int released = 0;
    Router router;
    register_data_folder_commands(router, [&](const std::filesystem::path&) -> std::function<void()> {
        ++released;
        return {};
    });

    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // Null in place of the whole argument object is treated as an object without keys and gives
    // the missing-key text, whereas null under the key itself gives the type error.
    const Case cases[] = {
        {"show_in_folder", Json::object(),
         "invalid args `path` for command `show_in_folder`: command show_in_folder missing required key path"},
        {"show_in_folder", nullptr,
         "invalid args `path` for command `show_in_folder`: command show_in_folder missing required key path"},
        {"show_in_folder", {{"path", nullptr}},
         "invalid args `path` for command `show_in_folder`: invalid type: null, expected a string"},
        {"move_data", {{"targetFolder", "/tmp/x"}},
         "invalid args `srcFolder` for command `move_data`: command move_data missing required key srcFolder"},
        {"move_data", {{"srcFolder", "/tmp/x"}, {"targetFolder", true}},
         "invalid args `targetFolder` for command `move_data`: invalid type: boolean `true`, expected a string"},
    };
    for (const auto& c : cases) {
        auto answer = call(router, c.command, c.args);
        ASSERT_FALSE(answer.ok()) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error().message, c.error);
    }
    EXPECT_EQ(released, 0);
}

}  // namespace
}  // namespace pivoine::testing
