// The system's cryptography on Windows: bcrypt.dll, loaded from the system
// folder when first needed, so an installer started from a download folder
// never picks up a planted copy, and a package without a password never
// needs it.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "services/syscrypto.h"
#include "services/systemlibrary.h"

namespace quill {
namespace {

using OpenProviderFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CloseProviderFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
using DeriveFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG, ULONGLONG, PUCHAR, ULONG, ULONG);
using RandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

struct Bcrypt {
    OpenProviderFn open = nullptr;
    CloseProviderFn close = nullptr;
    DeriveFn derive = nullptr;
    RandomFn random = nullptr;
    CreateHashFn createHash = nullptr;
    HashDataFn hashData = nullptr;
    FinishHashFn finishHash = nullptr;
    DestroyHashFn destroyHash = nullptr;
};

// The module stays loaded for the life of the process.
const Bcrypt& LoadBcrypt() {
    static Bcrypt api;
    static bool tried = false;
    if (tried) return api;
    tried = true;
    HMODULE module = LoadSystemLibrary("bcrypt.dll");
    if (module == nullptr) return api;
    api.open = SystemFunction<OpenProviderFn>(module, "BCryptOpenAlgorithmProvider");
    api.close = SystemFunction<CloseProviderFn>(module, "BCryptCloseAlgorithmProvider");
    api.derive = SystemFunction<DeriveFn>(module, "BCryptDeriveKeyPBKDF2");
    api.random = SystemFunction<RandomFn>(module, "BCryptGenRandom");
    api.createHash = SystemFunction<CreateHashFn>(module, "BCryptCreateHash");
    api.hashData = SystemFunction<HashDataFn>(module, "BCryptHashData");
    api.finishHash = SystemFunction<FinishHashFn>(module, "BCryptFinishHash");
    api.destroyHash = SystemFunction<DestroyHashFn>(module, "BCryptDestroyHash");
    return api;
}

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool Pbkdf2HmacSha256(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize,
                      uint32_t iterations, uint8_t* out, size_t outSize) {
    if (out == nullptr) return false;
    const Bcrypt& api = LoadBcrypt();
    bool ok = false;
    BCRYPT_ALG_HANDLE hmac = nullptr;
    if (api.open && api.close && api.derive && iterations >= 1 && passwordSize <= 0xFFFFFFFFu &&
        saltSize <= 0xFFFFFFFFu && outSize <= 0xFFFFFFFFu &&
        Succeeded(api.open(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
        ok = Succeeded(api.derive(hmac, const_cast<PUCHAR>(password), static_cast<ULONG>(passwordSize),
                                  const_cast<PUCHAR>(salt), static_cast<ULONG>(saltSize), iterations, out,
                                  static_cast<ULONG>(outSize), 0));
        api.close(hmac, 0);
    }
    if (!ok) std::memset(out, 0, outSize);
    return ok;
}

// One SHA-256 provider serves the whole process: opening one is slow on
// Windows, and every file an installation writes is hashed.
BCRYPT_ALG_HANDLE Sha256Provider(const Bcrypt& api) {
    static BCRYPT_ALG_HANDLE provider = nullptr;
    if (provider == nullptr && api.open && !Succeeded(api.open(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        provider = nullptr;
    return provider;
}

Sha256::Sha256() {
    const Bcrypt& api = LoadBcrypt();
    if (!api.createHash || !api.hashData || !api.finishHash || !api.destroyHash) return;
    const BCRYPT_ALG_HANDLE algorithm = Sha256Provider(api);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (algorithm != nullptr && Succeeded(api.createHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) state_ = hash;
}

Sha256::~Sha256() {
    if (state_) LoadBcrypt().destroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

bool Sha256::Update(const void* data, size_t size) {
    if (!state_) return false;
    const Bcrypt& api = LoadBcrypt();
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!Succeeded(api.hashData(static_cast<BCRYPT_HASH_HANDLE>(state_), bytes, piece, 0))) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool Sha256::Finish(uint8_t (&digest)[kSha256Size]) {
    if (!state_) return false;
    const Bcrypt& api = LoadBcrypt();
    const bool ok = Succeeded(api.finishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest, kSha256Size, 0));
    api.destroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    state_ = nullptr;
    return ok;
}

bool RandomBytes(uint8_t* out, size_t size) {
    const Bcrypt& api = LoadBcrypt();
    return api.random && size <= 0xFFFFFFFFu &&
           Succeeded(api.random(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void WipeBytes(void* data, size_t size) {
    if (data != nullptr) SecureZeroMemory(data, size);
}

}  // namespace quill
