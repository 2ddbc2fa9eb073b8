#include "printing/pdf_export.h"

#include <memory>

#include "core/arg_reader.h"
#include "platform/file_system.h"
#include "app/host.h"
#include "core/logger.h"

namespace pivoine {

namespace {

constexpr std::string_view pdf_extension = ".pdf";
// Far longer than any notebook takes to print.
constexpr std::chrono::seconds stale_partial_age = std::chrono::minutes(10);

Result<std::filesystem::path> checked_folder(const std::string& folder)
{
    const std::filesystem::path path = path_from_utf8(folder);
    if (folder.empty() || !is_absolute_path(path))
        return Error{"the folder must be an absolute path: " + folder};
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return Error{"cannot open the folder " + folder + ": " + system_error_text(error)};
    if (!std::filesystem::is_directory(canonical, error))
        return Error{"not a folder: " + folder};
    return canonical;
}

void discard(const std::filesystem::path& partial)
{
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
}

}  // namespace

Status check_pdf_file_name(std::string_view name)
{
    return check_export_file_name(name, pdf_extension);
}

Result<std::filesystem::path> create_partial_pdf(const std::filesystem::path& folder, std::string_view name)
{
    PIVOINE_TRY(check_pdf_file_name(name));
    return create_hidden_partial(folder, name);
}

int discard_stale_partial_pdfs(const std::filesystem::path& folder, std::chrono::seconds age)
{
    int discarded = discard_stale_partials(folder, pdf_extension, age);
    if (discarded > 0)
        log_info("export_pdf", "removed " + std::to_string(discarded) + " partial notebook(s) left by an interrupted export in " +
                                   utf8_of(folder));
    return discarded;
}

Result<std::filesystem::path> publish_pdf(const std::filesystem::path& partial, const std::filesystem::path& folder,
                                          std::string_view name)
{
    PIVOINE_TRY(check_pdf_file_name(name));
    // Opened to write (Windows flushes only such a handle), never through a link.
    auto file = open_file(partial, FileAccess::write);
    if (!file)
        return Error{"cannot open " + file.error().message};
    if (auto error = file->sync_and_close())
        return Error{"cannot write " + utf8_of(partial) + ": " + system_error_text(error)};
    auto path = PIVOINE_TRY(publish_numbered(partial, folder, name, pdf_extension));
    // The notebook is whole on the disk; only its new name might not outlive a power cut
    // (some shares refuse to flush a folder). Saying it failed would be untrue.
    if (auto unsynced = sync_folder(folder))
        log_warn("export_pdf", "cannot flush " + utf8_of(folder) + ": " + system_error_text(unsynced));
    return path;
}

void register_pdf_export_commands(Host& host)
{
    host.router().add_command("can_export_pdf", [&host](const Json&) -> Result<Json> {
        WindowHost* windows = host.window_host();
        if (!windows)
            return Error{"windows are not available"};
        PIVOINE_TRY(windows->can_print_to_pdf());
        // The print window then sends its page with each file.
        return Json{{"sendsPage", windows->prints_page_copy()}};
    });

    host.router().add_window_command("export_pdf", [&host](const Call& call, Responder responder) {
        // Only the print window exports, and only its own page.
        if (call.window != app_config::print_window.label) {
            responder.reject("export_pdf is for the print window only");
            return;
        }
        WindowHost* windows = host.window_host();
        if (!windows) {
            responder.reject("windows are not available");
            return;
        }
        if (auto refused = windows->can_print_to_pdf(); !refused) {
            responder.reject(refused.error().message);
            return;
        }
        ArgReader reader("export_pdf", call.args);
        auto folder = reader.string("folder");
        auto file_name = reader.string("fileName");
        auto page = reader.optional_string("page");
        if (!folder || !file_name || !page) {
            responder.reject((!folder ? folder.error() : !file_name ? file_name.error() : page.error()).message);
            return;
        }
        if (windows->prints_page_copy() && (!*page || (*page)->empty())) {
            responder.reject("export_pdf needs the page to print here");
            return;
        }
        auto checked = checked_folder(*folder);
        if (!checked) {
            responder.reject(checked.error().message);
            return;
        }
        // Printed under a hidden name and named only once complete and on the disk: a crash or
        // a power cut mid-print must not leave a notebook a teacher could send to a family.
        auto partial = create_partial_pdf(*checked, *file_name);
        if (!partial) {
            responder.reject(partial.error().message);
            return;
        }
        windows->print_to_pdf(call.window, page->value_or(std::string()), utf8_of(*partial),
                              [&host, responder, partial = *partial, folder = *checked, name = *file_name](Status printed) {
            if (!printed) {
                discard(partial);
                log_error("export_pdf", utf8_of(partial) + ": " + printed.error().message);
                responder.reject(printed.error().message);
                return;
            }
            // Flushing a file of several megabytes may take a while, and so may reading a folder
            // on a share: not on the windows' loop. What an earlier interrupted export left in
            // this folder goes too.
            auto failed = [responder, partial](const std::string& reason) {
                discard(partial);
                responder.reject(reason);
            };
            host.pool().submit([responder, partial, folder, name] {
                discard_stale_partial_pdfs(folder, stale_partial_age);
                auto published = publish_pdf(partial, folder, name);
                if (!published) {
                    discard(partial);
                    log_error("export_pdf", published.error().message);
                    responder.reject(published.error().message);
                    return;
                }
                responder.resolve(Json(utf8_of(*published)));
            }, failed);
        });
    });
}

}  // namespace pivoine
