#pragma once
// Base64 (RFC 4648, with padding): bytes as text in JSON, both ways.
#include <string>
#include <string_view>

#include "core/result.h"

namespace pivoine {

std::string base64_of(std::string_view bytes);

// The bytes of a padded base64 text; anything else (a stray character, a wrong length, bits
// left after the padding) is an error.
Result<std::string> bytes_of_base64(std::string_view text);

}  // namespace pivoine
