// What the processor offers the codecs beyond the baseline of its
// architecture, found out once per process.
#pragma once

namespace quill {

// How far the processor goes with the x86-64 bit manipulation instructions
// (BMI1, BMI2, LZCNT and MOVBE).
enum class BitManipulation {
    None,  // not all of them, or not an x86-64 processor
    Slow,  // all of them, but PEXT is microcoded (AMD families before 19h)
    Fast,  // all of them at full speed
};

BitManipulation ProcessorBitManipulation();

}  // namespace quill
