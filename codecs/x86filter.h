// The x86 branch filter of the strong codec.
//
// Machine code calls and jumps with an opcode byte E8 (call) or E9 (jmp)
// followed by a 32-bit little-endian displacement relative to the end of the
// instruction. The same function called from many places has as many
// different displacements; turned into absolute targets they repeat, and the
// LZMA stage finds the repeats. The filter works on one buffer (a block's
// data) at a time:
//
//   scanning from i = 0 while i + 5 <= size: at a byte E8 or E9 the scan goes
//   on at i + 5, and the displacement is converted when its top byte is 00 or
//   FF (a target within 16 MiB, as real code has); any other byte moves the
//   scan on by one.
//
// Converting adds (or, decoding, subtracts) the position of the instruction's
// end, `start + i + 5`, where `start` is the buffer's offset in its file,
// modulo 2^25, and stores the 25-bit result sign-extended, so a converted
// value's top byte is again 00 or FF. Bytes that a conversion changes lie
// inside a passed-over window, so a decoder meets the same opcode bytes at the
// same scan positions and converts exactly where the encoder did:
// `X86Decode(X86Encode(x))` is `x` for every buffer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

// Both work in place; `start` is the buffer's offset within its file.
void X86Encode(uint8_t* data, size_t size, uint32_t start);
void X86Decode(uint8_t* data, size_t size, uint32_t start);

// True when the bytes begin like a Windows x86 or x86-64 program or library:
// an "MZ" header whose e_lfanew leads to "PE\0\0" and an i386 or AMD64
// machine field, all within `size`.
bool LooksLikeX86Pe(const uint8_t* data, size_t size);

}  // namespace quill
