// What the system's file dialog is asked to show for a page's request: its file types as the
// pages name them, folder mode, title, and where it opens. Worked out on every system; the
// paths are Windows', where the dialog runs.
#include <gtest/gtest.h>

#include <map>

#include "platform/file_dialog.h"

namespace pivoine::platform {
namespace {

// The default paths' kinds, as a system would answer them.
DefaultPathKind kind_in_table(const std::string& path)
{
    static const std::map<std::string, DefaultPathKind> kinds = {
        {"C:\\Users\\Anaïs\\Documents", DefaultPathKind::folder},
        {"C:/Users/Anaïs/Documents", DefaultPathKind::folder},
        {"C:\\Users\\Anaïs\\Images\\rentrée.jpg", DefaultPathKind::not_folder},
        {"C:\\photo.jpg", DefaultPathKind::not_folder},
        {"\\\\école\\partage\\carnet.pivoine", DefaultPathKind::not_folder},
        {"\\\\école\\partage", DefaultPathKind::not_folder},
        {"D:\\Nouveau dossier\\", DefaultPathKind::not_folder},
        {"Documents\\photo.jpg", DefaultPathKind::unusable},
    };
    auto found = kinds.find(path);
    return found == kinds.end() ? DefaultPathKind::unusable : found->second;
}

FileDialogSetup setup_for(const PickerRequest& request) { return file_dialog_setup(request, kind_in_table); }

TEST(FileDialogSetup, FileTypesAsThePagesNameThem)
{
    PickerRequest request;
    request.title = "Choisir une sauvegarde";
    request.filters = {{"Image", {"png", "jpeg", "jpg", "heic"}},
                       {"Sauvegardes de Pivoine", {"zip"}},
                       {"", {"pivoine"}},
                       {"Tous les fichiers", {"*"}},
                       // Extensions that would make other patterns or match more than offered.
                       {"Mélange", {"jpg;*.exe", "", "p?g", "a*", "x/y", "..\\z", "c:d", "png"}},
                       {"Rien de sûr", {"*.exe", "e;f"}},
                       {"Vide", {}}};
    const FileDialogSetup setup = setup_for(request);
    EXPECT_FALSE(setup.folders);
    EXPECT_EQ(setup.title, "Choisir une sauvegarde");
    const std::vector<std::pair<std::string, std::string>> expected = {{"Image", "*.png;*.jpeg;*.jpg;*.heic"},
                                                                       {"Sauvegardes de Pivoine", "*.zip"},
                                                                       {"*.pivoine", "*.pivoine"},
                                                                       {"Tous les fichiers", "*.*"},
                                                                       {"Mélange", "*.png"}};
    std::vector<std::pair<std::string, std::string>> got;
    for (const FileDialogFilter& filter : setup.filters)
        got.emplace_back(filter.name, filter.patterns);
    EXPECT_EQ(got, expected);
}

TEST(FileDialogSetup, AFolderDialogShowsNoFileTypes)
{
    PickerRequest request;
    request.directory = true;
    request.title = "Nouveau répertoire des données";
    request.filters = {{"Image", {"png"}}};
    const FileDialogSetup setup = setup_for(request);
    EXPECT_TRUE(setup.folders);
    EXPECT_EQ(setup.title, "Nouveau répertoire des données");
    EXPECT_TRUE(setup.filters.empty());
    EXPECT_FALSE(setup.folder);
    EXPECT_FALSE(setup.file_name);
}

TEST(FileDialogSetup, WhereItOpensAndTheNameItProposes)
{
    struct Case {
        std::optional<std::string> default_path;
        bool directory;
        std::optional<std::string> folder;
        std::optional<std::string> file_name;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, std::nullopt, std::nullopt},
        {"", false, std::nullopt, std::nullopt},
        {"C:\\Users\\Anaïs\\Documents", false, "C:\\Users\\Anaïs\\Documents", std::nullopt},
        {"C:\\Users\\Anaïs\\Documents", true, "C:\\Users\\Anaïs\\Documents", std::nullopt},
        // The system's separators, whichever the page wrote.
        {"C:/Users/Anaïs/Documents", true, "C:\\Users\\Anaïs\\Documents", std::nullopt},
        {"C:\\Users\\Anaïs\\Images\\rentrée.jpg", false, "C:\\Users\\Anaïs\\Images", "rentrée.jpg"},
        // A folder dialog opens beside a file, and proposes no name.
        {"C:\\Users\\Anaïs\\Images\\rentrée.jpg", true, "C:\\Users\\Anaïs\\Images", std::nullopt},
        // A drive's root is "C:\", not "C:" (the current folder of drive C).
        {"C:\\photo.jpg", false, "C:\\", "photo.jpg"},
        {"\\\\école\\partage\\carnet.pivoine", false, "\\\\école\\partage", "carnet.pivoine"},
        // A share's root is no name in a folder: nowhere to open.
        {"\\\\école\\partage", false, std::nullopt, "partage"},
        // A folder not made yet, written with its last separator.
        {"D:\\Nouveau dossier\\", true, "D:\\", std::nullopt},
        // A relative path would be read from whatever the program's current folder is.
        {"Documents\\photo.jpg", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.default_path.value_or("(none)") + (c.directory ? " (folder)" : " (file)"));
        PickerRequest request;
        request.directory = c.directory;
        request.default_path = c.default_path;
        const FileDialogSetup setup = setup_for(request);
        EXPECT_EQ(setup.folder, c.folder);
        EXPECT_EQ(setup.file_name, c.file_name);
    }
}

}  // namespace
}  // namespace pivoine::platform
