#include "package/chain.h"

#include <utility>

namespace quill {

ChainStatus WalkChain(const ChainReader& reader, int64_t chainStart, const std::array<uint8_t, 8>& iv,
                      ChainBuffers& buffers, ChainSink& sink, ChainBlock& block, bool x86) {
    block = ChainBlock();
    if (reader.encrypted && reader.cipher == nullptr) return ChainStatus::NoCipher;
    BinaryFile& file = *reader.file;
    if (!Seek64(file, chainStart)) return ChainStatus::SeekFailed;

    uint8_t raw[BlockHeaderLayout::kSize];
    uint32_t fileOffset = 0;  // where the next block's data lies in the file (x86 filter)
    for (;;) {
        block = ChainBlock();
        block.position = GetFilePosition64(file);
        int32_t count = static_cast<int32_t>(sizeof raw);
        if (ReadBlock(file, raw, count) < static_cast<int32_t>(sizeof raw)) return ChainStatus::Complete;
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
        count = payload;
        if (ReadBlock(file, buffers.block, count) < payload) return ChainStatus::PayloadShort;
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
            block.strong = reader.strong->DecodeBlock(buffers.block, meaningful, x86, fileOffset, buffers.spare,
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
