// The compiler's 64-bit division helpers for the 32-bit stub, small (see
// services/divide64.h). Built outside link-time optimisation: the compiler
// calls them from code it generates at link time, after that step has
// already decided which of its own functions to keep.
#include <cstdint>

#include "services/divide64.h"

#if defined(__i386__)
#include <type_traits>

namespace {

// The quotient, and the remainder where it is asked for.
template <typename T>
T Divide(T n, T d, T* remainder) {
    T r;
    T q;
    if constexpr (std::is_signed_v<T>) {
        q = quill::DivideS64(n, d, r);
    } else {
        q = quill::DivideU64(n, d, r);
    }
    if (remainder != nullptr) *remainder = r;
    return q;
}

}  // namespace

extern "C" {
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) { return Divide(n, d, remainder); }
int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) { return Divide(n, d, remainder); }
uint64_t __udivdi3(uint64_t n, uint64_t d) { return Divide<uint64_t>(n, d, nullptr); }
int64_t __divdi3(int64_t n, int64_t d) { return Divide<int64_t>(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    Divide(n, d, &r);
    return r;
}
int64_t __moddi3(int64_t n, int64_t d) {
    int64_t r;
    Divide(n, d, &r);
    return r;
}
}  // extern "C"
#endif
