#pragma once
// Putting restored data in place: from a snapshot, or from a backup archive already extracted
// and checked. The current state is snapshotted first, so that every restore can be undone.
#include <filesystem>
#include <string_view>

#include "safety/move_data.h"
#include "core/result.h"
#include "safety/snapshots.h"

namespace pivoine::commands {

// Where restored data waits, inside the data folder so that renames move it in place.
inline constexpr std::string_view staging_folder_name = ".restore-staging";

// Removes the staging folder a restore cut off by a crash left in `data_folder`: it may be as
// large as the archive it came from. Only for when no restore is running.
void discard_leftover_staging(const std::filesystem::path& data_folder);

// `staged` holds a data.sqlite, maybe a settings.json and a pictures folder. The database is
// checked, the current state snapshotted, the pictures added to the data folder's (a picture
// is never removed: the snapshot taken just before may still name it), then the database
// connections inside the folder are released and settings.json and data.sqlite replaced by
// renames. Nothing of the current data changes when any step before the renames fails.
Status install_staged_data(const std::filesystem::path& data_folder, const std::filesystem::path& staged,
                           const ReleaseFolder& release_folder, const SnapshotOptions& options = {});

// Restores the snapshot `name` of the data folder.
Status restore_snapshot(const std::filesystem::path& data_folder, std::string_view name,
                        const ReleaseFolder& release_folder, const SnapshotOptions& options = {});

}  // namespace pivoine::commands
