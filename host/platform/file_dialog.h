#pragma once
// The system's own file and folder dialog behind the Picker interface (Windows' common item
// dialog), and what it is asked to show: worked out from a page's request in the same way on
// every system, so that it is tested on both.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/picker.h"

namespace pivoine::platform {

// One entry of the dialog's list of file types: the name the page gives it ("Carnet Pivoine")
// and its patterns as the system writes them ("*.png;*.jpeg").
struct FileDialogFilter {
    std::string name;
    std::string patterns;
};

// What a request's default path is, as the system sees it.
enum class DefaultPathKind {
    folder,      // an existing folder: the dialog opens in it
    not_folder,  // a file, or nothing yet: the dialog opens in its folder and proposes its name
    unusable,    // not absolute: the dialog opens where it would have opened anyway
};

struct FileDialogSetup {
    bool folders = false;  // a folder is chosen, not a file
    std::string title;     // empty: the system's own
    std::vector<FileDialogFilter> filters;
    std::optional<std::string> folder;     // the folder it opens in, with backslashes
    std::optional<std::string> file_name;  // the name it proposes (files only)
};

// The dialog for `request`. A folder dialog shows no file types. Extensions that would change
// the patterns' meaning (a ';', a wildcard other than "*" alone, a separator) are left out, and
// so is a filter left with none; a filter without a name is named by its patterns.
FileDialogSetup file_dialog_setup(const PickerRequest& request,
                                  const std::function<DefaultPathKind(const std::string&)>& kind_of);

#ifdef _WIN32
// The common item dialog (IFileOpenDialog), shown on a thread of its own (a single-threaded
// apartment, as the dialog needs) so that the main loop goes on; its answer is handed to the
// main loop. It opens above the window in front (the browser's) and takes the keyboard. One
// dialog at a time: a request made while one is open answers "nothing chosen" at once and
// brings the open dialog to the front again, where the teacher finds it.
class FileDialogPicker final : public Picker {
public:
    FileDialogPicker();
    // Closes an open dialog (its request then gets no answer) and waits for its thread.
    ~FileDialogPicker() override;
    FileDialogPicker(const FileDialogPicker&) = delete;
    FileDialogPicker& operator=(const FileDialogPicker&) = delete;

    void pick(const PickerRequest& request, Done done) override;

    // Closes the open dialog as if the teacher cancelled it: its request answers "nothing
    // chosen". Nothing happens when none is open.
    void cancel();
    // Whether a dialog is open (from the loop thread).
    bool open() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
#endif

}  // namespace pivoine::platform
