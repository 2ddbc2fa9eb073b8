#pragma once
// SHA-256 digests: the password digest (64 upper-case hexadecimal digits; stored digests were
// written in upper case, so the case is part of that format) and a running digest for files.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/sha256.h"

namespace pivoine::commands {

// Fails only when the crypto library cannot work (out of memory).
Result<std::string> sha256_upper_hex(std::string_view bytes);

// A digest fed piece by piece, for files too large to hold at once.
class Sha256 {
public:
    void update(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits, as the usual checksum tools write them; empty when
    // the crypto library failed. Ends the digest.
    std::string finish_lower_hex();

private:
    platform::Sha256Digest m_digest;
};

}  // namespace pivoine::commands
