#include "package/chain.h"

#include <cstring>
#include <utility>

namespace quill {

ChainStatus WalkChain(const ChainReader& reader, int64_t chainStart, const std::array<uint8_t, 8>& iv,
                      ChainBuffers& buffers, ChainSink& sink, ChainBlock& block, BranchFilter filter) {
    block = ChainBlock();
    if (reader.encrypted && reader.cipher == nullptr) return ChainStatus::NoCipher;
    BinaryFile& file = *reader.file;
    if (!Seek64(file, chainStart)) return ChainStatus::SeekFailed;

    // A chain's blocks lie one behind the other, so a payload and the header
    // behind it come in one read when the buffer has room for both; only a
    // payload near the largest size is read on its own.
    constexpr int32_t kHeaderSize = static_cast<int32_t>(BlockHeaderLayout::kSize);
    uint8_t raw[BlockHeaderLayout::kSize];
    bool haveHeader = false;  // raw holds the next header, read with the last payload
    int64_t position = chainStart;
    uint32_t fileOffset = 0;  // where the next block's data lies in the file (branch filter)
    for (;;) {
        block = ChainBlock();
        block.position = position;
        if (!haveHeader) {
            int32_t count = kHeaderSize;
            if (ReadBlock(file, raw, count) < kHeaderSize) return ChainStatus::Complete;
        }
        block.header = ReadBlockHeader(raw, sizeof raw);
        const BlockHeader& h = block.header;
        switch (JudgeBlockHeader(h)) {
            case BlockVerdict::End: return ChainStatus::Complete;
            case BlockVerdict::BadMarker: return ChainStatus::BadMarker;
            case BlockVerdict::TooLarge: return ChainStatus::BlockTooLarge;
            case BlockVerdict::Payload: break;
        }

        const int32_t payload = static_cast<int32_t>(StoredBlockSize(h.bitLength, 64));
        block.payloadBytes = static_cast<uint32_t>(payload);
        const bool withHeader = !h.IsLast() && static_cast<size_t>(payload) + sizeof raw <= kBlockBufferSize;
        int32_t count = withHeader ? payload + kHeaderSize : payload;
        const int32_t got = ReadBlock(file, buffers.block, count);
        if (got < payload) return ChainStatus::PayloadShort;
        // A header cut off by the end of the file leaves the file at its end:
        // the next header read falls short and ends the chain, as before.
        haveHeader = withHeader && got == payload + kHeaderSize;
        if (haveHeader) std::memcpy(raw, buffers.block + payload, sizeof raw);
        position += kHeaderSize + payload;
        if (reader.encrypted) DecryptBufferCbc(*reader.cipher, buffers.block, static_cast<size_t>(payload), iv.data());

        uint32_t length = static_cast<uint32_t>(payload);
        if (h.IsCompressed()) {
            // The byte behind the payload is read only by a token that runs
            // past the bit count; keep it zero so such a block decodes the
            // same whatever the buffer held before.
            buffers.block[payload] = 0;
            uint32_t produced = h.bitLength;
            if (reader.reportingDecoder != nullptr)
                reader.reportingDecoder(reader.codec, buffers.block, static_cast<size_t>(payload) + 1, buffers.spare,
                                        kBlockBufferSize, produced, &block.report);
            else
                DecodeLzBlock(reader.codec, buffers.block, static_cast<size_t>(payload) + 1, buffers.spare,
                              kBlockBufferSize, produced);
            length = produced;
            std::swap(buffers.block, buffers.spare);
        } else if (h.compressed == kStrongBlock && reader.strong) {
            // The meaningful bytes; the rest of the payload is padding.
            const size_t meaningful = (static_cast<size_t>(h.bitLength) + 7) / 8;
            uint32_t produced = 0;
            block.strong = reader.strong->DecodeBlock(buffers.block, meaningful, filter, fileOffset, buffers.spare,
                                                      kBlockBufferSize, produced);
            if (block.strong != StrongStatus::Ok) return ChainStatus::StrongFailed;
            length = produced;
            std::swap(buffers.block, buffers.spare);
        }
        fileOffset += length;
        block.dataBytes = length;
        if (!sink.Write(buffers.block, length)) return ChainStatus::WriteFailed;
        const bool last = h.IsLast();
        sink.BlockDone(block, last);
        if (last) return ChainStatus::Complete;
    }
}

}  // namespace quill
