/*
 * Connects two page commands to the picture code: each handler reads its arguments through an
 * ArgReader, and the first one missing or of the wrong type ends the call with that error.
 */
#include "picture_commands.h"

#include "arg_reader.h"
#include "picture_import.h"
#include "picture_listing.h"
#include "router.h"

namespace pivoine {

void register_picture_commands(Router& router)
{
    router.add_command("copy_picture", [](const Json& args) -> Result<Json> {
        ArgReader reader("copy_picture", args);
        std::string src = PIVOINE_TRY(reader.string("src"));
        std::string dest = PIVOINE_TRY(reader.string("dest"));
        bool resize = PIVOINE_TRY(reader.boolean("resize"));
        Result<bool> done = resize ? import_picture(src, dest) : copy_picture_file(src, dest);
        // Tests for an error, not the bool inside: import_picture gives false for a source without
        // an extension, which is still a value.
        if (!done)
            return std::move(done).error();
        return Json(*done);
    });
    router.add_command("get_all_pictures", [](const Json& args) -> Result<Json> {
        ArgReader reader("get_all_pictures", args);
        std::string folder = PIVOINE_TRY(reader.string("picturesPath"));
        return Json(list_picture_names(folder));
    });
}

}  // namespace pivoine
