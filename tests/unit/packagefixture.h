// A small in-memory package writer for tests: blocks built by hand (any
// marker, flag or bit count, damaged on purpose if wanted) laid out exactly
// as a package file.
#pragma once
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/lz.h"
#include "package/chain.h"
#include "package/package.h"
#include "package/records.h"
#include "testutil.h"

namespace quilltest {

using namespace quill;

inline Bytes Block(uint8_t marker, uint8_t compressed, uint32_t bits, int32_t last, const Bytes& payload) {
    Bytes out(BlockHeaderLayout::kSize);
    BlockHeader h;
    h.marker = marker;
    h.compressed = compressed;
    h.bitLength = bits;
    h.lastBlock = last;
    WriteBlockHeader(h, out.data(), out.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A raw block holding `data` (a multiple of 8 bytes).
inline Bytes RawBlock(const Bytes& data, bool last) {
    return Block(kBlockMarker, 0, static_cast<uint32_t>(data.size() * 8), last ? 1 : 0, data);
}

inline Bytes LzBlock(const Bytes& data, bool last) {
    LzEncoder enc;
    LzEncoded e = enc.Encode(data.data(), data.size());
    return Block(kBlockMarker, 1, e.bitLength, last ? 1 : 0, e.payload);
}

// What a chain decodes to, as the builder records it: raw blocks count their
// payload (enciphered or not), LZ blocks what they expand to; the chain ends
// where a reader would end it. Strong blocks are not counted: an entry made
// of them gives its size itself.
inline int64_t DecodedChainSize(const Bytes& chain) {
    int64_t size = 0;
    size_t pos = 0;
    Bytes in, out(kBlockBufferSize);
    while (pos + BlockHeaderLayout::kSize <= chain.size()) {
        const BlockHeader h = ReadBlockHeader(chain.data() + pos, BlockHeaderLayout::kSize);
        if (JudgeBlockHeader(h) != BlockVerdict::Payload) break;
        pos += BlockHeaderLayout::kSize;
        const auto payload = static_cast<size_t>(StoredBlockSize(h.bitLength, 64));
        if (pos + payload > chain.size()) break;
        if (h.IsCompressed()) {
            in.assign(chain.begin() + static_cast<std::ptrdiff_t>(pos),
                      chain.begin() + static_cast<std::ptrdiff_t>(pos + payload));
            in.push_back(0);
            uint32_t produced = h.bitLength;
            DecodeLzBlock(nullptr, in.data(), in.size(), out.data(), out.size(), produced);
            size += produced;
        } else {
            size += static_cast<int64_t>(payload);
        }
        pos += payload;
        if (h.IsLast()) break;
    }
    return size;
}

struct FixtureEntry {
    std::string name;
    std::string subPath;
    Bytes chain;
    std::array<uint8_t, 8> iv{};
    std::string storedPath;
    uint8_t attributes = 0x20;
    std::optional<int64_t> unpackedSize;  // recorded size; the chain's decoded size when not given
};

struct Fixture {
    Bytes stub = Bytes(300, 0x4D);
    std::vector<FixtureEntry> entries;
    std::string licence;
    uint8_t hasLicense = 0;
    uint8_t encrypted = 0;
    std::optional<int32_t> entryCount;
    std::string mainExe = "main.exe";

    // Lays the pieces out as a package file.
    Bytes Build() const {
        Bytes file = stub;
        const int32_t archive = static_cast<int32_t>(file.size());
        Bytes header(ArchiveHeaderLayout::kSize);
        ArchiveHeader h;
        std::memcpy(h.magic.data(), kArchiveMagic, 4);
        h.reserved4 = 2;
        h.compressed = 1;
        h.encrypted = encrypted;
        WriteArchiveHeader(h, header.data(), header.size());
        file.insert(file.end(), header.begin(), header.end());
        std::vector<int64_t> offsets;
        for (const auto& e : entries) {
            offsets.push_back(static_cast<int64_t>(file.size()) - archive);
            file.insert(file.end(), e.chain.begin(), e.chain.end());
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            ArchiveEntry a;
            a.iv = entries[i].iv;
            a.fileName = entries[i].name;
            a.subPath = entries[i].subPath;
            a.dataOffset = offsets[i];
            a.storedPath = entries[i].storedPath;
            a.attributes = entries[i].attributes;
            a.unpackedSize = entries[i].unpackedSize.value_or(DecodedChainSize(entries[i].chain));
            Bytes rec(ArchiveEntryLayout::kSize);
            WriteArchiveEntry(a, rec.data(), rec.size());
            file.insert(file.end(), rec.begin(), rec.end());
        }
        ArchiveTrailer t;
        std::memcpy(t.magic.data(), kArchiveMagic, 4);
        t.entryCount = entryCount.value_or(static_cast<int32_t>(entries.size()));
        Bytes trailer(ArchiveTrailerLayout::kSize);
        WriteArchiveTrailer(t, trailer.data(), trailer.size());
        file.insert(file.end(), trailer.begin(), trailer.end());
        const int32_t licenseOffset = static_cast<int32_t>(file.size());
        file.insert(file.end(), licence.begin(), licence.end());
        InstallerConfig c;
        c.installMarker = kInstallMarkerText;
        c.archiveOffset = archive;
        c.licenseOffset = licenseOffset;
        c.hasLicense = hasLicense;
        c.displayName = "Sample";
        c.mainExeName = mainExe;
        Bytes config(InstallerConfigLayout::kSize);
        EXPECT_TRUE(WriteInstallerConfig(c, config.data(), config.size()));
        file.insert(file.end(), config.begin(), config.end());
        return file;
    }
};

// Gathers what a chain walk hands out, and counts the blocks it reports.
class Collect : public ChainSink {
public:
    bool Write(const uint8_t* data, uint32_t size) override {
        out.insert(out.end(), data, data + size);
        return true;
    }
    void BlockDone(const ChainBlock&, bool last) override { (last ? lastCalls : midCalls)++; }
    Bytes out;
    int midCalls = 0;
    int lastCalls = 0;
};

struct Walked {
    ChainStatus status;
    Bytes data;
    int midCalls;
};

// Opens the package and walks entry `index` with fresh buffers.
inline Walked WalkEntry(const std::string& path, size_t index, const CipherContext* cipher = nullptr) {
    BinaryFile f;
    EXPECT_TRUE(OpenForRead(f, path));
    PackageInfo info;
    EXPECT_EQ(ReadPackage(f, info), PackageStatus::Ok);
    std::vector<uint8_t> a(kBlockBufferSize), b(kBlockBufferSize);
    ChainBuffers buffers{a.data(), b.data()};
    ChainReader reader{&f, info.header.IsEncrypted(), cipher, nullptr};
    Collect sink;
    ChainBlock last;
    const ArchiveEntry& e = info.entries.at(index);
    ChainStatus st = WalkChain(reader, info.archivePosition + e.dataOffset, e.iv, buffers, sink, last);
    return {st, sink.out, sink.midCalls};
}

// The configuration block at the end of a built package.
inline InstallerConfig ConfigOf(const Bytes& package) {
    const size_t n = InstallerConfigLayout::kSize;
    return ReadInstallerConfig(package.data() + package.size() - n, n);
}

}  // namespace quilltest
