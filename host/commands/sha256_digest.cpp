/*
 * Hashes a byte string in one OpenSSL call and spells the digest out, two hexadecimal digits per
 * byte.
 */
#include "sha256_digest.h"

#include <openssl/evp.h>

#include <array>

namespace pivoine::commands {

Result<std::string> sha256_upper_hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return Error{"the SHA-256 digest could not be computed"};
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half goes first: byte 0x3F gives "3", then "F".
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0F]);
    }
    return text;
}

}  // namespace pivoine::commands
