#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace pivoine::platform {

// The algorithm's provider is opened once per digest: its cost is small beside the files
// the digests are made of.
struct Sha256Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
    ~State()
    {
        if (hash)
            ::BCryptDestroyHash(hash);
        if (algorithm)
            ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256Digest::Sha256Digest() : m_state(std::make_unique<State>())
{
    // With no object buffer given, BCrypt keeps the hash's state itself (Windows 7 and later).
    m_state->failed = !BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                      !BCRYPT_SUCCESS(::BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256Digest::~Sha256Digest() = default;
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;

void Sha256Digest::update(const void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (!m_state->failed && size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        if (!BCRYPT_SUCCESS(::BCryptHashData(m_state->hash, bytes, chunk, 0)))
            m_state->failed = true;
        bytes += chunk;
        size -= chunk;
    }
}

std::optional<Sha256Bytes> Sha256Digest::finish()
{
    Sha256Bytes digest{};
    const bool done =
        !m_state->failed && BCRYPT_SUCCESS(::BCryptFinishHash(m_state->hash, digest.data(), digest.size(), 0));
    m_state->failed = true;
    if (!done)
        return std::nullopt;
    return digest;
}

}  // namespace pivoine::platform
