/*
 * Computes SHA-256 digests, in one call or piece by piece, and spells both through one helper that
 * is given its digit set, so the two forms differ only in letter case.
 */
#include "safety/sha256_digest.h"

namespace pivoine::commands {

namespace {

std::string hex(const platform::Sha256Bytes& digest, const char* digits)
{
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        // The high half goes first: the byte 0x3A gives "3", then "A".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace

Result<std::string> sha256_upper_hex(std::string_view bytes)
{
    platform::Sha256Digest digest;
    digest.update(bytes.data(), bytes.size());
    auto done = digest.finish();
    if (!done)
        return Error{"the SHA-256 digest could not be computed"};
    return hex(*done, "0123456789ABCDEF");
}

void Sha256::update(const void* data, std::size_t size) { m_digest.update(data, size); }

std::string Sha256::finish_lower_hex()
{
    auto done = m_digest.finish();
    return done ? hex(*done, "0123456789abcdef") : std::string();
}

}  // namespace pivoine::commands
