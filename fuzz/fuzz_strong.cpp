// libFuzzer target for the strong block path: the chunk walker, the LZMA
// SDK's decoder under it, the CRC and the x86 filter.
//
// Input layout: 1 byte choosing the dictionary and properties, then blocks,
// each a 2-byte little-endian length, 1 byte choosing the branch filter (its low
// two bits: none, x86, x86-64 calls, none) and its file offset, and that many payload bytes. Every payload sits in a heap buffer of exactly its size and
// the output in one of exactly 65536 bytes, so AddressSanitizer sees any
// access outside either. A decoder that reports anything but Ok must refuse
// every later block.
//
// When the selector's top bit is set, the input itself is then packed as a
// stream (cut at the fuzzed lengths, filtered as the offset byte says)
// and must decode back exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/strong.h"
#include "codecs/strongencode.h"

namespace {

using namespace quill;

[[noreturn]] void Fail() { std::abort(); }

struct Piece {
    const uint8_t* data;
    size_t size;
    uint8_t offset;
};

std::vector<Piece> Split(const uint8_t* data, size_t size) {
    std::vector<Piece> pieces;
    size_t at = 1;
    while (at + 3 <= size) {
        size_t length = uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8);
        const uint8_t offset = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        pieces.push_back({data + at, length, offset});
        at += length;
    }
    return pieces;
}

// The offset byte's low two bits: none, x86, x86-64 calls, none.
BranchFilter FilterOf(uint8_t offset) {
    static const BranchFilter kFilters[] = {BranchFilter::None, BranchFilter::X86, BranchFilter::X64Calls,
                                            BranchFilter::None};
    return kFilters[offset & 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    static const uint8_t kProperties[] = {93, 0, 3, 9 * 4};  // lc3 pb2; lc0; lc3 pb0; lc0 lp4
    StrongParams params;
    params.properties = kProperties[selector & 3];
    params.dictionarySize = kStrongMinDictionary << ((selector >> 2) & 7);
    const std::vector<Piece> pieces = Split(data, size);

    // Decoding fuzzed payloads.
    StrongDecoder decoder;
    if (decoder.Start(params) != StrongStatus::Ok) Fail();
    auto out = std::make_unique_for_overwrite<uint8_t[]>(65536);
    bool broken = false;
    for (const Piece& p : pieces) {
        auto payload = std::make_unique_for_overwrite<uint8_t[]>(p.size);
        if (p.size) std::memcpy(payload.get(), p.data, p.size);
        uint32_t produced = 12345;
        const StrongStatus status = decoder.DecodeBlock(payload.get(), p.size, FilterOf(p.offset), p.offset * 4099u,
                                                        out.get(), 65536, produced);
        if (produced > 65536) Fail();
        if (broken && status == StrongStatus::Ok) Fail();
        if (status != StrongStatus::Ok) {
            if (produced != 0) Fail();
            broken = true;
        }
    }

    // Encoding the pieces as a stream and decoding it back. The encoder
    // lives across runs (its setup is the slow part) and restarts each time.
    if ((selector & 0x80) == 0) return 0;
    static StrongEncoder encoder;
    std::string problem;
    if (!encoder.Start(params.dictionarySize, problem)) Fail();
    StrongDecoder back;
    if (back.Start(encoder.Params()) != StrongStatus::Ok) Fail();
    std::vector<uint8_t> encoded;
    for (const Piece& p : pieces) {
        if (p.size == 0 || p.size > kStrongPieceBytes) continue;
        const uint32_t fileOffset = p.offset * 65536u;
        if (!encoder.EncodeBlock(p.data, p.size, FilterOf(p.offset), fileOffset, encoded, problem)) Fail();
        if (encoded.size() > 65536) Fail();
        auto in = std::make_unique_for_overwrite<uint8_t[]>(encoded.size());
        std::memcpy(in.get(), encoded.data(), encoded.size());
        uint32_t produced = 0;
        if (back.DecodeBlock(in.get(), encoded.size(), FilterOf(p.offset), fileOffset, out.get(), 65536, produced) != StrongStatus::Ok)
            Fail();
        if (produced != p.size || std::memcmp(out.get(), p.data, p.size) != 0) Fail();
    }
    return 0;
}
