// The system's cryptography natively: OpenSSL's libcrypto.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

#include "services/syscrypto.h"

namespace quill {

bool Pbkdf2HmacSha256(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize,
                      uint32_t iterations, uint8_t* out, size_t outSize) {
    if (out == nullptr) return false;
    const bool fits = passwordSize <= INT_MAX && saltSize <= INT_MAX && outSize <= INT_MAX &&
                      iterations >= 1 && iterations <= INT_MAX;
    // OpenSSL takes a null password only when its length is zero.
    static const char kEmpty[1] = {0};
    const char* pw = password ? reinterpret_cast<const char*>(password) : kEmpty;
    if (fits && PKCS5_PBKDF2_HMAC(pw, static_cast<int>(passwordSize), salt, static_cast<int>(saltSize),
                                  static_cast<int>(iterations), EVP_sha256(), static_cast<int>(outSize), out) == 1)
        return true;
    std::memset(out, 0, outSize);
    return false;
}

Sha256::Sha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return;
    }
    state_ = context;
}

Sha256::~Sha256() {
    if (state_) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
}

bool Sha256::Update(const void* data, size_t size) {
    return state_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size) == 1;
}

bool Sha256::Finish(uint8_t (&digest)[kSha256Size]) {
    if (!state_) return false;
    unsigned int length = 0;
    const bool ok =
        EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &length) == 1 && length == kSha256Size;
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
    state_ = nullptr;
    return ok;
}

bool RandomBytes(uint8_t* out, size_t size) {
    return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

void WipeBytes(void* data, size_t size) {
    if (data != nullptr) OPENSSL_cleanse(data, size);
}

}  // namespace quill
