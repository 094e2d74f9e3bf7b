// The LZ decoder's group loop. lzdecode.cpp includes this file once for
// each instruction set it builds the loop for, inside a namespace of that
// set's own, with QUILL_LZ_GROUPS_V3 saying whether this copy is built for
// the x86-64-v3 level (literal bytes gathered with PEXT, matches copied with
// AVX2) or the baseline (closed up with shifts and adds, copied with SSE2).
// Everything here is inlined into RunGroups or UncommonMatch, so the
// instruction set of that copy applies to all of it; the helpers it uses
// from lzdecode.cpp are inlined the same way.
//
// No include guard: the file is meant to be included more than once.

// The six candidate literal bytes of a group window (literal i's byte at
// bits 62 - 9i down to 55 - 9i), stored to p[0..5] in order; p[6] and p[7]
// get scratch.
QUILL_HOT_INLINE void StoreLiteralBytes(uint8_t* p, uint64_t w) {
#if QUILL_LZ_GROUPS_V3
    // PEXT gathers the six bytes into the low 48 bits, byte 0 highest.
    StoreBigEndian64(p, _pext_u64(w, kLiteralBytes >> 1) << 16);
#else
    uint64_t x = (w << 1) & kLiteralBytes;
    x += x & LiteralMask(0);
    x += (x & LiteralMask(1)) * 3;
    x += (x & LiteralMask(2)) * 15;
    // Byte 0 is now in the top byte of x: store it first.
    StoreBigEndian64(p, x);
#endif
}

// The match of a group that the common path does not take: one reaching
// before the output start (skipped), one longer than 32 bytes, or one that
// overlaps its own output. Kept out of the loop's straight path, and built
// with the loop's instruction set (mixing the AVX2 loop with code built for
// SSE costs a state change on each call).
template <bool kReport>
QUILL_NOINLINE uint8_t* UncommonMatch(const uint8_t* output, uint8_t* dst, size_t dist, size_t len,
                                      LzDecodeReport* report) {
    if (dist > static_cast<size_t>(dst - output)) {
        if constexpr (kReport) ++report->skippedMatches;
        return dst;
    }
    if (len <= dist) {
        // Its bytes all lie before dst and are final.
        static_assert(32 + 48 >= kLzMaxMatch, "two read-ahead copies cover the longest match");
        CopyAhead<32>(dst, dst - dist);
        CopyAhead<48>(dst + 32, dst - dist + 32);
    } else if (dist < 8) {
        CopyMatchFast(dst, dist, len);
    } else {
        // 8-byte chunks in order, each read after the one before is written.
        const uint8_t* src = dst - dist;
        for (size_t i = 0; i < len; i += 8) Copy8(dst + i, src + i);
    }
    return dst + len;
}

// A run of literals and the match that ends it, from one window `w` (its
// first bit at the top, at least 57 bits valid); returns the bits used. Up
// to six literal tokens fit the window: their flag bits lie 9 apart from the
// top, and the run's length k is the count of leading ones among them. All
// six candidate bytes go out in one 8-byte store (those past the run are
// overwritten later). When k <= 4 the token after the run is a match (its
// flag is the zero that ended the run) and still lies within the window. A
// match of at most 32 bytes that does not overlap its own output (length <=
// distance) is read whole before it is written, 32 bytes; every other match
// leaves the straight path (UncommonMatch). Counting the run and placing its
// bytes need no branch, which matters since run lengths vary unpredictably;
// the chain from one window to the next is only the count of leading ones
// and two shifts. Only a group that starts within a window of the output
// start (kNearStart) can meet a match reaching before it. Needs kGroupSlack
// bytes of room past op and no cap check.
// Copies 32 bytes, all read before any is written.
QUILL_HOT_INLINE void CopyMatch32(uint8_t* dst, const uint8_t* src) {
#if QUILL_LZ_GROUPS_V3
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
#else
    CopyAhead<32>(dst, src);
#endif
}

template <bool kReport, bool kNearStart>
QUILL_HOT_INLINE uint64_t FastGroup(const uint8_t* output, uint8_t*& op, uint64_t w, LzDecodeReport* report) {
    // The six flags, inverted, and bit 9 (where a seventh flag would be)
    // set: the leading zeros then end at the first match flag, or after six
    // literals, and count 9 bits per literal. The word is never zero.
    const uint64_t used = static_cast<uint64_t>(std::countl_zero((~w & kLiteralFlags) | (uint64_t{1} << 9)));
    // The run's length from a small table: a load instead of a division.
    const size_t k = kGroupRun[used];
    assert(used <= 54 && k == used / 9);
    // The group's bits are known before any byte is placed: the loop's next
    // window waits on this sum only, not on the copies.
    const uint64_t groupBits = used + (used <= 4 * kLzLiteralBits ? kLzMatchBits : 0);
    StoreLiteralBytes(op, w);
    op += k;
    if (used > 4 * kLzLiteralBits) return groupBits;
    // The match's fields at the top, its flag shifted out.
    const uint64_t m = (w << used) << 1;
    const size_t d = static_cast<size_t>(m >> 52);           // distance - 1
    const size_t l = static_cast<size_t>((m >> 46) & 0x3F);  // length - 3
    // The source, computed once as an address (the compiler would otherwise
    // rebuild it from the output position for each load).
    const uint8_t* src = op - 1 - d;
    QUILL_OPAQUE(src);
    const bool reaches = kNearStart && d >= static_cast<size_t>(op - output);
    if (l <= 32 - kLzMinMatch && l + (kLzMinMatch - 1) <= d && !reaches) [[likely]] {
        CopyMatch32(op, src);
        op += l + kLzMinMatch;
    } else {
        op = UncommonMatch<kReport>(output, op, d + 1, l + kLzMinMatch, report);
    }
    return groupBits;
}

// Runs groups while the window's bit position is before groupEnd and the
// output position at or before opEnd, in batches of groups that all surely
// fit, so that a group checks neither end: a group takes at most
// kGroupMaxBits bits and moves the output on by at most kGroupMaxBytes.
// The window of the next group is this one's shifted on, filled from the
// bits behind it, which are loaded while this group decodes: the chain from
// group to group is the count of its bits and two shifts, not a load.
template <bool kReport>
QUILL_NOINLINE void RunGroups(const uint8_t* input, uint8_t* output, uint64_t groupEnd, uint8_t* opEnd,
                              GroupState& state, LzDecodeReport* report) {
    uint64_t w = state.window;
    uint64_t p = state.bit;
    uint8_t* op = state.out;
    const auto batches = [&](auto nearStart, uint8_t* last) {
        while (p < groupEnd && op <= last) {
            const uint64_t bitBatch = (groupEnd - 1 - p) / kGroupMaxBits + 1;
            const size_t roomBatch = static_cast<size_t>(last - op) / kGroupMaxBytes + 1;
            size_t batch = static_cast<size_t>(std::min<uint64_t>(bitBatch, roomBatch));
            do {
                [[maybe_unused]] const uint8_t* before = op;
                // At least 57 valid bits of what follows w; a group takes at most 55.
                const uint64_t behind = LoadBigEndian64(input + static_cast<size_t>(p >> 3) + 8) << (p & 7);
                const uint64_t used = FastGroup<kReport, decltype(nearStart)::value>(output, op, w, report);
                assert(used >= kLzMatchBits && used <= kGroupMaxBits &&
                       static_cast<size_t>(op - before) <= kGroupMaxBytes);
                w = (w << used) | (behind >> ((0 - used) & 63));  // 64 - used, as 19 <= used <= 55
                p += used;
            } while (--batch != 0);
        }
    };
    // Groups that start within a window of the output start check that
    // their match does not reach before it; the others need not.
    batches(std::true_type{}, std::min(opEnd, output + (kLzWindow - 1)));
    batches(std::false_type{}, opEnd);
    state = {w, p, op};
}
