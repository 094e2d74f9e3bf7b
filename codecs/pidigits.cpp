// The hexadecimal digits of pi, computed: a table of them would cost the
// stub 4 KB, the computation a few hundred bytes and a fraction of a second
// (0.2-0.3 s here), once, when a right password's key is expanded.
//
// Machin's formula, pi = 16 atan(1/5) - 4 atan(1/239), with
// atan(1/x) = 1/x - 1/(3 x^3) + 1/(5 x^5) - ..., in fixed point: limb 0 is
// the integer part, limb i weighs 2^(-16 i). Limbs of 16 bits keep every
// division 32-bit (a remainder below 2^16 shifted up 16 bits still fits), so
// the i686 build needs no 64-bit division helper. The terms are summed per
// limb without carries (each is below 2^16, and there are fewer than 2^14
// of them, so a signed 32-bit sum cannot overflow); one pass at the end
// propagates the carries. Every division rounds down, so the sum may fall
// short by about one unit per term: the guard limbs take that error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "codecs/keyschedule.h"

namespace quill {

namespace {

constexpr size_t kGuardLimbs = 3;

// Adds sign * factor * atan(1/x) to `sum`; `term` is scratch space.
void AddArctan(int32_t* sum, uint16_t* term, size_t limbs, uint32_t factor, uint32_t x, int32_t sign) {
    // term = factor / x
    term[0] = static_cast<uint16_t>(factor);
    for (size_t i = 1; i < limbs; ++i) term[i] = 0;
    uint32_t rest = 0;
    for (size_t i = 0; i < limbs; ++i) {
        const uint32_t v = rest << 16 | term[i];
        term[i] = static_cast<uint16_t>(v / x);
        rest = v % x;
    }
    const uint32_t square = x * x;
    size_t first = 0;  // term's limbs before `first` are zero
    for (uint32_t odd = 1; first < limbs; odd += 2, sign = -sign) {
        // sum += sign * term / odd, then term /= x^2, in one pass
        uint32_t restOdd = 0, restSquare = 0;
        for (size_t i = first; i < limbs; ++i) {
            const uint32_t vOdd = restOdd << 16 | term[i];
            const uint32_t vSquare = restSquare << 16 | term[i];
            sum[i] += sign * static_cast<int32_t>(vOdd / odd);
            restOdd = vOdd % odd;
            term[i] = static_cast<uint16_t>(vSquare / square);
            restSquare = vSquare % square;
        }
        while (first < limbs && term[first] == 0) ++first;
    }
}

}  // namespace

bool ComputePiWords(uint32_t* words, size_t count) {
    const size_t limbs = 1 + 2 * count + kGuardLimbs;
    // One allocation, zeroed: the sum's limbs, then the term's.
    const std::unique_ptr<unsigned char[]> space(
        new (std::nothrow) unsigned char[limbs * (sizeof(int32_t) + sizeof(uint16_t))]());
    if (!space) return false;
    auto* const sum = reinterpret_cast<int32_t*>(space.get());
    auto* const term = reinterpret_cast<uint16_t*>(sum + limbs);
    AddArctan(sum, term, limbs, 16, 5, 1);
    AddArctan(sum, term, limbs, 4, 239, -1);
    int32_t carry = 0;
    for (size_t i = limbs - 1; i > 0; --i) {
        const int32_t v = sum[i] + carry;
        sum[i] = v & 0xFFFF;
        carry = v >> 16;  // rounds towards minus infinity
    }
    for (size_t w = 0; w < count; ++w)
        words[w] = static_cast<uint32_t>(sum[1 + 2 * w]) << 16 | static_cast<uint32_t>(sum[2 + 2 * w]);
    return true;
}

}  // namespace quill
