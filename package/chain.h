// Walking one archived file's chain of blocks: block header, payload,
// deciphering, expansion. Shared by the install engine, `quillpack verify`
// and `quillpack extract`, so every reader decodes exactly as the installer.
#pragma once
#include <array>
#include <cstdint>

#include "codecs/cipher.h"
#include "codecs/lz.h"
#include "codecs/strong.h"
#include "package/records.h"
#include "services/binaryfile.h"

namespace quill {

enum class ChainStatus {
    Complete,       // last block, a zero bit length, or no room for another header
    SeekFailed,     // the package could not be positioned at the chain's start
    BadMarker,      // a block header without the marker 'C'
    PayloadShort,   // a payload read fell short
    BlockTooLarge,  // bitLength above 524288: the payload cannot fit the buffers
    NoCipher,       // the archive is enciphered and no context was given
    WriteFailed,    // the sink refused the data
    StrongFailed,   // a strong block did not decode (ChainBlock::strong says why)
};

// What a block header tells a walker of its chain. The one set of rules for
// every reader: the installer's chain walk below, and the header walk of
// quillpack's list, info, verify and extract.
enum class BlockVerdict : uint8_t {
    End,        // a zero bit length: no payload, and the chain ends here, whatever the marker
    Payload,    // StoredBlockSize(bitLength, 64) payload bytes follow; IsLast() tells
                // whether the chain ends behind them
    BadMarker,  // not the marker 'C'
    TooLarge,   // a bit length above kMaxBlockBits: the payload cannot fit the buffers
};

inline BlockVerdict JudgeBlockHeader(const BlockHeader& h) {
    if (h.bitLength == 0) return BlockVerdict::End;
    if (h.marker != kBlockMarker) return BlockVerdict::BadMarker;
    if (h.bitLength > kMaxBlockBits) return BlockVerdict::TooLarge;
    return BlockVerdict::Payload;
}

// Two work buffers of kBlockBufferSize bytes each. After an expansion the two
// swap roles, so `block` always holds the data just produced.
struct ChainBuffers {
    uint8_t* block = nullptr;
    uint8_t* spare = nullptr;
};

struct ChainBlock {
    int64_t position = 0;     // file position of the block header
    BlockHeader header;
    uint32_t payloadBytes = 0;
    uint32_t dataBytes = 0;   // bytes handed to the sink
    LzDecodeReport report;    // for compressed blocks
    StrongStatus strong = StrongStatus::Ok;  // for strong blocks
};

class ChainSink {
public:
    virtual ~ChainSink() = default;
    // Receives each block's data in order; false stops the walk (WriteFailed).
    virtual bool Write(const uint8_t* data, uint32_t size) = 0;
    // Called after each block whose data was written, `last` for the final one.
    virtual void BlockDone(const ChainBlock& block, bool last) { (void)block; (void)last; }
};

struct ChainReader {
    BinaryFile* file = nullptr;
    bool encrypted = false;
    const CipherContext* cipher = nullptr;  // required when encrypted
    tsmufflz* codec = nullptr;              // may be null
    // Readers that want to know what the decoder met (ChainBlock::report)
    // set this to the reporting DecodeLzBlock; left null, the plain decoder
    // runs and the reporting one is not linked into the installer.
    LzReportingDecoder reportingDecoder = nullptr;
    // The archive's strong stream, when its header records the strong codec;
    // without it a block marked kStrongBlock is written as stored, as any
    // other unknown `compressed` value. Chains must then be walked in
    // directory order, each once.
    StrongDecoder* strong = nullptr;
};

// Walks the chain whose first block header lies at `chainStart`. `lastBlock`
// describes the block where the walk ended (for error reports). `filter` is
// the branch filter the file's strong blocks carry.
ChainStatus WalkChain(const ChainReader& reader, int64_t chainStart,
                      const std::array<uint8_t, 8>& iv, ChainBuffers& buffers,
                      ChainSink& sink, ChainBlock& lastBlock, BranchFilter filter = BranchFilter::None);

}  // namespace quill
