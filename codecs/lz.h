// The LZ block format of Quillset packages.
//
// A compressed block is a bit stream read from the most significant bit of
// byte 0 onward, made of two tokens:
//   literal  9 bits: 1, then 8 bits V            -> append byte V
//   match   19 bits: 0, then 12 bits D, 6 bits L -> copy L+3 bytes from D+1 back
// Blocks are independent: each decodes into an empty output of at most 65536
// bytes. The stored payload is the bit count rounded up to whole 64-bit units.
//
// Decoder contract: `DecodeLzBlock` reads only input[0, inputSize) (bits past
// the end read as zero) and writes only output[0, outputCapacity). With the
// engine's buffers (65537 bytes each) it behaves exactly as the installer's
// decoder must:
//   - a match reaching before the start of the output is skipped;
//   - after a literal that makes the output longer than 65536 bytes the count
//     is 65537; inside a match that does so, 65536 (the byte written at index
//     65536 is not counted);
//   - a token that the bit count cuts off ends decoding (nothing more is
//     produced).
// With an output buffer smaller than 65537 bytes, decoding stops (count =
// bytes written, `capped` reported) at the first byte that would not fit.
// Bytes of the output buffer past the returned count may have been
// overwritten with scratch (the fast copies write whole 8-byte chunks).
// The decoder keeps no state between calls and never allocates.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill {

inline constexpr uint32_t kLzWindow = 4096;
inline constexpr uint32_t kLzMinMatch = 3;
inline constexpr uint32_t kLzMaxMatch = 66;
inline constexpr uint32_t kLzBlockLimit = 65536;  // bytes a valid block expands to at most
inline constexpr uint32_t kLzLiteralBits = 9;
inline constexpr uint32_t kLzMatchBits = 19;

// The codec's state object. Decoding does not use it; the engine creates one
// for archives marked compressed. Holds 65536 chain heads, all empty.
class tsmufflz {
public:
    tsmufflz();
    virtual ~tsmufflz();
    tsmufflz(const tsmufflz&) = delete;
    tsmufflz& operator=(const tsmufflz&) = delete;

    struct Node {
        uint32_t word0;
        uint32_t word1;
        Node* next;
        uint32_t word3;
    };
    static constexpr size_t kChainCount = 65536;

private:
    Node** heads_;
};

// Payload bytes for a bit count: `value` rounded up to whole `unit`-bit units,
// in bytes (signed 64-bit arithmetic). StoredBlockSize(1, 64) == 8,
// StoredBlockSize(65, 64) == 16, StoredBlockSize(524288, 64) == 65536.
int64_t StoredBlockSize(int64_t value, int64_t unit);

// What a decode met on its way; the installer ignores these, `quillpack
// verify` reports them as damage.
struct LzDecodeReport {
    uint32_t skippedMatches = 0;  // matches reaching before the output start
    bool cutToken = false;        // a token cut off by the bit count
    bool capped = false;          // output reached beyond 65536 bytes (or filled a smaller buffer)
};

// Expands one block. `count` is the bit count on entry and the number of
// bytes produced on return. `state` may be null.
void DecodeLzBlock(tsmufflz* state, const uint8_t* input, size_t inputSize,
                   uint8_t* output, size_t outputCapacity, uint32_t& count);
// The same, also noting in `report` (if not null) what the decode met. A
// separate function, so that the installer, which never asks, does not carry
// this variant's code.
void DecodeLzBlock(tsmufflz* state, const uint8_t* input, size_t inputSize,
                   uint8_t* output, size_t outputCapacity, uint32_t& count,
                   LzDecodeReport* report);
// The instruction sets the decoder's fast loops are built for: the
// architecture's baseline, and on x86-64 the x86-64-v3 level (AVX2, BMI1,
// BMI2, LZCNT, MOVBE). DecodeLzBlock takes the one the processor runs best;
// every one gives the same results.
enum class LzLoops { Basic, X86_64V3 };
// Whether this build and processor can run `loops` (Basic always can).
bool LzLoopsAvailable(LzLoops loops);
// DecodeLzBlock with a report, on the chosen loops (on Basic when they are
// not available); the tests and the fuzz target hold each to the careful
// loop's results.
void DecodeLzBlockWith(LzLoops loops, const uint8_t* input, size_t inputSize, uint8_t* output,
                       size_t outputCapacity, uint32_t& count, LzDecodeReport& report);
// The careful loop alone, as the 32-bit stub decodes (see lzdecode.cpp); the
// tests hold it to the same results as DecodeLzBlock.
void DecodeLzBlockCareful(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputCapacity,
                          uint32_t& count, LzDecodeReport& report);
using LzReportingDecoder = void (*)(tsmufflz*, const uint8_t*, size_t, uint8_t*, size_t, uint32_t&,
                                    LzDecodeReport*);

// ------------------------------------------------------------------ encoder
// Builder side. Encodes at most 65536 bytes into a bit stream of valid tokens
// only (distance 1..4096, length 3..66), padded with zero bits to a multiple
// of 64. `bitLength` receives the number of meaningful bits. The result
// decodes back to exactly `input`, and the same input always gives the same
// bytes. The encoder does not judge the result: data that does not compress
// (65536 such bytes need 589824 bits, above the reader's 524288) must be
// stored raw by the caller, which compares bitLength with what it can store.
struct LzEncoded {
    std::vector<uint8_t> payload;  // StoredBlockSize(bitLength, 64) bytes
    uint32_t bitLength = 0;
};

// Normal is the builder's default: the optimal parse (the fewest bits this
// token format allows for the matches the search finds). Fast is a greedy
// parse on short searches. Greedy takes the longest match at every token
// over the same search as Normal; it is kept as the yardstick for the parse.
enum class LzLevel { Fast, Normal, Greedy };

class LzEncoder {
public:
    explicit LzEncoder(LzLevel level = LzLevel::Normal);
    ~LzEncoder();
    LzEncoder(const LzEncoder&) = delete;
    LzEncoder& operator=(const LzEncoder&) = delete;

    // `size` must be at most 65536 (bytes beyond that are not encoded).
    LzEncoded Encode(const uint8_t* input, size_t size);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace quill
