#include "codecs/x86filter.h"

#include <cstring>

namespace quill {

namespace {

constexpr uint32_t kMask25 = (1u << 25) - 1;
constexpr size_t kLfanew = 0x3C;  // where the MZ header keeps the PE header's offset
constexpr uint32_t kMachineI386 = 0x014C;
constexpr uint32_t kMachineAmd64 = 0x8664;

uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// 25 bits, sign-extended to 32: bit 24 decides whether the top byte is 00 or FF.
uint32_t SignExtend25(uint32_t v) {
    v &= kMask25;
    return (v & (1u << 24)) ? (v | ~kMask25) : v;
}

// The 32-bit stub is built with QUILL_FILTER_BYTE_SCAN: the calls-only
// scan looks at a byte a step there too, which is less code than the search
// call.
#ifdef QUILL_FILTER_BYTE_SCAN
constexpr bool kByteScan = true;
#else
constexpr bool kByteScan = false;
#endif

// kJumps: E9 counts as well as E8.
template <bool kEncode, bool kJumps>
void Convert(uint8_t* data, size_t size, uint32_t start) {
    if (size < 5) return;
    const size_t end = size - 4;  // the last opcode position with a whole displacement
    size_t i = 0;
    while (i < end) {
        if constexpr (kJumps || kByteScan) {
            if (kJumps ? (data[i] & 0xFE) != 0xE8 : data[i] != 0xE8) {
                ++i;
                continue;
            }
        } else {
            // One opcode value: the C library's search runs many bytes a step.
            const void* next = std::memchr(data + i, 0xE8, end - i);
            if (!next) break;
            i = static_cast<size_t>(static_cast<const uint8_t*>(next) - data);
        }
        // An opcode's five bytes are passed over whether converted or not, so
        // no conversion ever touches bytes that a decision looked at.
        const uint8_t top = data[i + 4];
        if (top == 0x00 || top == 0xFF) {
            const uint32_t here = start + static_cast<uint32_t>(i) + 5;
            const uint32_t value = Load32(data + i + 1);
            Store32(data + i + 1, SignExtend25(kEncode ? value + here : value - here));
        }
        i += 5;
    }
}

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

void X86Encode(uint8_t* data, size_t size, uint32_t start) { Convert<true, true>(data, size, start); }

void X86Decode(uint8_t* data, size_t size, uint32_t start) { Convert<false, true>(data, size, start); }

void X64CallsEncode(uint8_t* data, size_t size, uint32_t start) { Convert<true, false>(data, size, start); }

void X64CallsDecode(uint8_t* data, size_t size, uint32_t start) { Convert<false, false>(data, size, start); }

void ApplyBranchFilter(BranchFilter filter, uint8_t* data, size_t size, uint32_t start) {
    if (filter == BranchFilter::X86) X86Encode(data, size, start);
    if (filter == BranchFilter::X64Calls) X64CallsEncode(data, size, start);
}

void UndoBranchFilter(BranchFilter filter, uint8_t* data, size_t size, uint32_t start) {
    if (filter == BranchFilter::X86) X86Decode(data, size, start);
    if (filter == BranchFilter::X64Calls) X64CallsDecode(data, size, start);
}

bool LooksLikeX86Pe(const uint8_t* data, size_t size) {
    if (size < kLfanew + 4 || data[0] != 'M' || data[1] != 'Z') return false;
    const uint32_t pe = Load32(data + kLfanew);
    if (pe > size || size - pe < 6) return false;
    if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) return false;
    const uint32_t machine = Load16(data + pe + 4);
    return machine == kMachineI386 || machine == kMachineAmd64;
}

BranchFilter BranchFilterFor(const uint8_t* data, size_t size, bool callsFilter) {
    if (!LooksLikeX86Pe(data, size)) return BranchFilter::None;
    const bool amd64 = Load16(data + Load32(data + kLfanew) + 4) == kMachineAmd64;
    return amd64 && callsFilter ? BranchFilter::X64Calls : BranchFilter::X86;
}

}  // namespace quill
