#include "safety/data_restore.h"

#include <string>
#include <vector>

#include "safety/database_copy.h"
#include "platform/file_system.h"
#include "core/logger.h"

namespace pivoine::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "restore";

// Moves every file of `staged_pictures` to the same place below `pictures`, replacing a file of
// that name (a picture's name is made unique when imported, so it is the same picture).
Status move_pictures_in(const fs::path& staged_pictures, const fs::path& pictures)
{
    std::error_code error;
    fs::create_directories(pictures, error);
    if (!fs::exists(staged_pictures, error))
        return ok_status();
    // Listed first: the files leave the staged tree as they move.
    std::vector<fs::path> files;
    std::vector<fs::path> folders{pictures};
    for (fs::recursive_directory_iterator it(staged_pictures, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error))
            folders.push_back(pictures / it->path().lexically_relative(staged_pictures));
        else
            files.push_back(it->path());
    }
    if (error)
        return Error{"the restored pictures cannot be listed: " + system_error_text(error)};
    for (const auto& folder : folders) {
        fs::create_directories(folder, error);
        if (error)
            return Error{"the pictures folder cannot be created: " + system_error_text(error)};
    }
    for (const auto& file : files) {
        const fs::path place = pictures / file.lexically_relative(staged_pictures);
        if (auto failed = system_rename(file, place))
            return Error{"the picture " + utf8_of(place) + " cannot be put in place: " + system_error_text(failed)};
    }
    for (const auto& folder : folders)
        if (auto failed = sync_folder(folder))
            return Error{system_error_text(failed)};
    return ok_status();
}

}  // namespace

void discard_leftover_staging(const fs::path& data_folder)
{
    const fs::path staged = data_folder / staging_folder_name;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(staged, error)))
        return;
    fs::remove_all(staged, error);
    if (error)
        log_warn(log_target, "the leftover " + utf8_of(staged) + " could not be removed: " + system_error_text(error));
    else
        log_info(log_target, "removed " + utf8_of(staged) + ", left by a restore that was cut off");
}

Status install_staged_data(const fs::path& data_folder, const fs::path& staged, const ReleaseFolder& release_folder,
                           const SnapshotOptions& options)
{
    PIVOINE_TRY(check_database(staged / "data.sqlite"));
    auto before = take_snapshot(data_folder, "restore", SnapshotOptions{options.now, options.free_space_floor, false, options.gate});
    if (!before)
        return Error{"the current data could not be saved first, so nothing was restored: " + before.error().message};
    PIVOINE_TRY(move_pictures_in(staged / "pictures", data_folder / "pictures"));
    std::error_code error;
    const bool with_settings = fs::exists(staged / "settings.json", error);

    std::function<void()> take_up_again;
    if (release_folder)
        take_up_again = release_folder(data_folder);
    // The connection is closed cleanly, so no journal is hot; one left by a crash long ago
    // must not be played back into the database that replaces its own.
    for (const char* leftover : {"data.sqlite-journal", "data.sqlite-wal", "data.sqlite-shm"}) {
        std::error_code ignored;
        fs::remove(data_folder / leftover, ignored);
    }
    auto give_up = [&](Error failure) -> Status {
        if (take_up_again)
            take_up_again();
        return failure;
    };
    // The database goes first, the settings after it. Until the settings are in place the
    // current database stays reachable under another name of the same file, so that a failed
    // second rename puts it back and never leaves the backup's settings beside the current data
    // (nor the current settings beside the backup's data).
    const fs::path previous_database = staged / "previous-data.sqlite";
    if (with_settings) {
        std::error_code not_linked;
        fs::create_hard_link(data_folder / "data.sqlite", previous_database, not_linked);
        if (not_linked) {
            if (auto failed = copy_file_durably(data_folder / "data.sqlite", previous_database))
                return give_up(Error{"data.sqlite cannot be kept until the restore is done: " + system_error_text(failed)});
        }
    }
    if (auto failed = system_rename(staged / "data.sqlite", data_folder / "data.sqlite"))
        return give_up(Error{"data.sqlite cannot be replaced: " + system_error_text(failed)});
    if (with_settings) {
        if (auto failed = system_rename(staged / "settings.json", data_folder / "settings.json")) {
            if (auto back = system_rename(previous_database, data_folder / "data.sqlite"))
                log_error(log_target, "the database before the restore cannot be put back (snapshot " +
                                          before->value_or("") + " holds it): " + system_error_text(back));
            (void)sync_folder(data_folder);
            return give_up(Error{"settings.json cannot be replaced: " + system_error_text(failed)});
        }
    }
    if (auto failed = sync_folder(data_folder))
        log_warn(log_target, "the data folder could not be flushed: " + system_error_text(failed));
    log_info(log_target, "data restored in " + utf8_of(data_folder) + "; the state before is snapshot " + before->value_or(""));
    return ok_status();
}

Status restore_snapshot(const fs::path& data_folder, std::string_view name, const ReleaseFolder& release_folder,
                        const SnapshotOptions& options)
{
    const fs::path snapshot = PIVOINE_TRY(snapshot_folder(data_folder, name));
    const fs::path staged = data_folder / staging_folder_name;
    std::error_code error;
    fs::remove_all(staged, error);
    fs::create_directories(staged, error);
    if (error)
        return Error{"the restore cannot be prepared: " + system_error_text(error)};
    auto cleanup = [&] {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
    };
    // The snapshot itself stays as it is: it may be restored again.
    if (auto failed = copy_file_durably(snapshot / "data.sqlite", staged / "data.sqlite")) {
        cleanup();
        return Error{"the snapshot cannot be copied: " + system_error_text(failed)};
    }
    if (fs::exists(snapshot / "settings.json", error)) {
        if (auto failed = copy_file_durably(snapshot / "settings.json", staged / "settings.json")) {
            cleanup();
            return Error{"the snapshot cannot be copied: " + system_error_text(failed)};
        }
    }
    auto installed = install_staged_data(data_folder, staged, release_folder, options);
    cleanup();
    return installed;
}

}  // namespace pivoine::commands
