// 64-bit division by shifts and subtractions. The 32-bit stub uses it for
// the compiler's 64-bit division helpers (see setup/runtime.cpp) in place of
// the C++ runtime's, which are several times larger; the stub divides 64-bit
// numbers only outside its inner loops (progress, messages).
#pragma once
#include <cstdint>

namespace quill {

// Quotient of n / d, the remainder in `remainder`. d must not be zero.
inline uint64_t DivideU64(uint64_t n, uint64_t d, uint64_t& remainder) {
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        const auto n32 = static_cast<uint32_t>(n);
        const auto d32 = static_cast<uint32_t>(d);
        remainder = n32 % d32;
        return n32 / d32;
    }
    uint64_t q = 0;
    uint64_t r = 0;
    for (int i = 63; i >= 0; --i) {
        // r < d; doubling it may carry out of 64 bits, and then it is
        // certainly at least d.
        const bool carry = (r >> 63) != 0;
        r = (r << 1) | ((n >> i) & 1);
        if (carry || r >= d) {
            r -= d;
            q |= uint64_t{1} << i;
        }
    }
    remainder = r;
    return q;
}

// Signed division rounding towards zero; the remainder takes n's sign.
inline int64_t DivideS64(int64_t n, int64_t d, int64_t& remainder) {
    const uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t ur = 0;
    const uint64_t uq = DivideU64(un, ud, ur);
    remainder = static_cast<int64_t>(n < 0 ? 0 - ur : ur);
    return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - uq : uq);
}

}  // namespace quill
