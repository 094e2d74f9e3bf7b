// Prints what quillset derives from a password, for the independent check in
// tests/tools/passwordkey.py:
//   quill_keydump PASSWORD_HEX SALT_HEX ITERATIONS
// Line 1: the verifier, line 2: the cipher context in its stored form
// (S0..S3 then P0..P17, little-endian), both in hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/cipher.h"
#include "package/keyrecord.h"
#include "package/passwordkey.h"

namespace {

bool FromHex(const char* text, std::vector<uint8_t>& out) {
    const std::string hex(text);
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return true;
}

void PrintHex(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) std::printf("%02x", data[i]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> password, salt;
    if (argc != 4 || !FromHex(argv[1], password) || !FromHex(argv[2], salt) || salt.size() != quill::kKeySaltBytes) {
        std::fprintf(stderr, "usage: quill_keydump PASSWORD_HEX SALT_HEX(16 bytes) ITERATIONS\n");
        return 1;
    }
    quill::KeyRecord record;
    record.iterations = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::copy(salt.begin(), salt.end(), record.salt.begin());
    auto context = std::make_unique<quill::CipherContext>();
    if (!quill::MakePackageKey(record, password.data(), password.size(), *context)) return 2;
    PrintHex(record.verifier.data(), record.verifier.size());
    std::vector<uint8_t> stored(quill::CipherContext::kStoredSize);
    context->Store(stored.data());
    PrintHex(stored.data(), stored.size());
    return 0;
}
