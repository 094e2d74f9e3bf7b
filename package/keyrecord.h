// The password key record: how the cipher key of a password-protected
// package is derived from its password. An extension record (tag
// kPasswordKey) in the archive header's reserved area.
//
// Version 1 body (37 bytes; a reader ignores bytes behind them):
//   offset 0   uint8     method      1: PBKDF2-HMAC-SHA256, 32 bytes derived;
//                                    bytes 0-15 are the cipher key, bytes
//                                    16-31 the verifier
//   offset 1   uint32    iterations  PBKDF2 iteration count
//   offset 5   16 bytes  salt        random per package
//   offset 21  16 bytes  verifier    derived bytes 16-31
//
// The two halves of one PBKDF2 output are independent, so the stored
// verifier tells whether a password is right without telling anything about
// the key; finding the password from it costs the full derivation per guess.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "package/extrecords.h"
#include "package/records.h"

namespace quill {

struct KeyRecordLayout {
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t kSize = 37;
    static constexpr size_t method = 0;       // uint8
    static constexpr size_t iterations = 1;   // uint32
    static constexpr size_t salt = 5;         // 16 bytes
    static constexpr size_t verifier = 21;    // 16 bytes
};

enum class KeyMethod : uint8_t { Pbkdf2Sha256 = 1 };

inline constexpr size_t kKeySaltBytes = 16;
inline constexpr size_t kKeyVerifierBytes = 16;
inline constexpr size_t kCipherKeyBytes = 16;
inline constexpr size_t kDerivedKeyBytes = kCipherKeyBytes + kKeyVerifierBytes;
inline constexpr uint32_t kDefaultKeyIterations = 600000;
// Counts a reader accepts; above the largest the installer would seem to hang.
inline constexpr uint32_t kMinKeyIterations = 1;
inline constexpr uint32_t kMaxKeyIterations = 100000000;

struct KeyRecord {
    KeyMethod method = KeyMethod::Pbkdf2Sha256;
    uint32_t iterations = kDefaultKeyIterations;
    std::array<uint8_t, kKeySaltBytes> salt{};
    std::array<uint8_t, kKeyVerifierBytes> verifier{};
};

enum class KeyRecordStatus {
    Absent,       // no password: an enciphered archive needs its context given
    Present,
    Damaged,      // the extension list or the record is malformed, or the
                  // archive is not enciphered although it carries a key record
    Unsupported,  // a version or method this reader does not know
};

const char* KeyRecordStatusText(KeyRecordStatus status);

KeyRecordStatus ReadKeyRecord(const ArchiveHeader& header, KeyRecord& record);
// Adds the record to the header's extension records; false when it does not fit.
bool WriteKeyRecord(const KeyRecord& record, ExtRecordWriter& writer);

}  // namespace quill
