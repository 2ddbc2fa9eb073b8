// The system's file dialog as browser mode shows it: opened on a thread of its own with the
// request's title, file types and proposed name, while the main loop goes on; closed by the
// program or by the teacher, it answers "nothing chosen"; a file chosen in it comes back as its
// UTF-8 path; a second request while it is open is answered at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "platform/file_dialog.h"
#include "platform/file_system.h"
#include "support/test_system.h"

namespace pivoine::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = std::optional<Result<std::optional<std::string>>>;

std::wstring window_text(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_name(HWND window)
{
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

// The visible top-level window of this process titled `title`, if there is one.
HWND window_titled(const std::wstring& title)
{
    struct Search {
        std::wstring title;
        HWND found = nullptr;
    } search{title};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && window_text(window) == wanted.title) {
                wanted.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> children_of(HWND window)
{
    std::vector<HWND> children;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// Runs the main loop until `done` holds or a few seconds pass.
template <typename Predicate>
bool run_until(Predicate done, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        main_loop::wait_and_dispatch(20ms);
    }
    return true;
}

HWND wait_for_dialog(const std::wstring& title)
{
    HWND dialog = nullptr;
    run_until([&] { return (dialog = window_titled(title)) != nullptr; });
    return dialog;
}

// The dialog's child windows of a class, in their order.
std::vector<HWND> controls_of(HWND dialog, const std::wstring& name)
{
    std::vector<HWND> found;
    for (HWND child : children_of(dialog))
        if (class_name(child) == name)
            found.push_back(child);
    return found;
}

// Types a name in the dialog's name box and presses its Open button, as the teacher would.
void choose(HWND dialog, const std::wstring& name)
{
    const auto edits = controls_of(dialog, L"Edit");
    ASSERT_FALSE(edits.empty());
    ::SendMessageW(edits.front(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

// A window of another thread in front, as the browser's is when the teacher clicks in a page.
class WindowInFront {
public:
    WindowInFront()
    {
        std::promise<HWND> made;
        auto window = made.get_future();
        m_thread = std::thread([this, &made] {
            m_thread_id = ::GetCurrentThreadId();
            HWND created = ::CreateWindowExW(0, L"STATIC", L"Fenêtre du navigateur", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                             800, 600, nullptr, nullptr, nullptr, nullptr);
            ::SetForegroundWindow(created);
            made.set_value(created);
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0)
                ::DispatchMessageW(&message);
            ::DestroyWindow(created);
        });
        m_window = window.get();
    }
    ~WindowInFront()
    {
        ::PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND window() const { return m_window; }
    void come_forward() const { ::SetForegroundWindow(m_window); }

private:
    std::thread m_thread;
    std::atomic<DWORD> m_thread_id{0};
    HWND m_window = nullptr;
};

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wine shows windows only with a display: these cases run on a screen of their own
        // (Xvfb), and are skipped in the run without one.
        HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (!probe)
            GTEST_SKIP() << "no screen to show windows on";
        ::DestroyWindow(probe);
        main_loop::bind_to_current_thread();
        folder = testing_support::make_temp_folder("pivoine-dialog-é-");
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }

    // Asks `picker` for `request`; the answer lands in `answer`.
    void pick(FileDialogPicker& picker, const PickerRequest& request)
    {
        picker.pick(request, [this](Result<std::optional<std::string>> picked) { answer = std::move(picked); });
    }
    bool answered() { return run_until([&] { return answer.has_value(); }); }

    fs::path folder;
    Answer answer;
};

TEST_F(FileDialog, ShowsTheRequestWhileTheLoopGoesOnThenAnswersNothingWhenTheProgramClosesIt)
{
    WindowInFront browser;
    ASSERT_TRUE(browser.window());
    ASSERT_TRUE(run_until([&] { return ::GetForegroundWindow() == browser.window(); }, 5s));
    FileDialogPicker picker;
    PickerRequest request;
    request.title = "Choisir le carnet à importer";
    request.filters = {{"Carnet Pivoine", {"pivoine"}}, {"Tous les fichiers", {"*"}}};
    request.default_path = utf8_of(folder / path_from_utf8("Léa Martin.pivoine"));
    pick(picker, request);
    HWND dialog = wait_for_dialog(L"Choisir le carnet à importer");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(picker.open());
    // Over the browser's window, with the keyboard.
    EXPECT_TRUE(run_until([&] { return ::GetForegroundWindow() == dialog; }, 5s));

    // The file types under the pages' names, the name proposed in its folder.
    const auto boxes = controls_of(dialog, L"ComboBox");
    ASSERT_FALSE(boxes.empty());
    std::vector<std::wstring> types;
    for (LRESULT i = 0, count = ::SendMessageW(boxes.front(), CB_GETCOUNT, 0, 0); i < count; ++i) {
        std::wstring item(static_cast<std::size_t>(::SendMessageW(boxes.front(), CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(static_cast<std::size_t>(::SendMessageW(boxes.front(), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        types.push_back(item);
    }
    EXPECT_EQ(types, (std::vector<std::wstring>{L"Carnet Pivoine", L"Tous les fichiers"}));
    const auto edits = controls_of(dialog, L"Edit");
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(window_text(edits.front()), L"Léa Martin.pivoine");

    // The loop is not held by the dialog.
    bool ran = false;
    main_loop::post([&] { ran = true; });
    EXPECT_TRUE(run_until([&] { return ran; }, 2s));
    EXPECT_FALSE(answer);

    // A second request while it is open, the teacher back in the browser: answered at once,
    // nothing chosen; the dialog stays. (Wine grants the browser the foreground over the
    // dialog in some runs only, more rarely on a busy machine; the answer does not depend on it.)
    browser.come_forward();
    run_until([&] { return ::GetForegroundWindow() == browser.window(); }, 2s);
    std::optional<Result<std::optional<std::string>>> second;
    picker.pick(request, [&](Result<std::optional<std::string>> picked) { second = std::move(picked); });
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->ok());
    EXPECT_FALSE(second->value());
    EXPECT_TRUE(::IsWindow(dialog));
    // Whether it then comes back in front is Wine's to grant, which it does in some runs and
    // not in others: that is checked on a real Windows machine only.

    picker.cancel();
    ASSERT_TRUE(answered());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_FALSE(answer->value());
    EXPECT_FALSE(picker.open());
    EXPECT_FALSE(::IsWindow(dialog));
}

TEST_F(FileDialog, TheTeacherClosingItAnswersNothingChosen)
{
    FileDialogPicker picker;
    PickerRequest request;
    request.directory = true;
    request.title = "Nouveau répertoire des données";
    pick(picker, request);
    HWND dialog = wait_for_dialog(L"Nouveau répertoire des données");
    ASSERT_TRUE(dialog);
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(answered());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_FALSE(answer->value());
}

TEST_F(FileDialog, AChosenFileOrFolderComesBackAsItsPath)
{
    const fs::path notebook = folder / path_from_utf8("Élève Ω.pivoine");
    std::ofstream(notebook) << "PK";
    const fs::path data = folder / path_from_utf8("Données 2025");
    fs::create_directory(data);

    FileDialogPicker picker;
    PickerRequest request;
    request.title = "Choisir le carnet à importer";
    request.filters = {{"Carnet Pivoine", {"pivoine"}}};
    request.default_path = utf8_of(folder);
    pick(picker, request);
    HWND dialog = wait_for_dialog(L"Choisir le carnet à importer");
    ASSERT_TRUE(dialog);
    choose(dialog, L"Élève Ω.pivoine");
    ASSERT_TRUE(answered());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    ASSERT_TRUE(answer->value());
    EXPECT_TRUE(fs::equivalent(path_from_utf8(*answer->value()), notebook)) << *answer->value();

    // A folder dialog answers the folder itself, where a file dialog would open it.
    answer.reset();
    PickerRequest folders;
    folders.directory = true;
    folders.title = "Où enregistrer la sauvegarde ?";
    folders.default_path = utf8_of(folder);
    pick(picker, folders);
    dialog = wait_for_dialog(L"Où enregistrer la sauvegarde ?");
    ASSERT_TRUE(dialog);
    choose(dialog, L"Données 2025");
    ASSERT_TRUE(answered());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    ASSERT_TRUE(answer->value());
    EXPECT_TRUE(fs::equivalent(path_from_utf8(*answer->value()), data)) << *answer->value();
}

TEST_F(FileDialog, APickerGoneWhileItsDialogIsOpenClosesItAndAnswersNothing)
{
    HWND dialog = nullptr;
    {
        FileDialogPicker picker;
        PickerRequest request;
        request.title = "Choisir une sauvegarde";
        pick(picker, request);
        dialog = wait_for_dialog(L"Choisir une sauvegarde");
        ASSERT_TRUE(dialog);
    }
    EXPECT_FALSE(::IsWindow(dialog));
    // Its answer is dropped: whoever asked is gone with the picker.
    run_until([] { return false; }, 200ms);
    EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace pivoine::platform
