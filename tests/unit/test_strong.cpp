// The strong codec: CRC-32, the x86 branch filter, and the solid LZMA stream
// cut into blocks (round trips across file boundaries, damage, order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/crc32.h"
#include "codecs/strong.h"
#include "codecs/x86filter.h"
#include "testutil.h"
#if QUILL_STRONG_ENCODER
#include "codecs/strongencode.h"
#endif

namespace {

using namespace quill;
using quilltest::Bytes;

TEST(Crc32, KnownValuesAndContinuation) {
    const Crc32 crc;
    const std::string check = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value of the digits 1 to 9, and an empty update from
    // 0 stays 0.
    EXPECT_EQ(crc.Update(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(crc.Update(0, nullptr, 0), 0u);
    const Bytes data = quilltest::PseudoRandomBytes(1001, 7);
    const uint32_t whole = crc.Update(0, data.data(), data.size());
    // Cuts at 0 and 1001 leave one half empty; continuing from the first half's CRC must give the
    // whole-buffer CRC.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{500}, size_t{1001}})
        EXPECT_EQ(crc.Update(crc.Update(0, data.data(), cut), data.data() + cut, data.size() - cut), whole) << cut;
}

// The CRC from its definition, a bit at a time, continued from `crc`.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
    // The register is inverted on entry and exit, so a finished CRC can be passed back in to
    // continue. 0xEDB88320 is the reflected CRC-32 polynomial, applied whenever the shifted-out
    // bit is 1.
    uint32_t c = ~crc;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(Crc32, MatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    const auto bitwise = [](const uint8_t* p, size_t n) { return BitwiseCrc(0, p, n); };
    const Crc32 crc;
    const Bytes data = quilltest::PseudoRandomBytes(64, 11);
    // Starts 0 to 7 cover each alignment modulo 8, and lengths run to the end of the 64 bytes.
    // ASSERT stops at the first mismatch instead of reporting thousands.
    for (size_t start = 0; start < 8; ++start)
        for (size_t length = 0; start + length <= data.size(); ++length)
            ASSERT_EQ(crc.Update(0, data.data() + start, length), bitwise(data.data() + start, length))
                << "start " << start << ", length " << length;
}

#if QUILL_CRC_FOLDING
// Folding takes runs of 64 bytes and more: the lengths around one, two and
// more steps of 64 bytes and every 16-byte remainder, from every alignment,
// from a zero register and continued from another CRC, and data of all-ones
// bytes (where a wrong constant shows at once).
TEST(Crc32, EveryMethodMatchesTheDefinitionAcrossTheFoldingSteps) {
    const Crc32 crc;
    // 336 bytes is 5 × 64 + 16, which leaves room for several folding steps plus a remainder from
    // each of the 16 starts.
    const Bytes random = quilltest::PseudoRandomBytes(336, 5);
    const Bytes ones(336, 0xFF);
    for (const CrcMethod method : {CrcMethod::Tables, CrcMethod::Folding}) {
        // A method this machine cannot run is skipped, not failed.
        if (!Crc32::Available(method)) continue;
        for (const Bytes* data : {&random, &ones})
            for (size_t start = 0; start < 16; ++start)
                for (size_t length = 0; start + length <= data->size(); ++length) {
                    const uint8_t* p = data->data() + start;
                    ASSERT_EQ(crc.UpdateWith(method, 0, p, length), BitwiseCrc(0, p, length))
                        << "method " << static_cast<int>(method) << ", start " << start << ", length " << length;
                    // The nonzero start checks that each method continues from a given CRC, not
                    // only from 0.
                    ASSERT_EQ(crc.UpdateWith(method, 0x9E3779B9u, p, length), BitwiseCrc(0x9E3779B9u, p, length))
                        << "continued; method " << static_cast<int>(method) << ", length " << length;
                }
    }
}
#endif

// ------------------------------------------------------------------ x86 filter

// The first 256 bytes of a program: MZ, e_lfanew 0x80, "PE\0\0" and the
// machine field's two bytes.
Bytes PeHeader(uint8_t machineLow, uint8_t machineHigh) {
    // 0x64, 0x86 is the x86-64 machine value 0x8664 and 0x4C, 0x01 is i386's 0x014C, both stored
    // little-endian.
    Bytes pe(0x100, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x80;
    std::memcpy(&pe[0x80], "PE\0\0", 4);
    pe[0x84] = machineLow;
    pe[0x85] = machineHigh;
    return pe;
}

// Takes the bytes by value and returns the filtered copy. start is the file offset of data[0],
// which the filter adds to each converted displacement.
Bytes Encoded(Bytes data, uint32_t start) {
    X86Encode(data.data(), data.size(), start);
    return data;
}

TEST(X86Filter, ConvertsNearCallsAndJumpsOnly) {
    struct Case {
        const char* what;
        Bytes in;
        uint32_t start;
        Bytes out;
        BranchFilter filter = BranchFilter::X86;
    };
    constexpr BranchFilter kCalls = BranchFilter::X64Calls;
    // More traced cases follow. For the near jmp at 0x100: 0x100 + 5 + 0x10 = 0x115, stored as 15
    // 01. For the E8 at 0 with bytes 01 E8 00 00: displacement 0xE801 plus 5 gives 0xE806, so the
    // E8 at 2 is part of that operand. For the two calls at 1 and 6: they become 6 and 0x0B. For
    // the call at 2 with +0x10: it becomes 0x17.
    const Case cases[] = {
        // call +0x10 at offset 0: target 5 + 0x10 = 0x15
        {"near call", {0xE8, 0x10, 0x00, 0x00, 0x00}, 0, {0xE8, 0x15, 0x00, 0x00, 0x00}},
        {"near jmp, file offset counts", {0xE9, 0x10, 0x00, 0x00, 0x00}, 0x100, {0xE9, 0x15, 0x01, 0x00, 0x00}},
        // call -8 at offset 0 (0xFFFFFFF8): target -3, sign-extended from 25 bits
        {"backward call", {0xE8, 0xF8, 0xFF, 0xFF, 0xFF}, 0, {0xE8, 0xFD, 0xFF, 0xFF, 0xFF}},
        // a forward target past 2^24 wraps into the negative half and stays reversible
        {"wrap at 2^24", {0xE8, 0xFB, 0xFF, 0xFF, 0x00}, 0, {0xE8, 0x00, 0x00, 0x00, 0xFF}},
        {"far displacement untouched", {0xE8, 0x10, 0x00, 0x00, 0x12}, 0, {0xE8, 0x10, 0x00, 0x00, 0x12}},
        {"other opcodes untouched", {0xEA, 0x10, 0x00, 0x00, 0x00}, 0, {0xEA, 0x10, 0x00, 0x00, 0x00}},
        {"four bytes are too few", {0xE8, 0x10, 0x00, 0x00}, 0, {0xE8, 0x10, 0x00, 0x00}},
        // the E8 inside the first window is passed over, not converted
        {"window passed over", {0xE8, 0x01, 0xE8, 0x00, 0x00, 0x00, 0x00}, 0, {0xE8, 0x06, 0xE8, 0x00, 0x00, 0x00, 0x00}},
        // an unconverted opcode's window is passed over as well
        {"unconverted window passed over", {0xE8, 0xE8, 0x00, 0x00, 0x12, 0x00, 0x00}, 0,
         {0xE8, 0xE8, 0x00, 0x00, 0x12, 0x00, 0x00}},
        {"second call after the first", {0x90, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00}, 0,
         {0x90, 0xE8, 0x06, 0x00, 0x00, 0x00, 0xE8, 0x0B, 0x00, 0x00, 0x00}},
        // The x86-64 call filter: calls as above, jumps as they stand.
        {"calls: near call", {0xE8, 0x10, 0x00, 0x00, 0x00}, 0x100, {0xE8, 0x15, 0x01, 0x00, 0x00}, kCalls},
        {"calls: backward call", {0xE8, 0xF8, 0xFF, 0xFF, 0xFF}, 0, {0xE8, 0xFD, 0xFF, 0xFF, 0xFF}, kCalls},
        {"calls: jump untouched", {0xE9, 0x10, 0x00, 0x00, 0x00}, 0, {0xE9, 0x10, 0x00, 0x00, 0x00}, kCalls},
        {"calls: far displacement untouched", {0xE8, 0x10, 0x00, 0x00, 0x12}, 0, {0xE8, 0x10, 0x00, 0x00, 0x12},
         kCalls},
        {"calls: E8 last of all", {0x90, 0x90, 0x90, 0x90, 0xE8}, 0, {0x90, 0x90, 0x90, 0x90, 0xE8}, kCalls},
        {"calls: E8 with three bytes behind it", {0x90, 0xE8, 0x10, 0x00, 0x00}, 0, {0x90, 0xE8, 0x10, 0x00, 0x00},
         kCalls},
        {"calls: the last whole call", {0x90, 0x90, 0xE8, 0x10, 0x00, 0x00, 0x00}, 0,
         {0x90, 0x90, 0xE8, 0x17, 0x00, 0x00, 0x00}, kCalls},
        {"calls: unconverted window passed over", {0xE8, 0xE8, 0x01, 0x00, 0x12, 0x00, 0x00, 0x00}, 0,
         {0xE8, 0xE8, 0x01, 0x00, 0x12, 0x00, 0x00, 0x00}, kCalls},
        // an E9 opens no window: the call right behind it counts
        {"calls: call behind a jump byte", {0xE9, 0xE8, 0x00, 0x00, 0x00, 0x00}, 0,
         {0xE9, 0xE8, 0x06, 0x00, 0x00, 0x00}, kCalls},
    };
    for (const Case& c : cases) {
        Bytes out = c.in;
        // Each case is applied and then undone, so every row also checks that the filter is
        // reversible for that input.
        ApplyBranchFilter(c.filter, out.data(), out.size(), c.start);
        EXPECT_EQ(out, c.out) << c.what;
        UndoBranchFilter(c.filter, out.data(), out.size(), c.start);
        EXPECT_EQ(out, c.in) << c.what;
    }
}

TEST(X86Filter, CallsToOneTargetBecomeEqual) {
    // Three calls to absolute target 0x1000 from different places.
    Bytes code(64, 0x90);
    for (uint32_t at : {4u, 20u, 41u}) {
        // rel is the displacement a call at `at` needs to reach 0x1000, e.g. 0x1000 - 25 = 0xFE7
        // at 20. Encoding adds at + 5 back, so all three calls become the absolute 0x1000.
        const uint32_t rel = 0x1000 - (at + 5);
        code[at] = 0xE8;
        std::memcpy(&code[at + 1], &rel, 4);  // little-endian host in both builds
    }
    const Bytes out = Encoded(code, 0);
    for (uint32_t at : {4u, 20u, 41u})
        EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 5), Bytes({0xE8, 0x00, 0x10, 0x00, 0x00})) << at;
}

TEST(X86Filter, RoundTripsArbitraryBuffers) {
    // Bytes drawn mostly from E8, E9, 00 and FF make windows overlap in every way.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Lengths run from 1 to 97. Bytes below 200 are replaced, so roughly four in five become
        // E8, E9, 00 or FF.
        Bytes data = quilltest::PseudoRandomBytes(1 + seed % 97, seed);
        for (uint8_t& b : data) {
            static const uint8_t kPick[] = {0xE8, 0xE9, 0x00, 0xFF};
            if (b < 200) b = kPick[b % 4];
        }
        // The multiplication wraps modulo 2^32, so start offsets scatter over the whole range,
        // including values near the wrap.
        const uint32_t start = seed * 2654435761u;
        for (BranchFilter filter : {BranchFilter::X86, BranchFilter::X64Calls}) {
            Bytes back = data;
            ApplyBranchFilter(filter, back.data(), back.size(), start);
            UndoBranchFilter(filter, back.data(), back.size(), start);
            ASSERT_EQ(back, data) << "seed " << seed << ", filter " << static_cast<int>(filter);
        }
    }
}

TEST(BranchFilter, ChosenByMachine) {
    Bytes pe = PeHeader(0x64, 0x86);
    struct Case {
        uint8_t lo, hi;
        bool callsFilter;
        BranchFilter expected;
    };
    // An x86-64 program gets the call-only filter only when callsFilter asks for it. An i386
    // program gets X86 either way. ARM64 and non-program data get none.
    const Case cases[] = {
        {0x64, 0x86, true, BranchFilter::X64Calls}, {0x64, 0x86, false, BranchFilter::X86},
        {0x4C, 0x01, true, BranchFilter::X86},      {0x4C, 0x01, false, BranchFilter::X86},
        {0x64, 0xAA, true, BranchFilter::None},
    };
    for (const Case& c : cases) {
        // pe is reused, and each case overwrites just the two machine bytes.
        pe[0x84] = c.lo;
        pe[0x85] = c.hi;
        EXPECT_EQ(BranchFilterFor(pe.data(), pe.size(), c.callsFilter), c.expected) << int{c.lo} << " " << c.callsFilter;
    }
    const std::string text = "plain text";
    EXPECT_EQ(BranchFilterFor(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true), BranchFilter::None);
}

// Every file of the PE corpus the benchmarks use, piece by piece as the
// builder cuts it. Skipped where that corpus is not installed.
TEST(X86Filter, RoundTripsThePeCorpus) {
    const std::filesystem::path corpus = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
    std::error_code ec;
    if (!std::filesystem::is_directory(corpus, ec)) GTEST_SKIP() << "no PE corpus at " << corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // Sorting and the cap of 200 files keep the selection the same from run to run.
    if (files.size() > 200) files.resize(200);
    size_t pe = 0, converted = 0;
    for (const auto& f : files) {
        const Bytes data = quilltest::ReadWholeFile(f.string());
        if (!LooksLikeX86Pe(data.data(), data.size())) continue;
        ++pe;
        // Pieces are filtered with their offset in the file as start, as EncodeFiles below does.
        for (size_t at = 0; at < data.size(); at += kStrongPieceBytes) {
            const size_t n = std::min<size_t>(kStrongPieceBytes, data.size() - at);
            Bytes piece(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + n));
            for (BranchFilter filter : {BranchFilter::X86, BranchFilter::X64Calls}) {
                ApplyBranchFilter(filter, piece.data(), n, static_cast<uint32_t>(at));
                // converted counts pieces the filter changed, so the test fails if the filter
                // never touches real code.
                if (!std::equal(piece.begin(), piece.end(), data.begin() + static_cast<ptrdiff_t>(at))) ++converted;
                UndoBranchFilter(filter, piece.data(), n, static_cast<uint32_t>(at));
                ASSERT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + static_cast<ptrdiff_t>(at)))
                    << f << " at " << at << ", filter " << static_cast<int>(filter);
            }
        }
    }
    // At least 21 x86 programs must have been found, or the test fails.
    EXPECT_GT(pe, 20u);
    EXPECT_GT(converted, 0u);
}

TEST(X86Filter, RecognisesWindowsPrograms) {
    Bytes pe = PeHeader(0x64, 0x86);
    EXPECT_TRUE(LooksLikeX86Pe(pe.data(), pe.size()));
    pe[0x84] = 0x4C;
    pe[0x85] = 0x01;
    EXPECT_TRUE(LooksLikeX86Pe(pe.data(), pe.size()));
    Bytes arm = pe;
    arm[0x84] = 0x64;
    arm[0x85] = 0xAA;  // ARM64
    EXPECT_FALSE(LooksLikeX86Pe(arm.data(), arm.size()));
    Bytes far = pe;
    far[0x3C] = 0xFC;  // e_lfanew beyond the bytes given
    EXPECT_FALSE(LooksLikeX86Pe(far.data(), far.size()));
    // Only 0x40 bytes are given, while e_lfanew points to 0x80, past the end.
    EXPECT_FALSE(LooksLikeX86Pe(pe.data(), 0x40));
    const std::string text = "MZ is not enough";
    // A leading MZ alone does not make a program.
    EXPECT_FALSE(LooksLikeX86Pe(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// ------------------------------------------------------------------ decoder without encoder

TEST(StrongDecoder, RefusesUnsupportedSettings) {
    StrongDecoder d;
    struct Case {
        const char* what;
        StrongParams params;
    };
    // Properties bytes follow the LZMA rule (pb × 5 + lp) × 9 + lc. 93 is pb 2, lp 0, lc 3. (0 × 5
    // + 2) × 9 + 3 = 21 has lc 3 and lp 2, which sum to 5. 225 is the first value above the
    // largest, 224.
    const Case cases[] = {
        {"lc + lp above 4", {StrongCodec::Lzma, (0 * 5 + 2) * 9 + 3, 1 << 20}},
        {"properties byte out of range", {StrongCodec::Lzma, 225, 1 << 20}},
        {"dictionary below 4 KiB", {StrongCodec::Lzma, 93, 4095}},
        {"dictionary above 64 MiB", {StrongCodec::Lzma, 93, (64u << 20) + 1}},
        {"unknown codec", {static_cast<StrongCodec>(9), 93, 1 << 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(d.Start(c.params), StrongStatus::Unsupported) << c.what;
    uint8_t out[16];
    // produced starts at 1 to show that DecodeBlock writes 0 on failure.
    uint32_t produced = 1;
    const uint8_t payload[20] = {};
    // The last Start was refused, so the decoder has no stream and any block is Corrupt.
    EXPECT_EQ(d.DecodeBlock(payload, sizeof payload, BranchFilter::None, 0, out, sizeof out, produced), StrongStatus::Corrupt);
    EXPECT_EQ(produced, 0u);
}

TEST(StrongDecoder, StoredChunksDecodeWithoutAnEncoder) {
    // A block of one stored chunk (control 01: stored, dictionary reset).
    const std::string text = "stored bytes";
    // A prefix holding the uncompressed text's CRC, stored little-endian, with its other fields
    // left zero. Then one chunk: control 0x01, the size minus one as two big-endian bytes (12 - 1
    // = 0x000B), then the bytes as they are.
    Bytes payload(StrongBlockLayout::kPrefixSize, 0);
    const uint32_t crc = Crc32().Update(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (int i = 0; i < 4; ++i) payload[StrongBlockLayout::crc + i] = static_cast<uint8_t>(crc >> (8 * i));
    payload.insert(payload.end(), {0x01, 0x00, static_cast<uint8_t>(text.size() - 1)});
    payload.insert(payload.end(), text.begin(), text.end());

    StrongDecoder d;
    ASSERT_EQ(d.Start({StrongCodec::Lzma, 93, 1 << 16}), StrongStatus::Ok);
    Bytes out(65536);
    uint32_t produced = 0;
    ASSERT_EQ(d.DecodeBlock(payload.data(), payload.size(), BranchFilter::None, 0, out.data(), out.size(), produced), StrongStatus::Ok);
    EXPECT_EQ(std::string(out.begin(), out.begin() + produced), text);
    // Position counts uncompressed bytes delivered, 12 here.
    EXPECT_EQ(d.Position(), text.size());

    // Control 02 (stored, no reset) may not begin a stream.
    Bytes noReset = payload;
    noReset[StrongBlockLayout::chunks] = 0x02;
    // Start resets the decoder, so the block decoded before does not count as a preceding stream.
    ASSERT_EQ(d.Start({StrongCodec::Lzma, 93, 1 << 16}), StrongStatus::Ok);
    EXPECT_EQ(d.DecodeBlock(noReset.data(), noReset.size(), BranchFilter::None, 0, out.data(), out.size(), produced),
              StrongStatus::Corrupt);
}

#if QUILL_STRONG_ENCODER

// A stream written the way the builder writes it: files in order, each cut
// into pieces of kStrongPieceBytes, PE files filtered.
struct StreamBlock {
    // file says where decoded bytes go. filter and fileOffset must reach the decoder exactly as
    // the encoder got them, or the filter is not undone.
    size_t file = 0;
    BranchFilter filter = BranchFilter::None;
    uint32_t fileOffset = 0;
    Bytes payload;
};

std::vector<StreamBlock> EncodeFiles(const std::vector<Bytes>& files, uint32_t dictionary,
                                     const std::vector<BranchFilter>& filters = {}) {
    // One encoder serves all files, so a later file can match bytes of an earlier one through the
    // shared dictionary. An empty file adds no block, since its loop never runs, and files past
    // the end of filters are not filtered.
    StrongEncoder encoder;
    std::string problem;
    EXPECT_TRUE(encoder.Start(dictionary, problem)) << problem;
    std::vector<StreamBlock> blocks;
    for (size_t f = 0; f < files.size(); ++f) {
        for (size_t at = 0; at < files[f].size(); at += kStrongPieceBytes) {
            const size_t n = std::min<size_t>(kStrongPieceBytes, files[f].size() - at);
            StreamBlock b;
            b.file = f;
            b.fileOffset = static_cast<uint32_t>(at);
            b.filter = f < filters.size() ? filters[f] : BranchFilter::None;
            EXPECT_TRUE(encoder.EncodeBlock(files[f].data() + at, n, b.filter, b.fileOffset, b.payload, problem))
                << problem;
            EXPECT_LE(b.payload.size(), 65536u);
            blocks.push_back(std::move(b));
        }
    }
    return blocks;
}

std::vector<Bytes> DecodeFiles(const std::vector<StreamBlock>& blocks, size_t fileCount, const StrongParams& params,
                               StrongStatus& status) {
    // One decoder runs in block order and stops at the first status other than Ok, so files after
    // that point stay short or empty.
    StrongDecoder d;
    status = d.Start(params);
    std::vector<Bytes> files(fileCount);
    Bytes out(65537);
    for (const StreamBlock& b : blocks) {
        if (status != StrongStatus::Ok) break;
        uint32_t produced = 0;
        status = d.DecodeBlock(b.payload.data(), b.payload.size(), b.filter, b.fileOffset, out.data(), out.size(),
                               produced);
        files[b.file].insert(files[b.file].end(), out.begin(), out.begin() + produced);
    }
    return files;
}

StrongParams ParamsFor(uint32_t dictionary) {
    StrongEncoder e;
    std::string problem;
    // Start's result is ignored here, since EncodeFiles already checks the same dictionary.
    e.Start(dictionary, problem);
    // The decoder is started with the parameters the encoder announces, not with values chosen
    // separately.
    return e.Params();
}

TEST(StrongStream, RoundTripsAcrossFileBoundaries) {
    // Sizes around the piece and the 64 KiB marks, empty files between, a
    // file repeating an earlier one (found only through the shared dictionary).
    const Bytes text = [] {
        std::string s;
        for (int i = 0; s.size() < 300000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
        return Bytes(s.begin(), s.end());
    }();
    // Each file needs ceil(size / kStrongPieceBytes) blocks. File 3, one byte past a piece, needs
    // 2, and an empty file needs none, as perFile checks below.
    std::vector<Bytes> files = {
        Bytes(text.begin(), text.begin() + 65536),
        Bytes(),
        Bytes(text.begin(), text.begin() + kStrongPieceBytes),
        Bytes(text.begin() + 5, text.begin() + 5 + kStrongPieceBytes + 1),
        quilltest::PseudoRandomBytes(65536, 3),
        Bytes(),
        Bytes(1, 'x'),
        quilltest::PseudoRandomBytes(200000, 4),
        text,
        quilltest::PseudoRandomBytes(65536, 3),  // equal to file 4
    };
    const auto blocks = EncodeFiles(files, 1 << 20);
    StrongStatus status;
    const auto back = DecodeFiles(blocks, files.size(), ParamsFor(1 << 20), status);
    ASSERT_EQ(status, StrongStatus::Ok);
    for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(back[f], files[f]) << "file " << f;

    // Blocks per file: whole pieces, and none for an empty file.
    std::vector<size_t> perFile(files.size());
    for (const auto& b : blocks) ++perFile[b.file];
    EXPECT_EQ(perFile, (std::vector<size_t>{2, 0, 1, 2, 2, 0, 1, 4, 5, 2}));
    // The repeated random file costs little: the dictionary holds the first.
    size_t repeat = 0;
    for (const auto& b : blocks)
        if (b.file == 9) repeat += b.payload.size();
    // File 9 repeats file 4's 65536 random bytes. With a 1 MiB dictionary it is coded as matches,
    // well under 2000 bytes, where a fresh random file would stay near its size.
    EXPECT_LT(repeat, 2000u);
    // Incompressible pieces still fit a block (stored chunks).
    for (const auto& b : blocks) EXPECT_LE(b.payload.size(), 65536u);
}

TEST(StrongStream, X86FilterRoundTripsThroughTheStream) {
    // Code-like data: many calls to a few targets.
    Bytes code(3 * 65536 + 100);
    uint32_t seed = 1;
    // Calls come every 5 to 12 bytes, the gap taken from the top three bits of the seed, each to
    // one of eight targets 0x4000 apart. rel is relative to the end of the call, so the raw bytes
    // differ from call to call.
    for (size_t i = 0; i + 5 <= code.size(); i += 5 + (seed >> 29)) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t target = 0x4000 * ((seed >> 16) % 8);
        const uint32_t rel = target - static_cast<uint32_t>(i + 5);
        code[i] = 0xE8;
        std::memcpy(&code[i + 1], &rel, 4);
    }
    // File 0 takes the filter under test and file 1 none, so decoding checks that the filter
    // changes block by block within one stream.
    const std::vector<Bytes> files = {code, code};
    const auto plain = EncodeFiles(files, 1 << 20, {BranchFilter::None, BranchFilter::None});
    size_t plainBytes = 0;
    for (const auto& b : plain)
        if (b.file == 0) plainBytes += b.payload.size();
    for (BranchFilter filter : {BranchFilter::X86, BranchFilter::X64Calls}) {
        // The filtered file, then the same bytes unfiltered from the same stream.
        const auto filtered = EncodeFiles(files, 1 << 20, {filter, BranchFilter::None});
        StrongStatus status;
        const auto back = DecodeFiles(filtered, files.size(), ParamsFor(1 << 20), status);
        ASSERT_EQ(status, StrongStatus::Ok);
        EXPECT_EQ(back[0], code);
        EXPECT_EQ(back[1], code);
        size_t filteredBytes = 0;
        for (const auto& b : filtered)
            if (b.file == 0) filteredBytes += b.payload.size();
        // Only file 0's bytes are compared: once the filter makes targets absolute they repeat, so
        // the filtered copy must compress smaller.
        EXPECT_LT(filteredBytes, plainBytes) << static_cast<int>(filter);
    }
}

TEST(StrongStream, SmallDictionaryStillRoundTrips) {
    // Two equal random files and a long run, at the smallest dictionary allowed.
    const std::vector<Bytes> files = {quilltest::PseudoRandomBytes(10000, 5), quilltest::PseudoRandomBytes(10000, 5),
                                      Bytes(150000, 'a')};
    const auto blocks = EncodeFiles(files, kStrongMinDictionary);
    StrongStatus status;
    const auto back = DecodeFiles(blocks, files.size(), ParamsFor(kStrongMinDictionary), status);
    ASSERT_EQ(status, StrongStatus::Ok);
    EXPECT_EQ(back, files);
}

TEST(StrongStream, DamageAndDisorderAreCorrupt) {
    // Text that compresses, but not to nothing: words drawn at random.
    const Bytes text = [] {
        static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta "};
        const Bytes pick = quilltest::PseudoRandomBytes(60000, 11);
        std::string s;
        for (uint8_t b : pick) s += kWords[b % 7];
        return Bytes(s.begin(), s.end());
    }();
    const std::vector<Bytes> files = {text, quilltest::PseudoRandomBytes(70000, 9)};
    const auto blocks = EncodeFiles(files, 1 << 20);
    const StrongParams params = ParamsFor(1 << 20);
    // Payloads above 200 bytes keep the offsets below, such as chunks + 40 and 100 from the end,
    // inside the payload.
    ASSERT_GE(blocks.size(), 4u);
    for (const auto& b : blocks) ASSERT_GT(b.payload.size(), 200u);

    struct Case {
        const char* what;
        size_t block;
        size_t offset;  // byte of the payload to change, from its end when `fromEnd`
        bool fromEnd;
        StrongStatus expected;
    };
    // Each case flips bit 0x20 of one byte. A changed stream position reads as blocks out of
    // order, and any other change as corruption. The last block comes from the 70000 random bytes.
    const Case cases[] = {
        {"stream position", 1, StrongBlockLayout::streamPosition, false, StrongStatus::OutOfOrder},
        {"crc", 1, StrongBlockLayout::crc, false, StrongStatus::Corrupt},
        {"chunk control", 1, StrongBlockLayout::chunks, false, StrongStatus::Corrupt},
        {"chunk sizes", 1, StrongBlockLayout::chunks + 2, false, StrongStatus::Corrupt},
        {"lzma data", 1, StrongBlockLayout::chunks + 40, false, StrongStatus::Corrupt},
        {"last byte of lzma data", 2, 1, true, StrongStatus::Corrupt},
        {"stored data of a random piece", blocks.size() - 1, 100, true, StrongStatus::Corrupt},
    };
    for (const Case& c : cases) {
        auto damaged = blocks;
        Bytes& p = damaged[c.block].payload;
        p[c.fromEnd ? p.size() - c.offset : c.offset] ^= 0x20;
        StrongStatus status;
        DecodeFiles(damaged, files.size(), params, status);
        EXPECT_EQ(status, c.expected) << c.what;
    }

    // A block left out, or the payload cut short.
    auto skipped = blocks;
    // Dropping block 1 makes block 2's stream position disagree with what was decoded, hence
    // OutOfOrder.
    skipped.erase(skipped.begin() + 1);
    StrongStatus status;
    DecodeFiles(skipped, files.size(), params, status);
    EXPECT_EQ(status, StrongStatus::OutOfOrder);
    auto cut = blocks;
    // Three bytes cut from the first block's end count as corruption, not disorder.
    cut[0].payload.resize(cut[0].payload.size() - 3);
    DecodeFiles(cut, files.size(), params, status);
    EXPECT_EQ(status, StrongStatus::Corrupt);

    // After a failure the stream stays broken, even for a sound next block.
    StrongDecoder d;
    ASSERT_EQ(d.Start(params), StrongStatus::Ok);
    Bytes out(65536);
    uint32_t produced = 0;
    // A fresh decoder given block 1 first refuses it as out of order. Block 0, which would decode
    // from a fresh start, is then still refused.
    EXPECT_EQ(d.DecodeBlock(blocks[1].payload.data(), blocks[1].payload.size(), BranchFilter::None, 0, out.data(), out.size(), produced),
              StrongStatus::OutOfOrder);
    EXPECT_EQ(d.DecodeBlock(blocks[0].payload.data(), blocks[0].payload.size(), BranchFilter::None, 0, out.data(), out.size(), produced),
              StrongStatus::Corrupt);
}

TEST(StrongStream, DictionaryFitsSmallInputs) {
    EXPECT_EQ(FitDictionary(8u << 20, 100), kStrongMinDictionary);
    // 100352 is 98 × 1024, the first multiple of 1 KiB not below 100000. A tiny input takes the
    // minimum, and a huge one keeps the requested 8 MiB.
    EXPECT_EQ(FitDictionary(8u << 20, 100000), 100352u);
    EXPECT_EQ(FitDictionary(8u << 20, 1ull << 40), 8u << 20);
    EXPECT_EQ(FitDictionary(1u << 20, 1u << 20), 1u << 20);
}

#endif  // QUILL_STRONG_ENCODER

}  // namespace
