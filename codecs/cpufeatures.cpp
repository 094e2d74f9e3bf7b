// The processor's features, from CPUID on x86-64 built with GCC or clang.
#include "codecs/cpufeatures.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define QUILL_HAS_CPUID 1
#else
#define QUILL_HAS_CPUID 0
#endif

namespace quill {

namespace {

bool ProbeCarrylessMultiply() {
#if QUILL_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && ((c >> 1) & 1);
#else
    return false;
#endif
}

X86_64V3 ProbeX86_64V3() {
#if QUILL_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d) || a < 7) return X86_64V3::Absent;
    // The vendor's name, 12 characters in EBX, EDX, ECX.
    const bool amd = (b == 0x68747541 && d == 0x69746e65 && c == 0x444d4163) ||  // "AuthenticAMD"
                     (b == 0x6f677948 && d == 0x6e65476e && c == 0x656e6975);    // "HygonGenuine"
    __get_cpuid(1, &a, &b, &c, &d);
    unsigned family = (a >> 8) & 0xF;
    if (family == 0xF) family += (a >> 20) & 0xFF;
    const bool movbe = (c >> 22) & 1;
    const bool osxsave = (c >> 27) & 1;
    const bool avx = (c >> 28) & 1;
    // The system saves the SSE and AVX registers (XCR0 bits 1 and 2).
    bool avxState = false;
    if (osxsave) {
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        avxState = (lo & 6) == 6;
    }
    __get_cpuid_count(7, 0, &a, &b, &c, &d);
    const bool bmi1 = (b >> 3) & 1;
    const bool avx2 = (b >> 5) & 1;
    const bool bmi2 = (b >> 8) & 1;
    const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && ((c >> 5) & 1);
    if (!(movbe && avx && avxState && avx2 && bmi1 && bmi2 && lzcnt)) return X86_64V3::Absent;
    return amd && family < 0x19 ? X86_64V3::SlowPext : X86_64V3::Present;
#else
    return X86_64V3::Absent;
#endif
}

// Every answer, probed once: bits 0-1 the x86-64-v3 level, bit 2 the
// carry-less multiply, bit 3 set once probed. Probing twice at once is
// harmless: both find the same.
std::atomic<int> probed{0};

int Features() {
    int v = probed.load(std::memory_order_relaxed);
    if (v == 0) {
        v = static_cast<int>(ProbeX86_64V3()) | (ProbeCarrylessMultiply() ? 4 : 0) | 8;
        probed.store(v, std::memory_order_relaxed);
    }
    return v;
}

}  // namespace

X86_64V3 ProcessorX86_64V3() { return static_cast<X86_64V3>(Features() & 3); }

bool ProcessorCarrylessMultiply() { return (Features() & 4) != 0; }

}  // namespace quill
