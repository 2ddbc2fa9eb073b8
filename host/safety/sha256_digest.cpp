#include "safety/sha256_digest.h"

#include <openssl/evp.h>

#include <array>

namespace pivoine::commands {

namespace {

std::string hex(const unsigned char* digest, unsigned int length, const char* digits)
{
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

}  // namespace

Result<std::string> sha256_upper_hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return Error{"the SHA-256 digest could not be computed"};
    return hex(digest.data(), length, "0123456789ABCDEF");
}

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    m_failed = !m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256::update(const void* data, std::size_t size)
{
    if (!m_failed && EVP_DigestUpdate(m_context.get(), data, size) != 1)
        m_failed = true;
}

std::string Sha256::finish_lower_hex()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1)
        return {};
    m_failed = true;
    return hex(digest.data(), length, "0123456789abcdef");
}

}  // namespace pivoine::commands
