#pragma once
// A known folder of the user, asked of the shell by its identifier (never built from
// environment variables). Seen only inside host/platform/windows/.
#include "platform/windows/win32.h"

#include <shlobj.h>
#include <knownfolders.h>

#include <filesystem>

#include "core/result.h"

namespace pivoine::platform::win32 {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what);

}  // namespace pivoine::platform::win32
