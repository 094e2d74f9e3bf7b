// LZ block encoder (builder side).
//
// Matches are found through hash chains over 3-byte prefixes: `head_` holds
// the latest position of each hash, `prev_` links every position to the
// previous one with the same hash. Every position that can start a match is
// entered, including those inside emitted matches. Normal level searches
// long chains and defers a match by one byte while the next position offers
// a longer one (lazy matching); Fast level takes the first match found on a
// short chain (greedy). A token costs 9 bits per literal and 19 bits per
// match of any length, so any match of 3 bytes or more pays.
//
// The output depends on the input alone: the tables are reset for every
// block and ties keep the nearest candidate.
#include <algorithm>
#include <vector>

#include "codecs/lz.h"

namespace quill {

namespace {

constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr int32_t kNone = -1;

// Appends fields most significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Put(uint32_t value, uint32_t width) {
        acc_ = (acc_ << width) | value;
        fill_ += width;
        while (fill_ >= 8) {
            fill_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> fill_));
        }
        acc_ &= (uint64_t{1} << fill_) - 1;
        bits_ += width;
    }
    // Flushes the partial byte and pads with zero bytes to whole 64-bit units.
    void Finish() {
        if (fill_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - fill_)));
        fill_ = 0;
        acc_ = 0;
        out_.resize(static_cast<size_t>(StoredBlockSize(bits_, 64)), 0);
    }
    uint32_t Bits() const { return static_cast<uint32_t>(bits_); }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    uint32_t fill_ = 0;
    int64_t bits_ = 0;
};

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

}  // namespace

struct LzEncoder::Impl {
    LzLevel level;
    uint32_t chainLimit;  // candidates tried per position
    size_t niceLength;    // a match this long ends the search
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;

    const uint8_t* in_ = nullptr;
    size_t size_ = 0;
    size_t inserted_ = 0;  // positions below this are in the chains

    explicit Impl(LzLevel lv)
        : level(lv),
          chainLimit(lv == LzLevel::Fast ? 8 : 256),
          niceLength(lv == LzLevel::Fast ? 16 : kLzMaxMatch),
          head_(kHashSize),
          prev_(kLzBlockLimit) {}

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
    // first; a later candidate wins only when strictly longer.
    Match Find(size_t pos) const {
        Match best;
        if (size_ - pos < kLzMinMatch) return best;
        const size_t maxLen = std::min<size_t>(kLzMaxMatch, size_ - pos);
        const uint8_t* cur = in_ + pos;
        int32_t cand = head_[Hash(cur)];
        for (uint32_t steps = 0; cand != kNone && steps < chainLimit; ++steps) {
            const size_t dist = pos - static_cast<size_t>(cand);
            if (dist > kLzWindow) break;
            const uint8_t* ref = in_ + cand;
            // Only a candidate that also matches the byte just past the best
            // length so far can beat it (best.length < maxLen here).
            if (ref[best.length] == cur[best.length]) {
                size_t len = 0;
                while (len < maxLen && ref[len] == cur[len]) ++len;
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

    LzEncoded Encode(const uint8_t* input, size_t size) {
        LzEncoded result;
        if (size > kLzBlockLimit) size = kLzBlockLimit;  // callers cut blocks of at most 65536 bytes
        in_ = input;
        size_ = size;
        inserted_ = 0;
        std::fill(head_.begin(), head_.end(), kNone);

        result.payload.reserve(static_cast<size_t>(StoredBlockSize(int64_t{9} * static_cast<int64_t>(size), 64)));
        BitWriter bits(result.payload);
        auto literal = [&](size_t pos) { bits.Put(0x100u | input[pos], kLzLiteralBits); };

        size_t pos = 0;
        while (pos < size) {
            InsertUpTo(pos);
            Match m = Find(pos);
            if (m.length < kLzMinMatch) {
                literal(pos++);
                continue;
            }
            if (level == LzLevel::Normal) {
                // Put the match off while the next position has a longer one.
                while (m.length < kLzMaxMatch && pos + 1 < size) {
                    InsertUpTo(pos + 1);
                    const Match next = Find(pos + 1);
                    if (next.length <= m.length) break;
                    literal(pos++);
                    m = next;
                }
            }
            bits.Put(((m.distance - 1) << 6) | (m.length - kLzMinMatch), kLzMatchBits);
            pos += m.length;
        }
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
