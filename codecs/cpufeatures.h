// What the processor offers the codecs beyond the baseline of its
// architecture, found out once per process.
#pragma once

namespace quill {

// How far the processor (and the system) go with the x86-64-v3 level: AVX2
// with the system saving the AVX registers, BMI1, BMI2, LZCNT and MOVBE.
enum class X86_64V3 {
    Absent,    // not all of it, or not an x86-64 processor
    SlowPext,  // all of it, but PEXT is microcoded (AMD families before 19h)
    Present,   // all of it at full speed
};

X86_64V3 ProcessorX86_64V3();

// Whether the processor multiplies without carries (PCLMULQDQ; x86-64 only).
bool ProcessorCarrylessMultiply();

}  // namespace quill
