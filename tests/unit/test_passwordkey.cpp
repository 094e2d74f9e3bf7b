// Password-protected packages: PBKDF2 from the system, the key schedule, the
// key record in the archive header and the derivation of a package's key.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/cipher.h"
#include "codecs/keyschedule.h"
#include "package/extrecords.h"
#include "package/keyrecord.h"
#include "package/passwordkey.h"
#include "package/records.h"
#include "services/syscrypto.h"

namespace quill {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Published PBKDF2-HMAC-SHA256 vectors (RFC 7914 section 11, and the
// SHA-256 counterparts of RFC 6070's cases), natively through OpenSSL and
// under Wine through bcrypt.
TEST(Pbkdf2HmacSha256, PublishedVectors) {
    const struct {
        std::string password, salt;
        uint32_t iterations;
        std::string hex;
    } cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "89b69d0516f829893c696226650a8687"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> want = FromHex(c.hex);
        std::vector<uint8_t> got(want.size(), 0xEE);
        ASSERT_TRUE(Pbkdf2HmacSha256(Bytes(c.password), c.password.size(), Bytes(c.salt), c.salt.size(),
                                     c.iterations, got.data(), got.size()))
            << c.password;
        EXPECT_EQ(got, want) << c.password << " / " << c.iterations;
    }
}

TEST(Pbkdf2HmacSha256, RefusesZeroIterationsAndZeroesTheOutput) {
    uint8_t out[32];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_FALSE(Pbkdf2HmacSha256(Bytes("pw"), 2, Bytes("salt"), 4, 0, out, sizeof out));
    for (uint8_t b : out) ASSERT_EQ(b, 0);
}

TEST(RandomBytes, FillsDistinctRuns) {
    uint8_t a[16] = {}, b[16] = {};
    ASSERT_TRUE(RandomBytes(a, sizeof a));
    ASSERT_TRUE(RandomBytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

// ------------------------------------------------------------ key schedule

TEST(PiWords, StartAndEndWithTheKnownDigits) {
    // pi = 3.243F6A88 85A308D3 13198A2E 03707344 ... (hexadecimal); word
    // 1041 (the last of S3) is 3AC372E6. Every word in between is checked
    // against an independent computation by keyschedule_independent.
    std::vector<uint32_t> words(kPiWordCount);
    ASSERT_TRUE(ComputePiWords(words.data(), words.size()));
    EXPECT_EQ(words[0], 0x243F6A88u);
    EXPECT_EQ(words[1], 0x85A308D3u);
    EXPECT_EQ(words[2], 0x13198A2Eu);
    EXPECT_EQ(words[3], 0x03707344u);
    EXPECT_EQ(words[kPiWordCount - 1], 0x3AC372E6u);
    // Fewer words are the same digits: the guard limbs, not the count,
    // keep the last word exact.
    std::vector<uint32_t> few(5);
    ASSERT_TRUE(ComputePiWords(few.data(), few.size()));
    EXPECT_TRUE(std::equal(few.begin(), few.end(), words.begin()));
}

TEST(ExpandCipherKey, RejectsEmptyAndOverlongKeys) {
    auto ctx = std::make_unique<CipherContext>();
    uint8_t key[73] = {1};
    EXPECT_FALSE(ExpandCipherKey(key, 0, *ctx));
    EXPECT_FALSE(ExpandCipherKey(key, 73, *ctx));
    EXPECT_FALSE(ExpandCipherKey(nullptr, 4, *ctx));
    EXPECT_EQ(ctx->P[0], 0u);  // unchanged
    EXPECT_TRUE(ExpandCipherKey(key, 72, *ctx));
}

// The cycled key: a key of 4 bytes and the same 4 bytes repeated give the
// same context; one changed byte changes every table.
TEST(ExpandCipherKey, CyclesTheKeyAndMixesEveryTable) {
    auto a = std::make_unique<CipherContext>();
    auto b = std::make_unique<CipherContext>();
    auto c = std::make_unique<CipherContext>();
    const uint8_t four[4] = {0x10, 0x20, 0x30, 0x40};
    const uint8_t eight[8] = {0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40};
    const uint8_t other[8] = {0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x41};
    ASSERT_TRUE(ExpandCipherKey(four, 4, *a));
    ASSERT_TRUE(ExpandCipherKey(eight, 8, *b));
    ASSERT_TRUE(ExpandCipherKey(other, 8, *c));
    EXPECT_EQ(std::memcmp(a->S0, b->S0, 4 * 1024 + 72), 0);
    EXPECT_NE(a->P[0], c->P[0]);
    EXPECT_NE(a->S0[0], c->S0[0]);
    EXPECT_NE(a->S3[255], c->S3[255]);
    // No table is left at its starting digits.
    std::vector<uint32_t> pi(kPiWordCount);
    ASSERT_TRUE(ComputePiWords(pi.data(), pi.size()));
    EXPECT_NE(a->P[0], pi[0]);
    EXPECT_NE(a->S0[0], pi[18]);
    EXPECT_NE(a->S3[255], pi[kPiWordCount - 1]);
}

// ------------------------------------------------------------ key record

ArchiveHeader EncipheredHeader() {
    ArchiveHeader h;
    h.encrypted = 1;
    return h;
}

TEST(KeyRecord, RoundTripsThroughTheHeaderBytes) {
    ArchiveHeader h = EncipheredHeader();
    KeyRecord rec;
    rec.iterations = 123456;
    for (size_t i = 0; i < rec.salt.size(); ++i) rec.salt[i] = static_cast<uint8_t>(i + 1);
    for (size_t i = 0; i < rec.verifier.size(); ++i) rec.verifier[i] = static_cast<uint8_t>(0xF0 - i);
    ExtRecordWriter w(h.reserved288.data(), h.reserved288.size());
    ASSERT_TRUE(WriteKeyRecord(rec, w));
    uint8_t raw[ArchiveHeaderLayout::kSize];
    ASSERT_TRUE(WriteArchiveHeader(h, raw, sizeof raw));
    // Tag 0x0101, version 1, length 37 at offset 288; method 1, count at 295.
    EXPECT_EQ(raw[288], 1);
    EXPECT_EQ(raw[289], 1);
    EXPECT_EQ(raw[290], 1);
    EXPECT_EQ(raw[292], 37);
    EXPECT_EQ(raw[294], 1);
    EXPECT_EQ(raw[295] | raw[296] << 8 | raw[297] << 16, 123456);
    const ArchiveHeader back = ReadArchiveHeader(raw, sizeof raw);
    KeyRecord got;
    ASSERT_EQ(ReadKeyRecord(back, got), KeyRecordStatus::Present);
    EXPECT_EQ(got.iterations, 123456u);
    EXPECT_EQ(got.salt, rec.salt);
    EXPECT_EQ(got.verifier, rec.verifier);
}

TEST(KeyRecord, HostileRecords) {
    // Each case edits a sound record in the header's reserved bytes.
    const struct {
        const char* what;
        size_t offset;  // inside the reserved area
        uint8_t value;
        bool plainArchive;
        KeyRecordStatus expect;
    } cases[] = {
        {"sound", 0, 1, false, KeyRecordStatus::Present},
        {"archive not enciphered", 0, 1, true, KeyRecordStatus::Damaged},
        {"unknown version", 2, 2, false, KeyRecordStatus::Unsupported},
        {"unknown method", 6, 2, false, KeyRecordStatus::Unsupported},
        {"body too short", 4, 36, false, KeyRecordStatus::Damaged},
        {"body past the area", 5, 9, false, KeyRecordStatus::Damaged},
        {"iteration count zero", 7, 0, false, KeyRecordStatus::Damaged},
        {"iteration count above the limit", 10, 0x7F, false, KeyRecordStatus::Damaged},
    };
    for (const auto& c : cases) {
        ArchiveHeader h = EncipheredHeader();
        KeyRecord rec;
        rec.iterations = 1;
        ExtRecordWriter w(h.reserved288.data(), h.reserved288.size());
        ASSERT_TRUE(WriteKeyRecord(rec, w));
        h.reserved288[c.offset] = c.value;
        if (c.plainArchive) h.encrypted = 0;
        KeyRecord got;
        EXPECT_EQ(ReadKeyRecord(h, got), c.expect) << c.what;
    }
    ArchiveHeader none = EncipheredHeader();
    KeyRecord got;
    EXPECT_EQ(ReadKeyRecord(none, got), KeyRecordStatus::Absent);
}

// ------------------------------------------------------------ derivation

TEST(PackageKey, RightPasswordGivesTheBuildersContextWrongOneNothing) {
    KeyRecord rec;
    rec.iterations = 1000;
    for (size_t i = 0; i < rec.salt.size(); ++i) rec.salt[i] = static_cast<uint8_t>(3 * i);
    const std::string password = "correct horse";
    auto made = std::make_unique<CipherContext>();
    ASSERT_TRUE(MakePackageKey(rec, Bytes(password), password.size(), *made));

    // The verifier is the second half of the PBKDF2 output, the key the first.
    uint8_t derived[32];
    ASSERT_TRUE(Pbkdf2HmacSha256(Bytes(password), password.size(), rec.salt.data(), 16, 1000, derived, 32));
    EXPECT_EQ(std::memcmp(rec.verifier.data(), derived + 16, 16), 0);
    auto expanded = std::make_unique<CipherContext>();
    ASSERT_TRUE(ExpandCipherKey(derived, 16, *expanded));
    EXPECT_EQ(std::memcmp(made->S0, expanded->S0, 4 * 1024 + 72), 0);

    auto ctx = std::make_unique<CipherContext>();
    EXPECT_EQ(DerivePackageKey(rec, Bytes(password), password.size(), *ctx), PasswordCheck::Right);
    EXPECT_EQ(std::memcmp(made->S0, ctx->S0, 4 * 1024 + 72), 0);

    auto untouched = std::make_unique<CipherContext>();
    for (const std::string wrong : {"correct horsE", "correct hors", "", "correct horse "}) {
        EXPECT_EQ(DerivePackageKey(rec, Bytes(wrong), wrong.size(), *untouched), PasswordCheck::Wrong) << wrong;
    }
    EXPECT_EQ(untouched->P[0], 0u);

    // Another salt gives another key and verifier for the same password.
    KeyRecord other = rec;
    other.salt[0] ^= 1;
    auto otherCtx = std::make_unique<CipherContext>();
    ASSERT_TRUE(MakePackageKey(other, Bytes(password), password.size(), *otherCtx));
    EXPECT_NE(other.verifier, rec.verifier);
    EXPECT_NE(otherCtx->P[0], made->P[0]);
}

// What is typed into the installer's box (UTF-16) opens a package whose
// password the builder took from a UTF-8 file.
TEST(PackageKey, TypedPasswordIsTakenAsUtf8) {
    KeyRecord rec;
    rec.iterations = 1000;
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE2\x98\x83 \xF0\x9F\x94\x91";  // "Grüß ☃ 🔑"
    const uint16_t typed[] = {'G', 'r', 0xFC, 0xDF, ' ', 0x2603, ' ', 0xD83D, 0xDD11};
    auto made = std::make_unique<CipherContext>();
    ASSERT_TRUE(MakePackageKey(rec, Bytes(utf8), utf8.size(), *made));
    auto ctx = std::make_unique<CipherContext>();
    EXPECT_EQ(DeriveTypedPassword(rec, typed, sizeof typed / 2, *ctx), PasswordCheck::Right);
    EXPECT_EQ(std::memcmp(made->S0, ctx->S0, 4 * 1024 + 72), 0);
    EXPECT_EQ(DeriveTypedPassword(rec, typed, sizeof typed / 2 - 1, *ctx), PasswordCheck::Wrong);  // half a pair
    const uint16_t lone[] = {'a', 0xD800, 'b'};
    const std::string replaced = "a\xEF\xBF\xBD" "b";
    ASSERT_TRUE(MakePackageKey(rec, Bytes(replaced), replaced.size(), *made));
    EXPECT_EQ(DeriveTypedPassword(rec, lone, 3, *ctx), PasswordCheck::Right);
}

}  // namespace
}  // namespace quill
