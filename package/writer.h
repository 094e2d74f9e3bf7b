// Writing a package: the counterpart of the reader (package/reader.h). The
// writer lays out what the reader finds, in one sequential pass:
//   1. the stub, unchanged;
//   2. the archive header;
//   3. every file's chain of blocks, each payload enciphered with its
//      entry's vector when the archive is enciphered;
//   4. the directory and the trailer;
//   5. the licence text, then zeros up to a package length that is a
//      multiple of 8 (a code signature aligns its certificate table so);
//   6. the configuration block, with the integrity record last: a SHA-256
//      digest over everything in front of the block, the fields a signature
//      changes counted as zero, then the block with its digest zeroed.
// What goes into the records (names, dates, extension records) and how a
// file's pieces are encoded is the caller's; the offsets, counts, sizes,
// marker, padding and digest are the writer's.
//
// Only quillpack and the tests link the writer (library quillpackwriter);
// the installer only reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/cipher.h"
#include "package/peimage.h"
#include "package/records.h"
#include "services/syscrypto.h"
#include "services/text.h"

namespace quill {

// Everything in front of the configuration block must lie below 2^31 bytes,
// since the configuration stores its offsets as signed 32-bit numbers.
inline constexpr int64_t kMaxPackageBody = 0x7FFFFFFF;

// One stored block before enciphering.
struct EncodedBlock {
    bool strong = false;  // a strong block (codecs/strong.h); `compressed` then does not apply
    bool compressed = false;
    uint32_t bitLength = 0;
    std::vector<uint8_t> payload;  // StoredBlockSize(bitLength, 64) bytes
};

// Where the package's bytes go, in order.
class PackageSink {
public:
    // False stops the writer (WriteStatus::SinkFailed).
    virtual bool Write(const uint8_t* data, size_t size) = 0;

protected:
    ~PackageSink() = default;
};

enum class WriteStatus : uint8_t {
    Ok,
    SinkFailed,     // the sink refused the bytes
    TooLarge,       // the bytes in front of the configuration block would pass the limit
    NoHash,         // the system offers no SHA-256 for the integrity record
    HashFailed,     // hashing the package failed
    HeaderText,     // the archive name does not fit the archive header
    EntryText,      // a text does not fit its directory record (FailedEntry() tells which)
    ConfigText,     // a text does not fit its field in the configuration block
    IntegrityRoom,  // the integrity record does not fit the configuration block
    OutOfOrder,     // a step out of the order above
};

class PackageWriter {
public:
    // `bodyLimit`: how many bytes may lie in front of the configuration block.
    explicit PackageWriter(PackageSink& sink, int64_t bodyLimit = kMaxPackageBody);
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // 1. The stub's bytes; `image` is its program image, whose signature
    // fields the digest counts as zero.
    WriteStatus WriteStub(const uint8_t* stub, size_t size, const PeImage& image);
    // 2. The archive header. The writer sets its magic, its reserved4 (2)
    // and its enciphering flag: with `cipher`, every payload is enciphered.
    WriteStatus WriteHeader(ArchiveHeader header, const CipherContext* cipher);
    // 3. One file: its directory entry (names, folder, attributes, date,
    // vector and extension records; the writer sets the offset and sizes),
    // then its blocks in order, then the end of its chain. A file without
    // blocks gets the empty chain: one header with a zero bit length.
    WriteStatus BeginEntry(const ArchiveEntry& entry);
    WriteStatus AddBlock(EncodedBlock&& block);
    WriteStatus EndEntry(int64_t unpackedSize);
    // 4-6. The directory, trailer, licence (none when null) and the
    // configuration block. The writer sets its marker, offsets, licence flag
    // and integrity record; the rest of `config` is written as given.
    WriteStatus Finish(InstallerConfig config, const Text* licence);

    // Bytes written so far: the package's size once Finish succeeded.
    int64_t Position() const { return position_; }
    const std::vector<ArchiveEntry>& Entries() const { return entries_; }
    // The entry whose record failed (EntryText).
    size_t FailedEntry() const { return failedEntry_; }

private:
    enum class Step : uint8_t { Stub, Header, Files, InFile, Finished };

    // Writes bytes in front of the configuration block: counted against
    // the limit and hashed.
    WriteStatus Put(const void* data, size_t size);
    WriteStatus PutBlock(EncodedBlock& block, bool last);
    WriteStatus Sink(const void* data, size_t size);

    PackageSink& sink_;
    int64_t limit_;
    int64_t position_ = 0;
    int64_t archiveOffset_ = 0;
    Step step_ = Step::Stub;
    Sha256 digest_;
    SigningMask mask_;
    std::vector<uint8_t> masked_;
    const CipherContext* cipher_ = nullptr;
    ArchiveEntry entry_;          // the file being written
    EncodedBlock pending_;        // its latest block, written once the next one (or the end) tells whether it is last
    bool hasPending_ = false;
    std::vector<ArchiveEntry> entries_;
    size_t failedEntry_ = 0;
};

}  // namespace quill
