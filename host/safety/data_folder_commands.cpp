/*
 * Connects three router commands to the functions that do the work. Each handler reads its
 * arguments by name and returns at the first error, so nothing runs on incomplete arguments.
 */
#include "safety/data_folder_commands.h"

#include "core/arg_reader.h"
#include "safety/move_data.h"
#include "platform/platform.h"
#include "core/router.h"
#include "safety/sha256_digest.h"

namespace pivoine {

void register_data_folder_commands(Router& router, ReleaseDataFolder release_folder, std::filesystem::path move_journal)
{
    // Both values are moved into the handler because it runs long after this function has
    // returned.
    router.add_command("move_data", [release = std::move(release_folder),
                                     journal = std::move(move_journal)](const Json& args) -> Result<Json> {
        ArgReader reader("move_data", args);
        auto src_folder = PIVOINE_TRY(reader.string("srcFolder"));
        auto target_folder = PIVOINE_TRY(reader.string("targetFolder"));
        // Blocks until the move has ended; true is answered only on success, as a failure leaves
        // through PIVOINE_TRY.
        PIVOINE_TRY(commands::move_data(src_folder, target_folder, release, commands::system_rename, journal));
        return Json(true);
    });

    router.add_command("show_in_folder", [](const Json& args) -> Result<Json> {
        ArgReader reader("show_in_folder", args);
        auto path = PIVOINE_TRY(reader.string("path"));
        PIVOINE_TRY(platform::show_in_file_manager(path));
        // Success has no value to report, so the answer is a JSON null.
        return Json(nullptr);
    });

    // The text is a password: it is never logged, not even on failure.
    router.add_command("get_sha256_hash", [](const Json& args) -> Result<Json> {
        ArgReader reader("get_sha256_hash", args);
        auto text = PIVOINE_TRY(reader.string("strToHash"));
        return Json(PIVOINE_TRY(commands::sha256_upper_hex(text)));
    });
}

}  // namespace pivoine
