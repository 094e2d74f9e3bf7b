#include "codecs/x86filter.h"

namespace quill {

namespace {

constexpr uint32_t kMask25 = (1u << 25) - 1;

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

template <bool kEncode>
void Convert(uint8_t* data, size_t size, uint32_t start) {
    if (size < 5) return;
    const size_t end = size - 4;  // the last opcode position with a whole displacement
    size_t i = 0;
    while (i < end) {
        if ((data[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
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

}  // namespace

void X86Encode(uint8_t* data, size_t size, uint32_t start) { Convert<true>(data, size, start); }

void X86Decode(uint8_t* data, size_t size, uint32_t start) { Convert<false>(data, size, start); }

bool LooksLikeX86Pe(const uint8_t* data, size_t size) {
    constexpr size_t kLfanew = 0x3C;
    if (size < kLfanew + 4 || data[0] != 'M' || data[1] != 'Z') return false;
    const uint32_t pe = Load32(data + kLfanew);
    if (pe > size || size - pe < 6) return false;
    if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) return false;
    const uint32_t machine = uint32_t{data[pe + 4]} | (uint32_t{data[pe + 5]} << 8);
    return machine == 0x014C || machine == 0x8664;  // i386, AMD64
}

}  // namespace quill
