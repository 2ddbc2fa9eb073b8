#pragma once
// The password digest: SHA-256 of the text's UTF-8 bytes as 64 upper-case hexadecimal digits.
// Stored digests were written in upper case, so the case is part of the format.
#include <string>
#include <string_view>

#include "result.h"

namespace pivoine::commands {

// Fails only when the crypto library cannot work (out of memory).
Result<std::string> sha256_upper_hex(std::string_view bytes);

}  // namespace pivoine::commands
