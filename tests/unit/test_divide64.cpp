// The 64-bit division that stands in for the compiler's helpers in the 32-bit
// stub, against the machine's own division.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "services/divide64.h"

namespace quill {
namespace {

// Every ordered pair of listed values with a non-zero divisor must give the same quotient and
// remainder as the built-in 64-bit operators.
TEST(Divide64, UnsignedAgreesWithTheMachine) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The fixed values sit around 2^32, the top bit and the maximum, next to small divisors.
    std::vector<uint64_t> values = {0,          1,          2,          3,          7,          10,
                                    0xFFFFFFFF, 0x100000000, 0x100000001, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                                    0x8000000000000001, kMax - 1, kMax};
    // The fixed seed makes each run repeat the same pairs. Shifting right by a random 0 to 63
    // spreads the magnitudes, so short and full-width operands both occur.
    std::mt19937_64 random(15);
    for (int i = 0; i < 200; ++i) values.push_back(random() >> (random() % 64));
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0) continue;
            uint64_t r = 0;
            const uint64_t q = DivideU64(n, d, r);
            ASSERT_EQ(q, n / d) << n << " / " << d;
            ASSERT_EQ(r, n % d) << n << " % " << d;
        }
    }
}

TEST(Divide64, SignedAgreesWithTheMachine) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> values = {0, 1, -1, 2, -2, 90, -90, 4294967296, -4294967296, kMax, kMin + 1, kMin};
    std::mt19937_64 random(16);
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<int64_t>(random()) >> (random() % 64));
    for (int64_t n : values) {
        for (int64_t d : values) {
            if (d == 0 || (n == kMin && d == -1)) continue;  // undefined in C++
            int64_t r = 0;
            // Negative operands are included, so DivideS64 must round toward zero and give the
            // remainder the dividend's sign, as the built-in operators do.
            const int64_t q = DivideS64(n, d, r);
            ASSERT_EQ(q, n / d) << n << " / " << d;
            ASSERT_EQ(r, n % d) << n << " % " << d;
        }
    }
}

}  // namespace
}  // namespace quill
