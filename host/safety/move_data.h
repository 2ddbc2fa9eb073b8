#pragma once
// Moves the data folder's entries (settings.json, data.sqlite, pictures, and snapshots when
// there are any) to another folder. Nothing is ever lost: the target's own entries of those
// names are set aside in a folder of the target ("Pivoine-anciennes-donnees-{date}"), kept
// after the move and put back when it fails; a failed move puts back what had already moved,
// and a move to another file system copies, checks and only then removes the originals.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace pivoine::commands {

using RenameFunction = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
// Lets go of the files inside a folder; the answer takes them up again, for a move that
// failed and left everything in the source.
using ReleaseFolder = std::function<std::function<void()>(const std::filesystem::path& folder)>;

// The system's rename, replacing what `to` names: same volume only (cross_device_link otherwise).
std::error_code system_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// `name` in `folder`, both UTF-8.
std::filesystem::path entry_path(std::string_view folder, std::string_view name);

// `release_folder` is called with `src_folder` before anything is touched, so that open
// database connections inside it let go of their files; when the move fails, what it
// answered is called to take them up again. `rename` is a seam for tests.
// `journal` (when not empty) records the move before anything is renamed, for
// finish_interrupted_move; it stays after a move that succeeded, since the move only counts
// once config.json names the target.
Status move_data(const std::string& src_folder, const std::string& target_folder, const ReleaseFolder& release_folder,
                 const RenameFunction& rename = system_rename, const std::filesystem::path& journal = {});

// At start, before config.json is read: when `journal` records a move, finishes it if
// `config_file` names its target (nothing is left to do but forget the record), or else puts
// every entry back in the source and the target's own data set back in the target.
void finish_interrupted_move(const std::filesystem::path& journal, const std::filesystem::path& config_file);

}  // namespace pivoine::commands
