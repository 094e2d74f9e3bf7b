// Little-endian readers and writers over a byte buffer of known size.
//
// Stored records are never overlaid on file bytes: every field is read or
// written here at a named offset. A read that would reach outside the buffer
// yields zero and a write outside it does nothing, so a wrong offset can never
// touch memory beyond the record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/text.h"

namespace quill {

class LeReader {
public:
    LeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Fits(size_t offset, size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    uint8_t U8(size_t off) const { return Fits(off, 1) ? data_[off] : 0; }
    uint16_t U16(size_t off) const { return static_cast<uint16_t>(Unsigned(off, 2)); }
    uint32_t U32(size_t off) const { return static_cast<uint32_t>(Unsigned(off, 4)); }
    uint64_t U64(size_t off) const { return Unsigned(off, 8); }
    int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
    int64_t I64(size_t off) const { return static_cast<int64_t>(U64(off)); }
    double F64(size_t off) const {
        uint64_t bits = U64(off);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Copies `length` raw bytes; bytes outside the buffer come out as zero.
    void Bytes(size_t off, uint8_t* out, size_t length) const {
        for (size_t i = 0; i < length; ++i) out[i] = U8(off + i);
    }
    // A counted text field: one length byte, then `capacity` bytes. A length
    // byte above the capacity (damaged data) is cut to the capacity.
    Text Counted(size_t off, size_t capacity) const {
        size_t n = U8(off);
        if (n > capacity) n = capacity;
        if (!Fits(off + 1, n)) return Text();
        return Text(reinterpret_cast<const char*>(data_ + off + 1), n);
    }

private:
    uint64_t Unsigned(size_t off, size_t width) const {
        if (!Fits(off, width)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(data_[off + i]) << (8 * i);
        return v;
    }
    const uint8_t* data_;
    size_t size_;
};

class LeWriter {
public:
    LeWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Fits(size_t offset, size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    void U8(size_t off, uint8_t v) { if (Fits(off, 1)) data_[off] = v; }
    void U16(size_t off, uint16_t v) { Unsigned(off, 2, v); }
    void U32(size_t off, uint32_t v) { Unsigned(off, 4, v); }
    void U64(size_t off, uint64_t v) { Unsigned(off, 8, v); }
    void I32(size_t off, int32_t v) { U32(off, static_cast<uint32_t>(v)); }
    void I64(size_t off, int64_t v) { U64(off, static_cast<uint64_t>(v)); }
    void F64(size_t off, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        U64(off, bits);
    }
    void Bytes(size_t off, const uint8_t* in, size_t length) {
        if (Fits(off, length)) std::memcpy(data_ + off, in, length);
    }
    // Writes a counted text field and zeroes the rest of its capacity.
    // Returns false (and writes nothing) when the text does not fit.
    bool Counted(size_t off, size_t capacity, const Text& text) {
        if (text.size() > capacity || capacity > 255 || !Fits(off, capacity + 1)) return false;
        data_[off] = static_cast<uint8_t>(text.size());
        std::memset(data_ + off + 1, 0, capacity);
        std::memcpy(data_ + off + 1, text.data(), text.size());
        return true;
    }

private:
    void Unsigned(size_t off, size_t width, uint64_t v) {
        if (!Fits(off, width)) return;
        for (size_t i = 0; i < width; ++i) data_[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint8_t* data_;
    size_t size_;
};

}  // namespace quill
