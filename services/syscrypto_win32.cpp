// The system's cryptography on Windows: bcrypt.dll, loaded by its full path
// in the system folder when first needed, so an installer started from a
// download folder never picks up a planted copy, and a package without a
// password never needs it.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "services/syscrypto.h"

namespace quill {
namespace {

using OpenProviderFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CloseProviderFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
using DeriveFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG, ULONGLONG, PUCHAR, ULONG, ULONG);
using RandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

struct Bcrypt {
    OpenProviderFn open = nullptr;
    CloseProviderFn close = nullptr;
    DeriveFn derive = nullptr;
    RandomFn random = nullptr;
};

// The module stays loaded for the life of the process.
const Bcrypt& LoadBcrypt() {
    static Bcrypt api;
    static bool tried = false;
    if (tried) return api;
    tried = true;
    char path[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return api;
    std::memcpy(path + n, "\\bcrypt.dll", sizeof "\\bcrypt.dll");
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return api;
    api.open = reinterpret_cast<OpenProviderFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptOpenAlgorithmProvider")));
    api.close = reinterpret_cast<CloseProviderFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "BCryptCloseAlgorithmProvider")));
    api.derive = reinterpret_cast<DeriveFn>(reinterpret_cast<void*>(GetProcAddress(module, "BCryptDeriveKeyPBKDF2")));
    api.random = reinterpret_cast<RandomFn>(reinterpret_cast<void*>(GetProcAddress(module, "BCryptGenRandom")));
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

bool RandomBytes(uint8_t* out, size_t size) {
    const Bcrypt& api = LoadBcrypt();
    return api.random && size <= 0xFFFFFFFFu &&
           Succeeded(api.random(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void WipeBytes(void* data, size_t size) {
    if (data != nullptr) SecureZeroMemory(data, size);
}

}  // namespace quill
