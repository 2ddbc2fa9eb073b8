#include "print_page.h"

#include <string>

#include "gobject_ptr.h"
#include "logger.h"

namespace pivoine::desktop {

namespace {

constexpr double margin_mm = 10.0;

// The dialog remembers the teacher's printer and options from one print to the next.
GObjectPtr<GtkPrintSettings>& remembered_settings()
{
    static GObjectPtr<GtkPrintSettings> settings;
    return settings;
}

GObjectPtr<GtkPageSetup> a4_page_setup()
{
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup.get(), a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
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

}  // namespace

void print_page(WebKitPrintOperation* operation, GtkWindow* parent, const std::optional<std::string>& pdf_path)
{
    auto setup = a4_page_setup();
    webkit_print_operation_set_page_setup(operation, setup.get());

    if (pdf_path) {
        GError* error = nullptr;
        GCharPtr uri(g_filename_to_uri(pdf_path->c_str(), nullptr, &error));
        if (!uri) {
            log_error("desktop", "cannot print to " + *pdf_path + ": " + (error ? error->message : "bad path"));
            g_clear_error(&error);
            return;
        }
        GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
        gtk_print_settings_set_printer(settings.get(), "Print to File");
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        webkit_print_operation_set_print_settings(operation, settings.get());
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

}  // namespace pivoine::desktop
