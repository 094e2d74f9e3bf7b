// The package writer against the one reader: what the writer lays out, the
// reader finds, checks (integrity digest included) and decodes; the limit on
// the bytes in front of the configuration block holds to the byte; a record
// that does not fit names its entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/lz.h"
#include "package/reader.h"
#include "package/writer.h"
#include "packagefixture.h"
#include "pefixture.h"
#include "testutil.h"

using namespace quill;
using namespace quilltest;

namespace {

// Keeps every byte written, in order, and never fails, so any status the test sees comes from the
// writer.
class MemorySink : public PackageSink {
public:
    bool Write(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    Bytes bytes;
};

// Whole 8-byte units stored as they are.
EncodedBlock EncodedRaw(const Bytes& data) {
    EncodedBlock block;
    // The bit length counts every stored bit, so data must already be whole 8-byte units; 24 bytes
    // give 192 bits.
    block.bitLength = static_cast<uint32_t>(8 * data.size());
    block.payload = data;
    return block;
}

EncodedBlock EncodedLz(const Bytes& data) {
    LzEncoder encoder;
    LzEncoded encoded = encoder.Encode(data.data(), data.size());
    EncodedBlock block;
    block.compressed = true;
    block.bitLength = encoded.bitLength;
    block.payload = std::move(encoded.payload);
    // The encoder's payload is zero-filled up to StoredBlockSize for 64-bit units. That is the
    // size the chain stores and the size the packed total counts.
    block.payload.resize(static_cast<size_t>(StoredBlockSize(block.bitLength, 64)), 0);
    return block;
}

struct SampleFile {
    std::string name;
    std::vector<EncodedBlock> blocks;
    Bytes content;  // what the blocks decode to
};

// The three files are one with no blocks, one with raw blocks of 24 and 8 bytes, and one with a
// single LZ block of 200 eight-byte lines, 1600 bytes in all.
std::vector<SampleFile> SampleFiles() {
    Bytes text;
    for (int i = 0; i < 200; ++i) text.insert(text.end(), {'l', 'i', 'n', 'e', ' ', static_cast<uint8_t>('0' + i % 10), '\r', '\n'});
    const Bytes first = PseudoRandomBytes(24, 1), second = PseudoRandomBytes(8, 2);
    std::vector<SampleFile> files(3);
    files[0].name = "empty.dat";  // no blocks: the empty chain
    files[1].name = "two.bin";
    files[1].blocks = {EncodedRaw(first), EncodedRaw(second)};
    files[1].content = first;
    files[1].content.insert(files[1].content.end(), second.begin(), second.end());
    files[2].name = "text.txt";
    files[2].blocks = {EncodedLz(text)};
    files[2].content = text;
    return files;
}

struct Written {
    WriteStatus status = WriteStatus::Ok;
    int64_t position = 0;
};

// Writes a stub, three files, the licence (when given) and the configuration.
Written WriteSample(PackageSink& sink, int64_t limit, const CipherContext* cipher, const Text* licence) {
    PackageWriter writer(sink, limit);
    const Bytes stub = PeFixture{}.Build();
    PeImage image;
    image.imageEnd = static_cast<int64_t>(stub.size());
    Written written;
    // step keeps the first failing status and returns false from then on, so later calls are
    // skipped or their results dropped.
    auto step = [&](WriteStatus status) {
        if (written.status == WriteStatus::Ok) written.status = status;
        return written.status == WriteStatus::Ok;
    };
    ArchiveHeader header;
    header.archiveName = "Sample";
    header.compressed = 1;
    // The writer requires this order: stub, then header, then Begin, Add and End for each entry,
    // then Finish.
    if (step(writer.WriteStub(stub.data(), stub.size(), image)) && step(writer.WriteHeader(header, cipher))) {
        uint8_t seed = 1;
        for (SampleFile& file : SampleFiles()) {
            ArchiveEntry entry;
            entry.fileName = file.name;
            entry.subPath = "\\data";
            entry.storedPath = "C:\\Sample\\data";
            // The first vector byte differs for each entry, so no two entries share a vector.
            entry.iv = {seed, 2, 3, 4, 5, 6, 7, 8};
            ++seed;
            if (!step(writer.BeginEntry(entry))) break;
            // A failing AddBlock is kept in written.status, so the EndEntry check that follows
            // breaks out of the loop.
            for (EncodedBlock& block : file.blocks) step(writer.AddBlock(std::move(block)));
            if (!step(writer.EndEntry(static_cast<int64_t>(file.content.size())))) break;
        }
        InstallerConfig config;
        config.displayName = "Sample";
        config.mainExeName = "text.txt";
        // Finish writes the configuration, and the licence when one is given.
        if (written.status == WriteStatus::Ok) step(writer.Finish(config, licence));
    }
    // The position is taken even after a failure and shows how far the writer got.
    written.position = writer.Position();
    return written;
}

}  // namespace

// The key tables are filled with fixed arithmetic instead of a key schedule; the writer and
// WalkEntry only need to share the same context.
TEST(PackageWriter, WritesWhatTheReaderFindsChecksAndDecodes) {
    const std::unique_ptr<CipherContext> key = std::make_unique<CipherContext>();
    for (uint32_t i = 0; i < 256; ++i) key->S0[i] = key->S1[i] = key->S2[i] = key->S3[i] = i * 2654435761u;
    for (uint32_t i = 0; i < 18; ++i) key->P[i] = i * 40503u + 7;
    const Text licence = "Terms\r\nof use";
    const struct {
        const CipherContext* cipher;
        const Text* licence;
    } cases[] = {{nullptr, nullptr}, {nullptr, &licence}, {key.get(), &licence}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cipher ? "enciphered" : "plain") + (c.licence ? ", licence" : ""));
        MemorySink sink;
        const Written written = WriteSample(sink, kMaxPackageBody, c.cipher, c.licence);
        ASSERT_EQ(written.status, WriteStatus::Ok);
        // The writer's position matches the number of bytes handed to the sink.
        EXPECT_EQ(written.position, static_cast<int64_t>(sink.bytes.size()));
        // A signature's certificate table follows the package without padding.
        EXPECT_EQ(sink.bytes.size() % 8, 0u);

        TempDir dir;
        WriteWholeFile(dir / "p.exe", sink.bytes);
        PackageView view;
        PackageCheck check;
        ReadOptions options;
        options.checkIntegrity = true;
        // checkIntegrity also verifies the integrity digest the writer stored.
        ASSERT_TRUE(OpenPackageView(dir / "p.exe", view, check, options)) << DescribePackageCheck(view.info, check);
        EXPECT_EQ(check.integrity, IntegrityStatus::Intact);
        // The archive begins right after the stub.
        EXPECT_EQ(view.info.config.archiveOffset, static_cast<int32_t>(PeFixture{}.Build().size()));
        EXPECT_EQ(view.info.header.IsEncrypted(), c.cipher != nullptr);
        EXPECT_EQ(view.info.config.hasLicense, c.licence ? 1 : 0);
        EXPECT_EQ(view.info.licence, c.licence ? licence : Text());

        const std::vector<SampleFile> files = SampleFiles();
        ASSERT_EQ(view.info.entries.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const ArchiveEntry& entry = view.info.entries[i];
            EXPECT_EQ(entry.fileName, files[i].name);
            EXPECT_EQ(entry.storedPath, "C:\\Sample\\data");
            EXPECT_EQ(entry.unpackedSize, static_cast<int64_t>(files[i].content.size()));
            int64_t packed = 0;
            for (const EncodedBlock& b : files[i].blocks) packed += static_cast<int64_t>(b.payload.size());
            // packedSize sums payload bytes only, without the 12-byte block headers.
            EXPECT_EQ(entry.packedSize, packed);
            const Walked walked = WalkEntry(dir / "p.exe", i, c.cipher);
            EXPECT_EQ(walked.status, ChainStatus::Complete);
            EXPECT_EQ(walked.data, files[i].content) << files[i].name;
            // Each chain ends where the next begins, the last where the directory does.
            const int64_t next =
                i + 1 < files.size() ? view.ChainStart(view.info.entries[i + 1]) : view.dataEnd;
            // A chain takes 12 header bytes per block, and one header even with no blocks:
            // empty.dat spans 12 bytes, and two.bin spans 2 * 12 + 32 = 56.
            EXPECT_EQ(view.ChainStart(entry) + 12 * std::max<int64_t>(1, static_cast<int64_t>(files[i].blocks.size())) + packed,
                      next);
        }
    }
}

// The limit covers only the bytes before the configuration block. A limit equal to them reproduces
// the same file, and one byte less is refused.
TEST(PackageWriter, KeepsTheBytesInFrontOfTheConfigurationWithinTheLimit) {
    MemorySink whole;
    ASSERT_EQ(WriteSample(whole, kMaxPackageBody, nullptr, nullptr).status, WriteStatus::Ok);
    const int64_t body = static_cast<int64_t>(whole.bytes.size() - InstallerConfigLayout::kSize);

    MemorySink exact;
    EXPECT_EQ(WriteSample(exact, body, nullptr, nullptr).status, WriteStatus::Ok);
    EXPECT_EQ(exact.bytes, whole.bytes);

    MemorySink over;
    const Written refused = WriteSample(over, body - 1, nullptr, nullptr);
    EXPECT_EQ(refused.status, WriteStatus::TooLarge);
    // A refused write leaves no more than the limit in the sink.
    EXPECT_LE(static_cast<int64_t>(over.bytes.size()), body - 1);
}

// BeginEntry and EndEntry accept the 256-character name. The fault shows only at Finish, which
// writes the records, and FailedEntry gives that entry's index, 1.
TEST(PackageWriter, RefusesStepsOutOfOrderAndNamesAnEntryThatDoesNotFit) {
    MemorySink sink;
    PackageWriter writer(sink);
    const Bytes stub = PeFixture{}.Build();
    // A step refused as out of order does not spoil the writer, since the stub can still be
    // written afterwards.
    EXPECT_EQ(writer.WriteHeader(ArchiveHeader(), nullptr), WriteStatus::OutOfOrder);
    ASSERT_EQ(writer.WriteStub(stub.data(), stub.size(), PeImage()), WriteStatus::Ok);
    EXPECT_EQ(writer.BeginEntry(ArchiveEntry()), WriteStatus::OutOfOrder);
    ASSERT_EQ(writer.WriteHeader(ArchiveHeader(), nullptr), WriteStatus::Ok);
    EXPECT_EQ(writer.AddBlock(EncodedRaw(Bytes(8, 1))), WriteStatus::OutOfOrder);
    for (const char* name : {"fits.txt", ""}) {
        ArchiveEntry entry;
        entry.fileName = *name ? Text(name) : Text(256, 'x');  // one more than the field holds
        ASSERT_EQ(writer.BeginEntry(entry), WriteStatus::Ok);
        // Finish is refused while an entry is still open.
        EXPECT_EQ(writer.Finish(InstallerConfig(), nullptr), WriteStatus::OutOfOrder);
        ASSERT_EQ(writer.EndEntry(0), WriteStatus::Ok);
    }
    EXPECT_EQ(writer.Finish(InstallerConfig(), nullptr), WriteStatus::EntryText);
    EXPECT_EQ(writer.FailedEntry(), 1u);
}
