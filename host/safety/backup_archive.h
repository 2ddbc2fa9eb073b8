#pragma once
// Backups of the whole data folder in one ZIP archive that any archive tool opens: a
// consistent copy of the database, settings.json, every picture, and "manifest.json", which
// lists every member with its size and SHA-256 so that a restore can check the archive whole
// before it replaces anything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "safety/move_data.h"
#include "core/result.h"
#include "safety/snapshots.h"
#include "safety/zip_members.h"

namespace pivoine::commands {

inline constexpr std::string_view manifest_name = "manifest.json";

// Writes the backup of `data_folder` to `archive` and answers the archive's path. The archive
// is written under a hidden name beside it (".{name}.part-XXXXXX"), flushed, and only then
// renamed, never onto an existing file (it then takes the next free name): a backup cut off
// at any moment leaves no file under the final name, and the next backup in that folder
// removes such a hidden file once it is an hour old.
struct WrittenBackup {
    std::filesystem::path archive;
    // Pictures left out because a restore would refuse their names (a backslash, or bytes
    // that are not UTF-8): the program never names a picture so.
    std::size_t skipped_pictures = 0;
};
Result<WrittenBackup> write_backup(const std::filesystem::path& data_folder, const std::filesystem::path& archive,
                    const Progress& progress = {}, const StatementGate& gate = {});

// A new archive's path in `folder`: "Pivoine-sauvegarde-2026-12-16.zip", with "-2", "-3"...
// when that file exists.
std::filesystem::path backup_path_in(const std::filesystem::path& folder, Clock::time_point now = Clock::now());

// Extracts `archive` into `staging` (which must not exist) and checks it: only the members
// a backup holds, each listed in the manifest once, with its size and checksum. Any fault
// fails and leaves `staging` removed. No member is written past the point where less than
// `free_space_floor` would stay free, whatever size it claims.
Status extract_backup(const std::filesystem::path& archive, const std::filesystem::path& staging,
                      const Progress& progress = {}, std::uintmax_t free_space_floor = default_free_space_floor);

// Begins the error of a restore refused because the archive is not a whole backup.
inline constexpr std::string_view damaged_archive_prefix = "damaged archive: ";

// Extracts and checks `archive`, then puts it in place of the data folder's content.
Status restore_backup(const std::filesystem::path& data_folder, const std::filesystem::path& archive,
                      const ReleaseFolder& release_folder, const Progress& progress = {},
                      const SnapshotOptions& options = {});

}  // namespace pivoine::commands
