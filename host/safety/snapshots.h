#pragma once
// Snapshots of the data folder's database and settings, kept in its `snapshots` folder, one
// folder per snapshot named by its UTC date and time ("2026-12-16_14-21-07"). Pictures are not
// copied: the program never modifies nor deletes one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safety/database_copy.h"
#include "core/result.h"

namespace pivoine::commands {

using Clock = std::chrono::system_clock;

inline constexpr std::string_view snapshots_folder_name = "snapshots";
// A snapshot is never written when less than this would remain free on the disk.
inline constexpr std::uintmax_t default_free_space_floor = 200ull * 1024 * 1024;

struct SnapshotOptions {
    Clock::time_point now = Clock::now();
    std::uintmax_t free_space_floor = default_free_space_floor;
    // For the snapshot at start: none when one was already taken the same day.
    bool once_a_day = false;
    StatementGate gate{};
};

// Takes a snapshot of `data_folder` (its data.sqlite and settings.json) and prunes the old
// ones. Answers the new snapshot's name, or nothing when `once_a_day` found one of today.
// `reason` is a short word kept with the snapshot ("start", "delete-classroom", ...).
Result<std::optional<std::string>> take_snapshot(const std::filesystem::path& data_folder, std::string_view reason,
                                                 const SnapshotOptions& options = {});

struct SnapshotInfo {
    std::string name;
    std::string reason;
    std::optional<DatabaseCounts> counts;  // none when the copy cannot be read
};
// Newest first. Folders being written (hidden names) are not listed.
std::vector<SnapshotInfo> list_snapshots(const std::filesystem::path& data_folder);

// The folder of the snapshot `name`, or an error when `name` is not a snapshot's name or no
// such snapshot exists.
Result<std::filesystem::path> snapshot_folder(const std::filesystem::path& data_folder, std::string_view name);

// Which of `names` the retention keeps: the ten newest, and the newest of each of the twelve
// calendar months ending with the month of `now`.
std::vector<std::string> snapshots_to_keep(std::vector<std::string> names, Clock::time_point now);

// The snapshot name for a moment, in UTC.
std::string snapshot_name(Clock::time_point moment);

}  // namespace pivoine::commands
