#include "pdf_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "arg_reader.h"
#include "file_system.h"
#include "host.h"
#include "logger.h"

namespace pivoine {

namespace {

constexpr std::string_view pdf_extension = ".pdf";
// NAME_MAX is 255 bytes on the usual Linux file systems; keep room for " (999)".
constexpr std::size_t max_name_bytes = 240;
constexpr int max_numbered = 999;
// ".{name}.part-XXXXXX": hidden, and plainly not a finished notebook.
constexpr std::string_view partial_marker = ".part-";
constexpr std::string_view partial_suffix = "XXXXXX";  // mkostemp's
// Far longer than any notebook takes to print.
constexpr std::chrono::seconds stale_partial_age = std::chrono::minutes(10);

bool refused_character(unsigned char c)
{
    // Control characters, the separator, and what FAT/NTFS volumes (USB keys, shares) refuse.
    return c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<std::filesystem::path> checked_folder(const std::string& folder)
{
    std::filesystem::path path(folder);
    if (folder.empty() || !path.is_absolute())
        return Error{"the folder must be an absolute path: " + folder};
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return Error{"cannot open the folder " + folder + ": " + system_error_text(error)};
    if (!std::filesystem::is_directory(canonical, error))
        return Error{"not a folder: " + folder};
    return canonical;
}

// 0 once `from` is named `to`; EEXIST, and nothing changed, when `to` is taken (a link
// included, never followed); another error number when the rename failed.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // Network shares know no such rename; a hard link is refused the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    // FAT volumes (USB keys) know neither: take the name with an exclusive creation, then
    // rename onto that empty file of our own (a crash in between leaves it empty, never half
    // a notebook).
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    int error = errno;
    ::unlink(to.c_str());
    return error;
}

std::string numbered_name(std::string_view name, int number)
{
    if (number == 1)
        return std::string(name);
    std::string stem(name.substr(0, name.size() - pdf_extension.size()));
    return stem + " (" + std::to_string(number) + ")" + std::string(pdf_extension);
}

void discard(const std::filesystem::path& partial)
{
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
}

}  // namespace

Status check_pdf_file_name(std::string_view name)
{
    if (name.size() <= pdf_extension.size() || !name.ends_with(pdf_extension))
        return Error{"the file name must end with .pdf: " + std::string(name)};
    if (name.size() > max_name_bytes)
        return Error{"the file name is too long: " + std::string(name)};
    for (unsigned char c : name)
        if (refused_character(c))
            return Error{"the file name holds a character that file systems refuse: " + std::string(name)};
    // A leading dot hides the file; with no separator "." and ".." cannot arise past this.
    if (name.front() == '.' || name.front() == ' ')
        return Error{"the file name must not start with a dot or a blank: " + std::string(name)};
    return ok_status();
}

Result<std::filesystem::path> create_partial_pdf(const std::filesystem::path& folder, std::string_view name)
{
    PIVOINE_TRY(check_pdf_file_name(name));
    std::string path = (folder / ("." + std::string(name) + std::string(partial_marker) + std::string(partial_suffix))).string();
    FileDescriptor file(::mkostemp(path.data(), O_CLOEXEC));
    if (!file.valid())
        return Error{"cannot create a file in " + folder.string() + ": " + system_error_text(errno)};
    // The finished notebook gets the usual mode of a new file, not mkstemp's private one.
    ::fchmod(file.get(), 0644);
    return std::filesystem::path(path);
}

int discard_stale_partial_pdfs(const std::filesystem::path& folder, std::chrono::seconds age)
{
    const std::string marker = std::string(pdf_extension) + std::string(partial_marker);
    const int discarded = discard_stale_files(folder, [&marker](std::string_view name) {
        const auto at = name.rfind(marker);
        return name.size() >= 2 && name.front() == '.' && at != std::string_view::npos && at != 0 &&
               name.size() == at + marker.size() + partial_suffix.size();
    }, age);
    if (discarded > 0)
        log_info("export_pdf", "removed " + std::to_string(discarded) +
                                   " partial notebook(s) left by an interrupted export in " + folder.string());
    return discarded;
}

Result<std::filesystem::path> publish_pdf(const std::filesystem::path& partial, const std::filesystem::path& folder,
                                          std::string_view name)
{
    PIVOINE_TRY(check_pdf_file_name(name));
    FileDescriptor file(::open(partial.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return Error{"cannot open " + partial.string() + ": " + system_error_text(errno)};
    if (auto error = file.sync_and_close())
        return Error{"cannot write " + partial.string() + ": " + system_error_text(error)};
    for (int number = 1; number <= max_numbered; ++number) {
        auto path = folder / numbered_name(name, number);
        // The name was checked to be one component; this says so once more, where it matters.
        if (path.parent_path() != folder || !lies_within(path, folder))
            return Error{"the file would leave the folder: " + std::string(name)};
        int error = rename_without_replacing(partial, path);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return Error{"cannot name " + path.string() + ": " + system_error_text(error)};
        // The notebook is whole on the disk; only its new name might not outlive a power cut
        // (some shares refuse to flush a folder). Saying it failed would be untrue.
        if (auto unsynced = sync_folder(folder))
            log_warn("export_pdf", "cannot flush " + folder.string() + ": " + system_error_text(unsynced));
        return path;
    }
    return Error{"too many files named " + std::string(name) + " in " + folder.string()};
}

void register_pdf_export_commands(Host& host)
{
    host.router().add_command("can_export_pdf", [&host](const Json&) -> Result<Json> {
        WindowHost* windows = host.window_host();
        if (!windows)
            return Error{"windows are not available"};
        PIVOINE_TRY(windows->can_print_to_pdf());
        return Json(true);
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
        if (!folder || !file_name) {
            responder.reject((!folder ? folder.error() : file_name.error()).message);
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
        windows->print_to_pdf(call.window, partial->string(),
                              [&host, responder, partial = *partial, folder = *checked, name = *file_name](Status printed) {
            if (!printed) {
                discard(partial);
                log_error("export_pdf", partial.string() + ": " + printed.error().message);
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
                responder.resolve(Json(published->string()));
            }, failed);
        });
    });
}

}  // namespace pivoine
