// The strong codec: LZMA, solid across the whole archive.
//
// An archive that uses it records so in its header (the strong-codec
// extension record, package/codecrecord.h) and marks its blocks with the block
// `compressed` value kStrongBlock. All strong blocks of the archive, in
// directory order and chain order, form ONE stream: the decoder's dictionary
// and state run on from block to block and from file to file. Each block
// still expands to at most 65536 bytes and belongs to exactly one file.
//
// A strong block's payload (its first bitLength / 8 bytes; the rest up to the
// stored size is zero padding):
//
//   offset 0   u64  stream position: how many bytes all earlier strong blocks
//                   of the archive expand to
//   offset 8   u32  CRC-32 of the block's data as written to the file
//   offset 12       LZMA2 chunks (as in the raw LZMA2 format): each a control
//                   byte, sizes, optionally a properties byte, then either
//                   range-coded LZMA data or stored bytes. A block holds whole
//                   chunks only; their sizes add up to the block's data.
//
// A file whose directory entry records a branch filter (codecs/x86filter.h)
// had it applied to each block's data before compression, starting at the
// block's offset within the file; the decoder undoes it.
// A decoder that is handed blocks out of order (a different stream position)
// or damaged data reports so and refuses every later block.
//
// The decoder is the LZMA SDK's (LzmaDec.c); strongdecode.cpp only walks the
// chunks and keeps the stream's bookkeeping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/x86filter.h"

namespace quill {

// The block `compressed` value of a strong block.
inline constexpr uint8_t kStrongBlock = 2;

struct StrongBlockLayout {
    static constexpr size_t streamPosition = 0;  // u64
    static constexpr size_t crc = 8;             // u32
    static constexpr size_t chunks = 12;         // LZMA2 chunks from here
    static constexpr size_t kPrefixSize = 12;
};

// The builder cuts files into pieces of this size for strong blocks: small
// enough that a piece's chunks and the prefix always fit the 65536 bytes of a
// block payload, even when the piece does not compress at all.
inline constexpr uint32_t kStrongPieceBytes = 65504;

// Codec identifiers of the codec record.
enum class StrongCodec : uint8_t { Lzma = 1 };

// Dictionary sizes a package may record. The decoder allocates the recorded
// size (plus about 30 KB of model state), so the upper bound is also the
// most memory a package can make an installer reserve.
inline constexpr uint32_t kStrongMinDictionary = 4096;
inline constexpr uint32_t kStrongMaxDictionary = 64u << 20;
// The builder's default: the largest, cut to the payload (FitDictionary), so that
// a file repeated anywhere in a package of up to 64 MiB is found again.
inline constexpr uint32_t kStrongDefaultDictionary = kStrongMaxDictionary;

// The LZMA literal and position bits as one byte: (pb * 5 + lp) * 9 + lc.
// LZMA2 allows lc + lp <= 4.
bool StrongPropertiesValid(uint8_t properties);

struct StrongParams {
    StrongCodec codec = StrongCodec::Lzma;
    uint8_t properties = 0;
    uint32_t dictionarySize = 0;
};

enum class StrongStatus {
    Ok,
    Unsupported,  // a codec, properties byte or dictionary size this decoder does not take
    NoMemory,     // the dictionary could not be allocated
    OutOfOrder,   // the block's stream position is not where the stream stands
    Corrupt,      // the payload does not decode, or decodes to data with a different CRC
};

class StrongDecoder {
public:
    StrongDecoder();
    ~StrongDecoder();
    StrongDecoder(const StrongDecoder&) = delete;
    StrongDecoder& operator=(const StrongDecoder&) = delete;

    // Allocates the dictionary and starts a new stream at position 0.
    StrongStatus Start(const StrongParams& params);

    // Decodes one block's payload (`size` = bitLength / 8 bytes) into `out`,
    // which has room for `capacity` bytes (65536 or more), and undoes the
    // file's branch `filter` with `fileOffset` as the block's offset in its
    // file. `produced` is the number of bytes written. After anything but Ok
    // the stream is broken and every later call reports Corrupt.
    StrongStatus DecodeBlock(const uint8_t* payload, size_t size, BranchFilter filter, uint32_t fileOffset, uint8_t* out,
                             size_t capacity, uint32_t& produced);

    uint64_t Position() const;  // bytes the stream has produced so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The marker a stub carries when it holds this decoder: quillpack looks for
// it in a stub file before packing strong blocks behind it. The text after
// the name lists "codec/version" words of the codec records it reads.
inline constexpr char kStubCodecMarkerName[] = "QuillsetStubCodecs:";
// The codec record version the decoder reads, taken from the marker itself so
// that the marker is linked into every program that links the decoder.
uint16_t StubCodecRecordVersion();

}  // namespace quill
