// LZ block encoder (builder side).
//
// Matches are found through hash chains over 3-byte prefixes: `head_` holds
// the latest position of each hash, `prev_` links every position to the
// previous one with the same hash. Every position that can start a match is
// entered, including those inside emitted matches.
//
// A token costs 9 bits per literal and 19 bits per match of any length, so
// the levels differ in how they choose among the matches the chains offer:
//   Normal  the optimal parse. The longest match is found at every position,
//           then a dynamic program over the block picks the token sequence
//           with the fewest bits (see OptimalParse).
//   Greedy  the same search, but each position takes its longest match (or a
//           literal) and moves on; the yardstick the optimal parse is
//           measured against.
//   Fast    greedy on short chains, stopping at the first match of 16 bytes.
//
// The output depends on the input alone: the tables are reset for every
// block and ties keep the nearest candidate.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "codecs/lz.h"

namespace quill {

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr int32_t kNone = -1;

// Appends fields most significant bit first into a buffer sized in advance
// for the worst case (9 bits per input byte, as all literals).
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out, size_t inputSize) : out_(out) {
        out_.assign(inputSize * 9 / 8 + 16, 0);
        at_ = out_.data();
    }

    void Put(uint32_t value, uint32_t width) {
        acc_ = (acc_ << width) | value;
        fill_ += width;
        bits_ += width;
        if (fill_ >= 32) {
            fill_ -= 32;
            const uint32_t word = static_cast<uint32_t>(acc_ >> fill_);
            at_[0] = static_cast<uint8_t>(word >> 24);
            at_[1] = static_cast<uint8_t>(word >> 16);
            at_[2] = static_cast<uint8_t>(word >> 8);
            at_[3] = static_cast<uint8_t>(word);
            at_ += 4;
        }
    }
    // Flushes the rest and cuts the buffer to whole 64-bit units; the bytes
    // past the last field are zero.
    void Finish() {
        while (fill_ >= 8) {
            fill_ -= 8;
            *at_++ = static_cast<uint8_t>(acc_ >> fill_);
        }
        if (fill_ > 0) *at_++ = static_cast<uint8_t>(acc_ << (8 - fill_));
        out_.resize(static_cast<size_t>(StoredBlockSize(static_cast<int64_t>(bits_), 64)), 0);
    }
    uint32_t Bits() const { return static_cast<uint32_t>(bits_); }

private:
    std::vector<uint8_t>& out_;
    uint8_t* at_;
    uint64_t acc_ = 0;
    uint32_t fill_ = 0;
    uint64_t bits_ = 0;
};

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

// Length of the common prefix of a and b, at most `limit`; reads no byte at
// or past a + limit, b + limit.
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t len = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (len + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            const uint64_t diff = x ^ y;
            if (diff != 0) return len + static_cast<size_t>(std::countr_zero(diff) / 8);
            len += 8;
        }
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

}  // namespace

struct LzEncoder::Impl {
    LzLevel level;
    uint32_t chainLimit;  // candidates tried per position
    size_t niceLength;    // a match this long ends the search
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
    // The optimal parse's tables, one slot per position (and one past the end).
    std::vector<uint8_t> length_;
    std::vector<uint16_t> distance_;
    std::vector<uint32_t> cost_;

    const uint8_t* in_ = nullptr;
    size_t size_ = 0;
    size_t inserted_ = 0;  // positions below this are in the chains

    explicit Impl(LzLevel lv)
        : level(lv),
          chainLimit(lv == LzLevel::Fast ? 6 : 128),
          niceLength(lv == LzLevel::Fast ? 16 : kLzMaxMatch),
          head_(kHashSize),
          prev_(kLzBlockLimit) {
        if (level == LzLevel::Normal) {
            length_.resize(kLzBlockLimit + 1);
            distance_.resize(kLzBlockLimit + 1);
            cost_.resize(kLzBlockLimit + 1);
        }
    }

    static uint32_t Hash(const uint8_t* p) {
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    // Enters every position below `end` that has 3 bytes behind it.
    void InsertUpTo(size_t end) {
        const size_t last = size_ >= kLzMinMatch ? size_ - kLzMinMatch + 1 : 0;
        end = std::min(end, last);
        for (; inserted_ < end; ++inserted_) {
            const uint32_t h = Hash(in_ + inserted_);
            prev_[inserted_] = head_[h];
            head_[h] = static_cast<int32_t>(inserted_);
        }
    }

    // Longest match for position `pos` among the entered positions, nearest
    // first; a candidate wins only when strictly longer than `best`, which
    // may come in already holding a match known to exist.
    Match Find(size_t pos, Match best) const {
        if (size_ - pos < kLzMinMatch) return Match();
        const size_t maxLen = std::min<size_t>(kLzMaxMatch, size_ - pos);
        if (best.length >= maxLen) return best;
        const uint8_t* cur = in_ + pos;
        int32_t cand = head_[Hash(cur)];
        for (uint32_t steps = 0; cand != kNone && steps < chainLimit; ++steps) {
            const size_t dist = pos - static_cast<size_t>(cand);
            if (dist > kLzWindow) break;
            const uint8_t* ref = in_ + cand;
            // Only a candidate that also matches the byte just past the best
            // length so far can beat it (best.length < maxLen here).
            if (ref[best.length] == cur[best.length]) {
                const size_t len = CommonLength(ref, cur, maxLen);
                if (len >= kLzMinMatch && len > best.length) {
                    best.length = static_cast<uint32_t>(len);
                    best.distance = static_cast<uint32_t>(dist);
                    if (len >= niceLength || len == maxLen) break;
                }
            }
            cand = prev_[static_cast<size_t>(cand)];
        }
        return best;
    }

    static void PutMatch(BitWriter& bits, const Match& m) {
        bits.Put(((m.distance - 1) << 6) | (m.length - kLzMinMatch), kLzMatchBits);
    }

    // Takes the longest match at every token start.
    void GreedyParse(BitWriter& bits) {
        size_t pos = 0;
        while (pos < size_) {
            InsertUpTo(pos);
            const Match m = Find(pos, Match());
            if (m.length < kLzMinMatch) {
                bits.Put(0x100u | in_[pos], kLzLiteralBits);
                ++pos;
                continue;
            }
            PutMatch(bits, m);
            pos += m.length;
        }
    }

    // The fewest bits for the block. First the longest match M(i) is found
    // at every position i. A match found at i also holds one byte shorter at
    // i + 1 (same distance), so M(i + 1) >= M(i) - 1 is enforced, which also
    // saves searching along long repeats. Then cost(i), the fewest bits that
    // encode bytes i.. to the end, is computed from the end backwards:
    //   cost(i) = min(9 + cost(i + 1), 19 + cost(i + M(i))).
    // Shorter matches at i need not be tried: with M(i + 1) >= M(i) - 1,
    // cost never grows with i (a parse from i turns into one from i + 1 of
    // no more bits by dropping a literal, shortening a match by one byte, or
    // replacing a 3-byte match with two literals), so the farthest reach is
    // the cheapest. A tie goes to the match (fewer tokens to decode).
    void OptimalParse(BitWriter& bits) {
        const size_t n = size_;
        Match carried;  // the match at the previous position
        for (size_t i = 0; i < n; ++i) {
            InsertUpTo(i);
            Match seed;
            if (carried.length > kLzMinMatch) {
                seed.length = carried.length - 1;
                seed.distance = carried.distance;
            }
            Match m = Find(i, seed);
            if (m.length < kLzMinMatch) m = Match();
            length_[i] = static_cast<uint8_t>(m.length);
            distance_[i] = static_cast<uint16_t>(m.distance);
            carried = m;
        }
        cost_[n] = 0;
        for (size_t i = n; i-- > 0;) {
            uint32_t c = kLzLiteralBits + cost_[i + 1];
            if (length_[i] != 0) c = std::min<uint32_t>(c, kLzMatchBits + cost_[i + length_[i]]);
            cost_[i] = c;
        }
        size_t pos = 0;
        while (pos < n) {
            const size_t len = length_[pos];
            if (len != 0 && kLzMatchBits + cost_[pos + len] <= kLzLiteralBits + cost_[pos + 1]) {
                PutMatch(bits, Match{static_cast<uint32_t>(len), distance_[pos]});
                pos += len;
            } else {
                bits.Put(0x100u | in_[pos], kLzLiteralBits);
                ++pos;
            }
        }
    }

    LzEncoded Encode(const uint8_t* input, size_t size) {
        LzEncoded result;
        if (size > kLzBlockLimit) size = kLzBlockLimit;  // callers cut blocks of at most 65536 bytes
        in_ = input;
        size_ = size;
        inserted_ = 0;
        std::fill(head_.begin(), head_.end(), kNone);

        BitWriter bits(result.payload, size);
        if (level == LzLevel::Normal)
            OptimalParse(bits);
        else
            GreedyParse(bits);
        result.bitLength = bits.Bits();
        bits.Finish();
        return result;
    }
};

LzEncoder::LzEncoder(LzLevel level) : impl_(new Impl(level)) {}

LzEncoder::~LzEncoder() { delete impl_; }

LzEncoded LzEncoder::Encode(const uint8_t* input, size_t size) {
    if (input == nullptr) size = 0;
    return impl_->Encode(input, size);
}

}  // namespace quill
