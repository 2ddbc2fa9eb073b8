#pragma once
// The entry point of the module that decodes HEIC/HEIF pictures (heif_module.cpp), as the
// program calls it (heif_via_module.cpp).
#include <filesystem>

#include "pictures/image.h"
#include "core/result.h"

namespace pivoine {

using HeifDecodeEntry = void (*)(const std::filesystem::path* path, Result<DecodedPicture>* answer);
inline constexpr char heif_decode_entry_name[] = "pivoine_heif_decode";

}  // namespace pivoine
