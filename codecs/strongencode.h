// Builder side of the strong codec (codecs/strong.h): one LZMA2 stream for
// the whole archive, ended after every piece so that each piece becomes one
// block of whole chunks, and the x86 filter for program files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/strong.h"

namespace quill {

class StrongEncoder {
public:
    StrongEncoder();
    ~StrongEncoder();
    StrongEncoder(const StrongEncoder&) = delete;
    StrongEncoder& operator=(const StrongEncoder&) = delete;

    // Starts the stream with the given dictionary size (kStrongMinDictionary
    // to kStrongMaxDictionary) at the encoder's level-6 settings. False with
    // a reason when the encoder cannot be set up (memory).
    bool Start(uint32_t dictionarySize, std::string& problem);
    const StrongParams& Params() const { return params_; }

    // Encodes one piece of a file (1 to kStrongPieceBytes bytes), continuing
    // the stream, into a whole block payload: prefix and chunks, at most
    // 65536 bytes. The branch `filter` goes over the piece first, with
    // `fileOffset` as the piece's offset in its file. False with a reason when the encoder fails.
    bool EncodeBlock(const uint8_t* data, size_t size, BranchFilter filter, uint32_t fileOffset, std::vector<uint8_t>& payload,
                     std::string& problem);

    uint64_t Position() const { return position_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    StrongParams params_;
    uint64_t position_ = 0;
};

// The dictionary a stream of `total` bytes needs at most: `wanted`, or less
// when the input is smaller (rounded up to whole KiB, at least the minimum).
uint32_t FitDictionary(uint32_t wanted, uint64_t total);

}  // namespace quill
