#include "desktop/print_page.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/gobject_ptr.h"
#include "core/logger.h"

namespace pivoine::desktop {

namespace {

constexpr double margin_mm = 10.0;

// The dialog remembers the teacher's printer and options from one print to the next.
GObjectPtr<GtkPrintSettings>& remembered_settings()
{
    static GObjectPtr<GtkPrintSettings> settings;
    return settings;
}

GObjectPtr<GtkPageSetup> a4_page_setup(PageOrientation orientation = PageOrientation::portrait)
{
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup.get(), a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup.get(), orientation == PageOrientation::landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                                                         : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup.get(), margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup.get(), margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup.get(), margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup.get(), margin_mm, GTK_UNIT_MM);
    return setup;
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer)
{
    log_error("desktop", std::string("printing failed: ") + (error ? error->message : "unknown error"));
}

// Printing goes on after the "print" signal returns; the operation lives until it finishes.
void on_finished(WebKitPrintOperation* operation, gpointer)
{
    log_info("desktop", "printing finished");
    g_object_unref(operation);
}

void keep_until_finished(WebKitPrintOperation* operation)
{
    g_object_ref(operation);
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), nullptr);
}

// The print settings of the dialog's "Print to File" printer writing a PDF at `path`.
Result<GObjectPtr<GtkPrintSettings>> pdf_file_settings(const std::string& path)
{
    GError* error = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &error));
    if (!uri) {
        std::string message = "cannot print to " + path + ": " + (error ? error->message : "bad path");
        g_clear_error(&error);
        return Error{message};
    }
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    return settings;
}

// The outcome of one print into a file, attached to its operation. "failed" comes before
// "finished"; whichever is first decides. Freed with the operation: if that happens before
// "finished" the caller still hears of it.
struct FileOutcome {
    std::function<void(Status)> done;
    std::string failure;

    void answer(Status status)
    {
        if (auto call = std::exchange(done, nullptr))
            call(std::move(status));
    }
    ~FileOutcome() { answer(Error{failure.empty() ? "printing stopped before the file was complete" : failure}); }
};

constexpr const char* outcome_key = "pivoine-file-outcome";

void on_file_failed(WebKitPrintOperation* operation, GError* error, gpointer)
{
    auto* outcome = static_cast<FileOutcome*>(g_object_get_data(G_OBJECT(operation), outcome_key));
    outcome->failure = std::string("printing failed: ") + (error ? error->message : "unknown error");
    log_error("desktop", outcome->failure);
}

void on_file_finished(WebKitPrintOperation* operation, gpointer)
{
    auto* outcome = static_cast<FileOutcome*>(g_object_get_data(G_OBJECT(operation), outcome_key));
    if (outcome->failure.empty())
        outcome->answer(ok_status());
    else
        outcome->answer(Error{outcome->failure});
    g_object_unref(operation);
}

}  // namespace

PageOrientation orientation_from_page(const char* asked)
{
    return asked && std::string_view(asked) == "landscape" ? PageOrientation::landscape : PageOrientation::portrait;
}

void print_page(WebKitPrintOperation* operation, GtkWindow* parent, const std::optional<std::string>& pdf_path,
                PageOrientation orientation)
{
    auto setup = a4_page_setup(orientation);
    webkit_print_operation_set_page_setup(operation, setup.get());

    if (pdf_path) {
        auto settings = pdf_file_settings(*pdf_path);
        if (!settings) {
            log_error("desktop", settings.error().message);
            return;
        }
        webkit_print_operation_set_print_settings(operation, settings->get());
        keep_until_finished(operation);
        webkit_print_operation_print(operation);
        return;
    }

    if (remembered_settings())
        webkit_print_operation_set_print_settings(operation, remembered_settings().get());
    // The dialog runs to its end here; the pages are printed afterwards, and only when the
    // teacher confirmed (a cancelled dialog never emits "finished").
    WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, parent);
    if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
        return;
    remembered_settings() = retain(webkit_print_operation_get_print_settings(operation));
    keep_until_finished(operation);
}

void print_page_to_file(WebKitPrintOperation* operation, const std::string& path, std::function<void(Status)> done)
{
    auto settings = pdf_file_settings(path);
    if (!settings) {
        done(Error{settings.error().message});
        return;
    }
    auto setup = a4_page_setup();
    webkit_print_operation_set_page_setup(operation, setup.get());
    webkit_print_operation_set_print_settings(operation, settings->get());
    auto outcome = std::make_unique<FileOutcome>();
    outcome->done = std::move(done);
    // The operation owns the outcome from here.
    g_object_set_data_full(G_OBJECT(operation), outcome_key, outcome.release(),
                           [](gpointer data) { std::unique_ptr<FileOutcome>(static_cast<FileOutcome*>(data)); });
    // Kept alive until "finished", like a print the teacher started.
    g_object_ref(operation);
    g_signal_connect(operation, "failed", G_CALLBACK(on_file_failed), nullptr);
    g_signal_connect(operation, "finished", G_CALLBACK(on_file_finished), nullptr);
    webkit_print_operation_print(operation);
}

}  // namespace pivoine::desktop
