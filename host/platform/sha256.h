#pragma once
// SHA-256 from the system's own cryptography: OpenSSL's libcrypto on Linux, BCrypt on Windows.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace pivoine::platform {

using Sha256Bytes = std::array<unsigned char, 32>;

// A digest fed piece by piece. The library fails only when it cannot work at all (out of
// memory); then finish() answers nothing.
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;
    Sha256Digest(Sha256Digest&&) noexcept;
    Sha256Digest& operator=(Sha256Digest&&) noexcept;

    void update(const void* data, std::size_t size);
    // Ends the digest: later calls answer nothing.
    std::optional<Sha256Bytes> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace pivoine::platform
