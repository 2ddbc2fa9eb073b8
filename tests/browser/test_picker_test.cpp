// The tests' picker shows what a file dialog with the same filters would: a file whose
// extension, in any letter case, one of them offers; the name is split from its folder as the
// system splits paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "browser/browser_windows.h"

namespace pivoine {
namespace {

bool shown(const std::string& path)
{
    TestPicker picker;
    picker.push_answer(path);
    PickerRequest request;
    request.filters = {{"Images", {"jpg", "jpeg", "png"}}};
    std::optional<bool> answered;
    picker.pick(request, [&](Result<std::optional<std::string>> picked) { answered = picked.ok(); });
    return answered.value_or(false);
}

TEST(TestPicker, ShowsOnlyWhatItsFiltersShow)
{
    struct Case {
        std::string path;
        bool shown;
    };
    std::vector<Case> cases{
        {"/home/teacher/photo.JPG", true},
        {"/home/teacher/photo.gif", false},
        {"/home/teacher/vacances.2024/photo", false},
        {"/home/teacher/.jpg", false},
#ifdef _WIN32
        {"C:\\Users\\Zo\xC3\xAB\\Photos.2024\\IMG_0042.jpeg", true},
        {"C:\\Users\\teacher\\photo.jpg\\notes", false},
        {"C:\\Users\\teacher\\.jpg", false},
        {"\\\\serveur\\classe\\dessin.PNG", true},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace pivoine
