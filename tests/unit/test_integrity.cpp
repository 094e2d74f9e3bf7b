// The integrity record: the system's SHA-256, the digest over the package
// with the signing fields masked, and what a flipped byte anywhere does.
#include <gtest/gtest.h>

#include <cstring>

#include "package/extrecords.h"
#include "package/integrity.h"
#include "package/package.h"
#include "packagefixture.h"
#include "pefixture.h"
#include "testutil.h"

using namespace quill;
using namespace quilltest;

namespace {

std::string Hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// A package with an integrity record, sealed the way the builder seals it,
// but computed here in memory in one piece.
Bytes SealedPackage(uint16_t version = kIntegrityVersion) {
    Fixture fx;
    PeFixture stub;
    stub.size = 1024;
    fx.stub = stub.Build();
    fx.entries.push_back({"a.txt", "", RawBlock(Bytes(64, 'a'), true)});
    fx.licence = "Terms";
    fx.hasLicense = 1;
    Bytes file = fx.Build();
    const size_t cfg = file.size() - InstallerConfigLayout::kSize;
    ExtRecordWriter writer(file.data() + cfg + kConfigExtArea.offset, kConfigExtArea.size);
    const uint8_t zeros[kSha256Size] = {};
    size_t body = 0;
    EXPECT_TRUE(writer.Add(ExtTag::kIntegrity, version, zeros, sizeof zeros, &body));
    Sha256 hash;
    uint8_t sum[kSha256Size];
    EXPECT_TRUE(hash.Update(file.data(), file.size()));
    EXPECT_TRUE(hash.Finish(sum));
    std::memcpy(file.data() + cfg + kConfigExtArea.offset + body, sum, sizeof sum);
    return file;
}

IntegrityStatus Check(const TempDir& dir, const Bytes& bytes) {
    WriteWholeFile(dir / "pkg.exe", bytes);
    BinaryFile f;
    EXPECT_TRUE(OpenForRead(f, dir / "pkg.exe"));
    uint8_t config[InstallerConfigLayout::kSize];
    PackageEnd where;
    if (ReadConfigBlock(f, where, config) != PackageStatus::Ok) return IntegrityStatus::ReadFailed;
    Bytes buffer(1000);  // small, so the masked fields fall across reads
    return CheckIntegrity(f, where, config, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr);
}

}  // namespace

TEST(Sha256, GivesTheStandardDigests) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 hash;
        ASSERT_TRUE(hash.Ok());
        // Fed in uneven pieces.
        for (size_t at = 0; at < c.input.size(); at += 4097)
            ASSERT_TRUE(hash.Update(c.input.data() + at, std::min<size_t>(4097, c.input.size() - at)));
        uint8_t digest[kSha256Size];
        ASSERT_TRUE(hash.Finish(digest));
        EXPECT_EQ(Hex(digest, sizeof digest), c.digest);
        EXPECT_FALSE(hash.Finish(digest));  // used up
    }
}

TEST(Integrity, IntactUnsignedAndSigned) {
    TempDir dir;
    const Bytes sealed = SealedPackage();
    EXPECT_EQ(Check(dir, sealed), IntegrityStatus::Intact);
    Bytes signed_ = sealed;
    AppendCertificateTable(signed_, 256);  // changes the checksum and the security entry
    EXPECT_EQ(Check(dir, signed_), IntegrityStatus::Intact);
}

TEST(Integrity, AnyFlippedByteIsFound) {
    TempDir dir;
    const Bytes sealed = SealedPackage();
    const size_t cfg = sealed.size() - InstallerConfigLayout::kSize;
    const size_t record = cfg + kConfigExtArea.offset;
    // where the flipped byte lies | its position
    const struct {
        const char* what;
        size_t at;
    } cases[] = {
        {"stub code", 600},
        {"stub header", 0x50},
        {"archive header", 1024 + 10},
        {"block payload", 1024 + 856 + 12 + 5},
        {"directory", cfg - 5 - 8 - 100},
        {"licence", cfg - 3},
        {"display name", cfg + InstallerConfigLayout::displayName + 1},
        {"record version", record + 2},
        {"digest", record + 6},
        {"digest's last byte", record + 6 + 31},
        {"config tail", cfg + InstallerConfigLayout::kSize - 1},
    };
    for (const auto& c : cases) {
        Bytes b = sealed;
        b[c.at] ^= 0x04;
        const IntegrityStatus st = Check(dir, b);
        EXPECT_TRUE(st == IntegrityStatus::Mismatch || st == IntegrityStatus::Malformed ||
                    st == IntegrityStatus::NoRecord && std::strcmp(c.what, "record version") == 0)
            << c.what << ": " << IntegrityStatusText(st);
    }
}

TEST(Integrity, WithoutARecordNothingIsChecked) {
    TempDir dir;
    Fixture fx;
    fx.entries.push_back({"a.txt", "", RawBlock(Bytes(64, 'a'), true)});
    EXPECT_EQ(Check(dir, fx.Build()), IntegrityStatus::NoRecord);
    // A later version of the record is skipped like an unknown record.
    EXPECT_EQ(Check(dir, SealedPackage(2)), IntegrityStatus::NoRecord);
    // A record list running past its area is damage.
    Bytes broken = fx.Build();
    const size_t area = broken.size() - InstallerConfigLayout::kSize + kConfigExtArea.offset;
    broken[area] = 0x02;      // tag kIntegrity
    broken[area + 2] = 0x01;  // version 1
    broken[area + 4] = 0xFF;  // length 0xFFFF
    broken[area + 5] = 0xFF;
    EXPECT_EQ(Check(dir, broken), IntegrityStatus::Malformed);
}
