/*
 * Sends the picture commands through a Router with JSON arguments and checks the JSON answers and
 * the exact error texts. The fixture registers the commands on a new router for each test and
 * gives it a folder of its own, with XDG_RUNTIME_DIR pointing inside. The tests then call invoke,
 * which turns the answer passed to a responder into an ordinary return value. What is checked here
 * is the decoding of arguments and the form of the answers, more than the pictures themselves.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "pictures/picture_commands.h"
#include "core/main_loop.h"
#include "../picture_fixtures.h"
#include "core/router.h"

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;

// Waits for nothing: the responder writes into a local variable, so this suits only commands that
// answer before dispatch returns. One that has not answered by then gives the "no answer" error.
Result<Json> invoke(const Router& router, const std::string& name, const Json& args)
{
    std::optional<Result<Json>> answer;
    router.dispatch(Call{name, args, "main"}, Responder([&](Result<Json> result) { answer.emplace(std::move(result)); }));
    if (!answer)
        return Error{"no answer"};
    return std::move(*answer);
}

class PictureCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread running the test takes the main loop's place, and does so before any command
        // is registered or called.
        main_loop::bind_to_current_thread();
        register_picture_commands(router);
        root = make_temp_folder(::testing::TempDir());
        ASSERT_FALSE(root.empty());
        // A runtime directory must be private to its user, hence the mode 0700 set right after.
        fs::create_directories(root / "runtime");
        ::chmod((root / "runtime").c_str(), 0700);
        // Held by pointer because the override has to begin here and last until TearDown, longer
        // than a local variable would.
        runtime_env = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", (root / "runtime").string());
    }
    void TearDown() override
    {
        // The override ends before the folder it points to is removed.
        runtime_env.reset();
        fs::remove_all(root);
    }

    Router router;
    fs::path root;
    std::unique_ptr<ScopedEnvironment> runtime_env;
};

TEST_F(PictureCommands, CopyPictureArgumentsAreDecodedInOrder)
{
    fs::path src = root / "a.jpg";
    write_bytes(src, jpeg_bytes(photo_like(40, 30)));
    const std::string dest = (root / "b.jpg").string();
    struct Case {
        Json args;
        const char* error;
    };
    // Arguments are decoded as src, dest, resize, and the first bad one is reported: with `dest` 5
    // and `resize` 1 the error is still about the missing src. Null arguments count as an object
    // without keys, and the number 1 does not pass for true.
    const Case cases[] = {
        {{{"src", src.string()}, {"dest", dest}, {"resize", "yes"}},
         "invalid args `resize` for command `copy_picture`: invalid type: string \"yes\", expected a boolean"},
        {{{"src", src.string()}, {"dest", nullptr}, {"resize", true}},
         "invalid args `dest` for command `copy_picture`: invalid type: null, expected a string"},
        {{{"dest", 5}, {"resize", 1}},
         "invalid args `src` for command `copy_picture`: command copy_picture missing required key src"},
        {nullptr, "invalid args `src` for command `copy_picture`: command copy_picture missing required key src"},
        {{{"src", src.string()}, {"dest", dest}},
         "invalid args `resize` for command `copy_picture`: command copy_picture missing required key resize"},
        {{{"src", src.string()}, {"dest", dest}, {"resize", 1}},
         "invalid args `resize` for command `copy_picture`: invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        auto answer = invoke(router, "copy_picture", c.args);
        ASSERT_FALSE(answer.ok()) << c.args.dump();
        EXPECT_EQ(answer.error().message, c.error);
    }
    // No refused call may have started on the file, even when src and dest were both good.
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(invoke(router, "get_all_pictures", Json::object()).error().message,
              "invalid args `picturesPath` for command `get_all_pictures`: command get_all_pictures missing required key "
              "picturesPath");
}

TEST_F(PictureCommands, CopyPictureAnswersBooleansAndErrorTexts)
{
    fs::path src = root / "a.jpg";
    write_bytes(src, jpeg_bytes(photo_like(900, 300)));
    // 900 pixels wide, so this one is really reduced. The extra key "x" must be ignored, not
    // refused.
    auto imported = invoke(router, "copy_picture",
                           {{"src", src.string()}, {"dest", (root / "b.jpg").string()}, {"resize", true}, {"x", 1}});
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    EXPECT_EQ(*imported, Json(true));

    // There is no file named "photo", yet the answer is false and not an error: a missing
    // extension settles the matter before the source is opened.
    auto no_extension = invoke(router, "copy_picture",
                               {{"src", (root / "photo").string()}, {"dest", (root / "c").string()}, {"resize", true}});
    ASSERT_TRUE(no_extension.ok());
    EXPECT_EQ(*no_extension, Json(false));

    write_bytes(root / "text.png", Bytes{'n', 'o'});
    auto broken = invoke(router, "copy_picture",
                         {{"src", (root / "text.png").string()}, {"dest", (root / "d.png").string()}, {"resize", true}});
    ASSERT_FALSE(broken.ok());
    // Only the start of the text is compared, as what follows is the decoder's own wording.
    EXPECT_TRUE(broken.error().message.starts_with("Error cannot decode the PNG picture")) << broken.error().message;

    ::testing::internal::CaptureStdout();
    // The plain copy prints a line, captured here only to keep it out of the test's output. The
    // 900-wide picture must arrive byte for byte, neither reduced nor encoded again.
    auto copied = invoke(router, "copy_picture",
                         {{"src", src.string()}, {"dest", (root / "e.jpg").string()}, {"resize", false}});
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(*copied, Json(true));
    EXPECT_EQ(read_bytes(root / "e.jpg"), read_bytes(src));
}

// Folders are listed beside files, while a name that is not UTF-8 is left out without making the
// whole call fail.
TEST_F(PictureCommands, GetAllPicturesListsBareNames)
{
    fs::path folder = root / "pictures";
    fs::create_directories(folder / "sub folder");
    write_bytes(folder / "1.jpg", Bytes{1});
    write_bytes(folder / "bad\xff.png", Bytes{2});  // not UTF-8: cannot travel as JSON text
    auto listed = invoke(router, "get_all_pictures", {{"picturesPath", folder.string()}});
    ASSERT_TRUE(listed.ok());
    ASSERT_TRUE(listed->is_array());
    auto names = listed->get<std::vector<std::string>>();
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.jpg", "sub folder"}));

    // One path does not exist and the other is a file. Both count as an empty list for the caller,
    // and the reason goes to standard output as a single "Error " line.
    for (const fs::path& unreadable : {root / "missing", folder / "1.jpg"}) {
        ::testing::internal::CaptureStdout();
        auto none = invoke(router, "get_all_pictures", {{"picturesPath", unreadable.string()}});
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(none.ok());
        EXPECT_EQ(*none, Json::array());
        EXPECT_TRUE(out.starts_with("Error ")) << out;
        EXPECT_TRUE(out.ends_with("\n"));
    }
}

}  // namespace
}  // namespace pivoine::picture_testing
