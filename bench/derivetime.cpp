// Times the password key derivation of a package at the default iteration
// count, the way the installer runs it: PBKDF2-HMAC-SHA256 from the system
// (bcrypt.dll on Windows, OpenSSL natively), the verifier check and the key
// schedule. Prints one line: "derive <count> iterations: best <ms> ms, median
// <ms> ms over <runs> runs".
//
//   quill_derivetime [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/cipher.h"
#include "package/keyrecord.h"
#include "package/passwordkey.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    static const char kPassword[] = "a benchmark password";
    const auto* pw = reinterpret_cast<const uint8_t*>(kPassword);
    const size_t size = sizeof kPassword - 1;
    quill::KeyRecord record;  // the default count, a fixed salt
    for (size_t i = 0; i < record.salt.size(); ++i) record.salt[i] = static_cast<uint8_t>(i);
    auto context = std::make_unique<quill::CipherContext>();
    if (!quill::MakePackageKey(record, pw, size, *context)) {
        std::fprintf(stderr, "quill_derivetime: the system cannot derive\n");
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (quill::DerivePackageKey(record, pw, size, *context) != quill::PasswordCheck::Right) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("derive %u iterations: best %.0f ms, median %.0f ms over %d runs\n", record.iterations, ms.front(),
                ms[ms.size() / 2], runs);
    return 0;
}
