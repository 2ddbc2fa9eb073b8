/*
 * Wraps an OpenSSL digest context behind a hidden state, so that users of the class need no
 * OpenSSL header. One failure flag links the calls: once set, by an error or by finish(), update()
 * does nothing and finish() answers nothing.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace pivoine::platform {

struct Sha256Digest::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
    bool failed = false;
};

Sha256Digest::Sha256Digest() : m_state(std::make_unique<State>())
{
    // A null context stops the test before OpenSSL is called with it.
    m_state->failed = !m_state->context || EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr) != 1;
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256Digest::~Sha256Digest() = default;
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;

void Sha256Digest::update(const void* data, std::size_t size)
{
    if (!m_state->failed && EVP_DigestUpdate(m_state->context.get(), data, size) != 1)
        m_state->failed = true;
}

std::optional<Sha256Bytes> Sha256Digest::finish()
{
    Sha256Bytes digest{};
    unsigned int length = 0;
    const bool done = !m_state->failed && EVP_DigestFinal_ex(m_state->context.get(), digest.data(), &length) == 1 &&
                      length == digest.size();
    // Set even after success, since a finalized context takes no more data without a new init.
    m_state->failed = true;
    if (!done)
        return std::nullopt;
    return digest;
}

}  // namespace pivoine::platform
