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
//
// x86-64 code has a second filter, calls only: the same scan and conversion
// with E8 alone as the opcode (an E9 byte moves the scan on by one). There a
// jump mostly goes a short way within its function, and its relative
// displacement repeats better than an absolute target would.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

// Which filter a file's data went through; the values are stored in the
// file's filter record (package/codecrecord.h).
enum class BranchFilter : uint8_t { None = 0, X86 = 1, X64Calls = 2 };

// Both work in place; `start` is the buffer's offset within its file.
void X86Encode(uint8_t* data, size_t size, uint32_t start);
void X86Decode(uint8_t* data, size_t size, uint32_t start);
void X64CallsEncode(uint8_t* data, size_t size, uint32_t start);
void X64CallsDecode(uint8_t* data, size_t size, uint32_t start);
// Applies (encode) or undoes the given filter; None leaves the bytes as they are.
void ApplyBranchFilter(BranchFilter filter, uint8_t* data, size_t size, uint32_t start);
void UndoBranchFilter(BranchFilter filter, uint8_t* data, size_t size, uint32_t start);

// True when the bytes begin like a Windows x86 or x86-64 program or library:
// an "MZ" header whose e_lfanew leads to "PE\0\0" and an i386 or AMD64
// machine field, all within `size`.
bool LooksLikeX86Pe(const uint8_t* data, size_t size);
// The filter for a file that begins with these bytes: X64Calls for an
// x86-64 program when `callsFilter` (the installer reads it), X86 for
// any other x86 program, None for everything else.
BranchFilter BranchFilterFor(const uint8_t* data, size_t size, bool callsFilter);

}  // namespace quill
