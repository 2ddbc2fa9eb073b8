#include "desktop/native_picker.h"

#include <memory>
#include <string>

#include "desktop/gobject_ptr.h"

namespace pivoine::desktop {

namespace {

// One open chooser; it frees itself once the teacher answers.
struct PendingPick {
    GObjectPtr<GtkFileChooserNative> chooser;
    Picker::Done done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (path)
            chosen = std::string(path.get());
    }
    gtk_native_dialog_destroy(dialog);
    pending->done(chosen);
}

void add_filters(GtkFileChooser* chooser, const std::vector<PickerFilter>& filters)
{
    for (const PickerFilter& entry : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
        gtk_file_filter_set_name(filter, entry.name.c_str());
        for (const std::string& extension : entry.extensions) {
            if (extension == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // GTK patterns are case-sensitive; "JPG" and "jpg" must both match.
            std::string pattern = "*.";
            for (char c : extension) {
                auto lower = static_cast<char>(g_ascii_tolower(c));
                auto upper = static_cast<char>(g_ascii_toupper(c));
                if (lower == upper)
                    pattern.push_back(c == '[' || c == ']' || c == '*' || c == '?' ? '?' : c);
                else
                    pattern.append({'[', lower, upper, ']'});
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

}  // namespace

void NativePicker::pick(const PickerRequest& request, Done done)
{
    GtkFileChooserAction action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    auto pending = std::make_unique<PendingPick>();
    pending->chooser.reset(gtk_file_chooser_native_new(title, m_parent ? m_parent() : nullptr, action, nullptr, nullptr));
    pending->done = std::move(done);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->chooser.get());
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (request.default_path) {
        if (g_file_test(request.default_path->c_str(), G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(chooser, request.default_path->c_str());
        else
            gtk_file_chooser_set_filename(chooser, request.default_path->c_str());
    } else if (request.directory) {
        // Left to itself the chooser may open on its recent files, where no folder can be
        // chosen; the teacher's documents (or home folder) is where a folder is looked for.
        const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        gtk_file_chooser_set_current_folder(chooser, documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir());
    }
    if (!request.directory)
        add_filters(chooser, request.filters);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending.get());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    pending.release();  // owned by the "response" handler from here on
}

}  // namespace pivoine::desktop
