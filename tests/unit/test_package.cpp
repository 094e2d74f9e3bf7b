// Package records, the reader that finds them from the end of the file, and
// the chain walker that decodes a file's blocks as the installer does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "codecs/cipher.h"
#include "codecs/lz.h"
#include "package/chain.h"
#include "package/package.h"
#include "package/records.h"
#include "packagefixture.h"
#include "testutil.h"

using namespace quill;
using quilltest::Bytes;
using namespace quilltest;

// Writes a fully populated configuration into a buffer prefilled with 0xEE, so every byte checked
// below is one the writer set, then reads it back.
TEST(PackageRecords, ConfigFieldsSitAtTheirOffsets) {
    InstallerConfig c;
    c.installMarker = kInstallMarkerText;
    c.archiveOffset = 0x11223344;
    c.startMenuFolder = "\\Nordwick\\Notes";
    c.mainExeName = "notes.exe";
    c.versionText = std::string(64, 'v');
    c.displayName = "Notes";
    c.defaultSubfolder = "\\Notes";
    c.appDataFolder = "Nordwick\\Notes";
    c.shortcutTargets[5] = "t6";
    c.shortcutCaptions[5] = "c6";
    c.hasLicense = 7;
    c.licenseOffset = -2;
    Bytes b(InstallerConfigLayout::kSize, 0xEE);
    ASSERT_TRUE(WriteInstallerConfig(c, b.data(), b.size()));

    // Each text field is counted: a length byte, then the characters; first is the character
    // expected right after the length byte.
    struct Field { size_t offset; uint8_t length; const char* first; };
    // Text fields follow one another at 256-byte strides, e.g. mainExeName at 288 = 32 + 256. The
    // six shortcut targets start at 1379 and the captions at 2915 = 1379 + 6 * 256, so index 5 of
    // each sits 5 * 256 further on.
    const Field fields[] = {
        {0, 21, "I"}, {32, 15, "\\"}, {288, 9, "n"}, {544, 64, "v"}, {610, 5, "N"},
        {867, 6, "\\"}, {1123, 14, "N"}, {1379 + 5 * 256, 2, "t"}, {2915 + 5 * 256, 2, "c"},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(b[f.offset], f.length) << f.offset;
        EXPECT_EQ(b[f.offset + 1], static_cast<uint8_t>(f.first[0])) << f.offset;
    }
    // archiveOffset 0x11223344 occupies bytes 28 to 31 little-endian, lowest byte 0x44 first and
    // highest 0x11 last.
    EXPECT_EQ(b[28], 0x44);
    EXPECT_EQ(b[31], 0x11);
    // The captions end at 2915 + 6 * 256 = 4451, where the one-byte hasLicense flag sits.
    EXPECT_EQ(b[4451], 7);
    // licenseOffset -2 is stored as the 32-bit two's complement FE FF FF FF in bytes 4452 to 4455.
    EXPECT_EQ(b[4452], 0xFE);
    EXPECT_EQ(b[4455], 0xFF);
    EXPECT_EQ(b[5235], 0);  // reserved bytes are zero

    InstallerConfig back = ReadInstallerConfig(b.data(), b.size());
    EXPECT_EQ(back.archiveOffset, c.archiveOffset);
    // The signed field comes back as -2, not as 0xFFFFFFFE.
    EXPECT_EQ(back.licenseOffset, -2);
    EXPECT_EQ(back.versionText, c.versionText);
    EXPECT_EQ(back.shortcutTargets[5], "t6");
    EXPECT_EQ(back.appDataFolder, c.appDataFolder);

    c.versionText = std::string(65, 'v');  // one more than the field holds
    // An overlong text makes the whole write report failure.
    EXPECT_FALSE(WriteInstallerConfig(c, b.data(), b.size()));
}

// The marker is the counted text at offset 0. The length byte must be exactly 21, and the
// characters must match case for case.
TEST(PackageRecords, MarkerNeedsExactCountedText) {
    struct Case { std::string bytes; bool ok; };
    const std::string text = "Install Files Present";
    const Case cases[] = {
        {std::string(1, char(21)) + text, true},
        {std::string(1, char(21)) + text + "XYZ", true},  // bytes behind the text are not examined
        {std::string(1, char(22)) + text + " ", false},
        {std::string(1, char(21)) + "install files present", false},
        {std::string(1, char(20)) + text, false},
        {std::string(22, '\0'), false},
    };
    // Each case starts from a zeroed buffer the size of the configuration, so any byte the case
    // does not set reads as zero.
    for (const auto& c : cases) {
        Bytes b(InstallerConfigLayout::kSize, 0);
        std::memcpy(b.data(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(HasInstallMarker(b.data(), b.size()), c.ok) << c.bytes;
    }
}

// An entry starts with its eight-byte vector, so the fileName length byte lands at 8; numbers are
// little-endian as in the configuration.
TEST(PackageRecords, EntryAndBlockHeaderLayout) {
    ArchiveEntry e;
    e.iv = {1, 2, 3, 4, 5, 6, 7, 8};
    e.fileName = "a.txt";
    e.subPath = "\\docs";
    e.unpackedSize = 0x0102030405060708LL;
    e.storedPath = "C:\\P";
    e.packedSize = 9;
    e.attributes = 0x21;
    e.dataOffset = 856;
    Bytes b(ArchiveEntryLayout::kSize);
    ASSERT_TRUE(WriteArchiveEntry(e, b.data(), b.size()));
    EXPECT_EQ(b[7], 8);
    EXPECT_EQ(b[8], 5);
    EXPECT_EQ(b[264], 5);
    // unpackedSize fills bytes 520 to 527, low byte first, and storedPath's length byte follows at
    // 528.
    EXPECT_EQ(b[520], 0x08);
    EXPECT_EQ(b[527], 0x01);
    EXPECT_EQ(b[528], 4);
    // packedSize 9 starts at 784, and the attributes byte sits at 793.
    EXPECT_EQ(b[784], 9);
    EXPECT_EQ(b[793], 0x21);
    // dataOffset 856 is 0x0358, stored low byte first from 808.
    EXPECT_EQ(b[808], 0x58);
    EXPECT_EQ(b[809], 0x03);
    ArchiveEntry back = ReadArchiveEntry(b.data(), b.size());
    EXPECT_EQ(back.fileName, "a.txt");
    EXPECT_EQ(back.unpackedSize, e.unpackedSize);
    EXPECT_EQ(back.iv, e.iv);

    // A length byte beyond the field's capacity is cut to the capacity.
    b[8] = 255;
    // With length 255 the name takes bytes 9 to 263, the full span up to subPath's length byte at
    // 264.
    b[264] = 200;
    EXPECT_EQ(ReadArchiveEntry(b.data(), b.size()).fileName.size(), 255u);

    // A 12-byte block header has the marker byte at 0, the compression flag at 1, the bit length
    // as a little-endian 32-bit value at 4 and lastBlock at 8.
    const uint8_t raw[12] = {0x43, 1, 0, 0, 0x10, 0, 0, 0, 0x01, 0x01, 0, 0};
    BlockHeader h = ReadBlockHeader(raw, sizeof raw);
    EXPECT_EQ(h.bitLength, 16u);
    // lastBlock reads 0x0101 = 257, but IsLast looks only at its low byte, 1.
    EXPECT_EQ(h.lastBlock, 257);
    EXPECT_TRUE(h.IsLast());  // only the low byte counts
    EXPECT_TRUE(h.IsCompressed());
}

// The reader works back from the configuration block at the very end. The fixture's stub fills the
// first 300 bytes, which is where the archive begins.
TEST(PackageReader, FindsPiecesFromTheEnd) {
    quilltest::TempDir dir;
    Fixture fx;
    for (const char* name : {"A", "B", "C"}) fx.entries.push_back({name, "", RawBlock(Bytes(8, name[0]), true)});
    // The licence holds a zero byte. The loaded text stops there, so "hidden" never appears.
    fx.licence = std::string("Terms\r\nmore\0hidden", 18);
    fx.hasLicense = 1;
    quilltest::WriteWholeFile(dir / "p.exe", fx.Build());

    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, dir / "p.exe"));
    PackageInfo info;
    ASSERT_EQ(ReadPackage(f, info), PackageStatus::Ok);
    ASSERT_EQ(info.entries.size(), 3u);
    EXPECT_EQ(info.entries[0].fileName, "A");  // lowest record is extracted first
    EXPECT_EQ(info.entries[2].fileName, "C");
    // Data offsets count from the archive start. The first chain begins 856 bytes in even with
    // three records, so the directory comes after the chains.
    EXPECT_EQ(info.entries[0].dataOffset, 856);
    EXPECT_EQ(info.archivePosition, 300);
    EXPECT_TRUE(info.licenceLoaded);
    EXPECT_EQ(info.licence, "Terms\r\nmore");  // ends at the zero byte
    LayoutProblem problem;
    // ReadPackage alone accepts layouts that this strict check rejects, as the next test shows.
    EXPECT_TRUE(CheckPackageLayout(info, problem)) << DescribeLayoutProblem(info, problem);
}

// Every case writes one record, whatever count is stored in the trailer.
TEST(PackageReader, LenientCountsAndLicence) {
    quilltest::TempDir dir;
    struct Case { int32_t count; uint8_t hasLicense; size_t entries; bool strictOk; };
    const Case cases[] = {
        {0, 0, 0, true},
        {-5, 0, 0, false},  // negative: no entries for the installer, damage for a tool
        {1, 0, 1, true},    // no licence flag: the trailer is still found at licenseOffset - 8
    };
    for (const auto& c : cases) {
        Fixture fx;
        fx.entries.push_back({"only", "", RawBlock(Bytes(8, 1), true)});
        fx.entryCount = c.count;
        fx.licence = "ignored";
        fx.hasLicense = c.hasLicense;
        quilltest::WriteWholeFile(dir / "p.exe", fx.Build());
        BinaryFile f;
        ASSERT_TRUE(OpenForRead(f, dir / "p.exe"));
        PackageInfo info;
        ASSERT_EQ(ReadPackage(f, info), PackageStatus::Ok) << c.count;
        EXPECT_EQ(info.entries.size(), c.entries) << c.count;
        // hasLicense is 0 in every case, so the stored text is never loaded.
        EXPECT_FALSE(info.licenceLoaded);
        LayoutProblem problem;
        EXPECT_EQ(CheckPackageLayout(info, problem), c.strictOk) << c.count << " " << DescribeLayoutProblem(info, problem);
    }
}

// Each case damages one copy of a sound one-entry file and expects the first failure ReadPackage
// meets.
TEST(PackageReader, DamagedFiles) {
    quilltest::TempDir dir;
    Fixture fx;
    fx.entries.push_back({"a", "", RawBlock(Bytes(8, 1), true)});
    const Bytes good = fx.Build();
    // The configuration is the last kSize bytes of the file; both short cases leave fewer bytes
    // than that.
    const size_t configPos = good.size() - InstallerConfigLayout::kSize;

    struct Case { const char* what; std::function<void(Bytes&)> damage; PackageStatus status; };
    const Case cases[] = {
        {"short file", [](Bytes& b) { b.resize(5235); }, PackageStatus::NoConfig},
        {"bare stub", [](Bytes& b) { b.resize(300); }, PackageStatus::NoConfig},
        {"no marker", [&](Bytes& b) { b[configPos + 1] = 'i'; }, PackageStatus::NoMarker},
        {"archive offset past end", [&](Bytes& b) { b[configPos + 31] = 0x70; }, PackageStatus::HeaderShort},
        {"negative archive offset", [&](Bytes& b) { b[configPos + 31] = 0xF0; }, PackageStatus::HeaderShort},
        {"licence offset below 8", [&](Bytes& b) { std::memset(&b[configPos + 4452], 0, 4); b[configPos + 4452] = 4; },
         PackageStatus::TrailerShort},
        {"count beyond the file start", [&](Bytes& b) { b[configPos - 4] = 0xFF; b[configPos - 3] = 0x7F; },
         PackageStatus::DirectoryShort},
    };
    // Byte 31 of the configuration is the top byte of archiveOffset: 0x70 points it far past the
    // end and 0xF0 makes it negative. A licence offset of 4 leaves no room for the 8 bytes read at
    // licenseOffset - 8.
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        quilltest::WriteWholeFile(dir / "p.exe", b);
        BinaryFile f;
        ASSERT_TRUE(OpenForRead(f, dir / "p.exe"));
        PackageInfo info;
        EXPECT_EQ(ReadPackage(f, info), c.status) << c.what;
    }
}

// The faults are planted in the parsed info rather than in the file, so only CheckPackageLayout
// can see them.
TEST(PackageLayoutCheck, ImpossibleOffsetsAreReported) {
    quilltest::TempDir dir;
    Fixture fx;
    fx.entries.push_back({"a", "", RawBlock(Bytes(8, 1), true)});
    quilltest::WriteWholeFile(dir / "p.exe", fx.Build());
    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, dir / "p.exe"));
    PackageInfo good;
    ASSERT_EQ(ReadPackage(f, good), PackageStatus::Ok);

    struct Case { const char* what; std::function<void(PackageInfo&)> damage; };
    // A single 20-byte chain (a 12-byte header plus 8 bytes) ends at 856 + 20, where the directory
    // starts, so that data offset points into the directory.
    const Case cases[] = {
        {"negative archive offset", [](PackageInfo& i) { i.config.archiveOffset = -1; }},
        {"licence offset past the configuration", [](PackageInfo& i) { i.config.licenseOffset += 1; }},
        {"data offset inside the header", [](PackageInfo& i) { i.entries[0].dataOffset = 100; }},
        {"data offset in the directory", [](PackageInfo& i) { i.entries[0].dataOffset = 856 + 20; }},
        {"count that does not fit", [](PackageInfo& i) { i.trailer.entryCount = 2; }},
    };
    for (const auto& c : cases) {
        // Each case copies the sound info, so it carries exactly one fault.
        PackageInfo info = good;
        c.damage(info);
        LayoutProblem problem;
        EXPECT_FALSE(CheckPackageLayout(info, problem)) << c.what;
        EXPECT_NE(problem.fault, LayoutFault::None);
    }
}

// WalkEntry decodes entry 0 of a built file. midCalls counts progress points, one for each block
// that is not the last.
TEST(ChainWalk, EndsAndDataAsTheInstallerSeesThem) {
    quilltest::TempDir dir;
    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes text(70000);
    // The text is varied but repetitive. The five letters shift up by one every 9000 bytes, so
    // byte 9000 is 'r' where byte 0 is 'q'.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("quill"[i % 5] + i / 9000);
    // The first block takes exactly 65536 bytes, leaving 4464 for the last one.
    const Bytes first(text.begin(), text.begin() + 65536), rest(text.begin() + 65536, text.end());

    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        Bytes chain;
        ChainStatus status;
        Bytes data;
        int midBlocks;
    };
    // A zero bit length ends the file before the marker is looked at. lastBlock 257 counts as
    // last, so the raw block after it is never read. A 100-bit raw block yields all 16 payload
    // bytes, because 100 bits round up to whole 8-byte units.
    const std::vector<Case> cases = {
        {"zero bit length ends the file whatever the marker", Block('X', 0, 0, 0, {}), ChainStatus::Complete, {}, 0},
        {"lastBlock 257 ends the file", cat({Block(kBlockMarker, 0, 64, 257, eight), RawBlock(eight, true)}),
         ChainStatus::Complete, eight, 0},
        {"raw block writes its whole padded payload",
         Block(kBlockMarker, 0, 100, 1, cat({eight, eight})), ChainStatus::Complete, cat({eight, eight}), 0},
        {"three blocks, two progress points",
         cat({LzBlock(first, false), RawBlock(eight, false), LzBlock(rest, true)}), ChainStatus::Complete,
         cat({first, eight, rest}), 2},
        {"bad marker", Block('D', 0, 64, 1, eight), ChainStatus::BadMarker, {}, 0},
        {"bit length beyond the buffers", Block(kBlockMarker, 0, kMaxBlockBits + 1, 1, eight),
         ChainStatus::BlockTooLarge, {}, 0},
    };
    for (const auto& c : cases) {
        Fixture fx;
        fx.entries.push_back({"f", "", c.chain});
        quilltest::WriteWholeFile(dir / "p.exe", fx.Build());
        Walked w = WalkEntry(dir / "p.exe", 0);
        EXPECT_EQ(w.status, c.status) << c.what;
        EXPECT_EQ(w.data, c.data) << c.what;
        EXPECT_EQ(w.midCalls, c.midBlocks) << c.what;
    }
}

TEST(ChainWalk, ChainRunningOffTheEndOfTheFile) {
    // A chain that never marks a last block reaches the end of the file: with
    // fewer than 12 bytes left it is complete; a payload cut short is a read
    // failure.
    quilltest::TempDir dir;
    const Bytes eight(8, 0x5A);
    Fixture fx;
    fx.entries.push_back({"f", "", RawBlock(eight, false)});
    Bytes file = fx.Build();
    // This is the 300-byte stub, the 856-byte header, then one 20-byte block: a 12-byte header
    // plus 8 payload bytes.
    const size_t chainEnd = 300 + 856 + 20;
    file.resize(chainEnd + 5);  // 5 stray bytes: no room for a header
    quilltest::WriteWholeFile(dir / "raw.bin", file);

    BinaryFile f;
    ASSERT_TRUE(OpenForRead(f, dir / "raw.bin"));
    // Two working buffers of kBlockBufferSize each, reused by both walks.
    std::vector<uint8_t> a(kBlockBufferSize), b(kBlockBufferSize);
    ChainBuffers buffers{a.data(), b.data()};
    ChainReader reader{&f, false, nullptr, nullptr};
    Collect sink;
    ChainBlock last;
    // The truncated file has no directory or configuration left for ReadPackage, so WalkChain
    // starts straight at the chain.
    EXPECT_EQ(WalkChain(reader, 300 + 856, {}, buffers, sink, last), ChainStatus::Complete);
    EXPECT_EQ(sink.out, eight);

    file.resize(chainEnd);
    Bytes more = Block(kBlockMarker, 0, 128, 1, Bytes(8, 1));  // payload needs 16, only 8 follow
    file.insert(file.end(), more.begin(), more.end());
    quilltest::WriteWholeFile(dir / "raw.bin", file);
    BinaryFile g;
    ASSERT_TRUE(OpenForRead(g, dir / "raw.bin"));
    // The same reader and buffers are pointed at the second file.
    reader.file = &g;
    Collect sink2;
    EXPECT_EQ(WalkChain(reader, 300 + 856, {}, buffers, sink2, last), ChainStatus::PayloadShort);
}

TEST(ChainWalk, EncryptedBlocksRestartFromTheEntryVector) {
    quilltest::TempDir dir;
    CipherContext ctx;
    const Bytes key = quilltest::PseudoRandomBytes(CipherContext::kStoredSize, 7);
    ASSERT_TRUE(ctx.Load(key.data(), key.size()));
    const std::array<uint8_t, 8> iv = {9, 8, 7, 6, 5, 4, 3, 2};

    // The same 16 plain bytes in two blocks encipher identically only when
    // each block's chain starts again from the vector.
    const Bytes plain = quilltest::PseudoRandomBytes(16, 3);
    // enc is plain enciphered in CBC mode from iv, and both raw blocks carry these same bytes.
    Bytes enc = plain;
    EncryptBufferCbc(ctx, enc.data(), enc.size(), iv.data());
    Bytes text(40, 'q');
    LzEncoder lz;
    LzEncoded packed = lz.Encode(text.data(), text.size());
    // The LZ payload is enciphered on its own from iv as well, so the walker has to decipher
    // before it decompresses.
    EncryptBufferCbc(ctx, packed.payload.data(), packed.payload.size(), iv.data());

    Bytes chain = RawBlock(enc, false);
    Bytes second = RawBlock(enc, false);
    // Compression flag 1, and lastBlock 1 closes the chain.
    Bytes third = Block(kBlockMarker, 1, packed.bitLength, 1, packed.payload);
    chain.insert(chain.end(), second.begin(), second.end());
    chain.insert(chain.end(), third.begin(), third.end());

    Fixture fx;
    // The header is marked as enciphered, and the entry carries iv for its blocks.
    fx.encrypted = 1;
    fx.entries.push_back({"f", "", chain, iv});
    quilltest::WriteWholeFile(dir / "p.exe", fx.Build());

    Walked w = WalkEntry(dir / "p.exe", 0, &ctx);
    EXPECT_EQ(w.status, ChainStatus::Complete);
    Bytes expected = plain;
    expected.insert(expected.end(), plain.begin(), plain.end());
    expected.insert(expected.end(), text.begin(), text.end());
    // The output shows plain twice only if each block's decipherment restarts at the entry's iv
    // instead of continuing from the previous block.
    EXPECT_EQ(w.data, expected);

    // Without a context nothing is decoded at all.
    Walked none = WalkEntry(dir / "p.exe", 0, nullptr);
    EXPECT_EQ(none.status, ChainStatus::NoCipher);
    EXPECT_TRUE(none.data.empty());
}
