// The strong codec's stand-in for a stub built without the LZMA decoder.
//
// Such a stub carries no codec marker, so quillpack never packs strong blocks
// behind it; should a package claim the codec anyway, every record version is
// unsupported and the engine reports the archive as corrupt before it writes
// anything.
#include "codecs/strong.h"

namespace quill {

uint16_t StubCodecRecordVersion() { return 0; }

bool StrongPropertiesValid(uint8_t) { return false; }

struct StrongDecoder::Impl {};

StrongDecoder::StrongDecoder() = default;
StrongDecoder::~StrongDecoder() = default;

uint64_t StrongDecoder::Position() const { return 0; }

StrongStatus StrongDecoder::Start(const StrongParams&) { return StrongStatus::Unsupported; }

StrongStatus StrongDecoder::DecodeBlock(const uint8_t*, size_t, BranchFilter, uint32_t, uint8_t*, size_t,
                                        uint32_t& produced) {
    produced = 0;
    return StrongStatus::Corrupt;
}

}  // namespace quill
