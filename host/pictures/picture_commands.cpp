#include "pictures/picture_commands.h"

#include "core/arg_reader.h"
#include "pictures/picture_import.h"
#include "pictures/picture_listing.h"
#include "core/router.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pivoine {

namespace {

// A photograph is decoded at full size, several megabytes at a time. Once freed, the
// allocator keeps that memory for later allocations of the process, which holds it for the
// rest of the session; an import gives it back to the system instead.
void release_freed_memory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

void register_picture_commands(Router& router)
{
    router.add_command("copy_picture", [](const Json& args) -> Result<Json> {
        ArgReader reader("copy_picture", args);
        std::string src = PIVOINE_TRY(reader.string("src"));
        std::string dest = PIVOINE_TRY(reader.string("dest"));
        bool resize = PIVOINE_TRY(reader.boolean("resize"));
        Result<bool> done = resize ? import_picture(src, dest) : copy_picture_file(src, dest);
        if (resize)
            release_freed_memory();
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
