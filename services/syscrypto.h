// The system's cryptography: password-based key derivation, SHA-256, random
// bytes and wiping secrets. On Windows the system's own bcrypt.dll serves (so the stub
// carries no hash code); natively, OpenSSL's libcrypto.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

// PBKDF2 with HMAC-SHA256 as its pseudo-random function. False when the
// system cannot derive (no provider, a count it does not take, sizes too
// large); `out` is then zeroed.
bool Pbkdf2HmacSha256(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize,
                      uint32_t iterations, uint8_t* out, size_t outSize);

inline constexpr size_t kSha256Size = 32;

// A running SHA-256 hash.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the system could not provide the hash; Update and Finish
    // then fail.
    bool Ok() const { return state_ != nullptr; }
    bool Update(const void* data, size_t size);
    // Writes the digest; the hash is used up afterwards.
    bool Finish(uint8_t (&digest)[kSha256Size]);

private:
    void* state_ = nullptr;
};

// Fills `out` from the system's cryptographic random generator.
bool RandomBytes(uint8_t* out, size_t size);

// Overwrites a secret with zeros in a way the compiler does not drop.
void WipeBytes(void* data, size_t size);

}  // namespace quill
