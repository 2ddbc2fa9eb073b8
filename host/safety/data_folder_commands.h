#pragma once
// Registers the synchronous commands `move_data`, `show_in_folder` and `get_sha256_hash`.
#include <filesystem>
#include <functional>

namespace pivoine {

class Router;

// `release_folder` is called by `move_data` with the data folder before anything moves, so
// that whoever holds files open inside it (the SQL store bridge) lets go of them; what it
// answers takes them up again when the move fails.
using ReleaseDataFolder = std::function<std::function<void()>(const std::filesystem::path&)>;
// `move_journal` is where `move_data` records a move for commands::finish_interrupted_move.
void register_data_folder_commands(Router& router, ReleaseDataFolder release_folder,
                                   std::filesystem::path move_journal = {});

}  // namespace pivoine
