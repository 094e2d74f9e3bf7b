// The kinds of field the stored records are made of, and the macros that
// turn a record's field table (package/records.h) into its Layout struct,
// its value struct and the body of its Read and Write.
//
// A field table is an X-macro with one row a field:
//   X(name, offset, kind)
//   name    the member of the value struct and the named offset in the
//           Layout struct
//   offset  where the field begins in the record
//   kind    one of the kinds below: U8, U16, U32, I32, I64 and F64 (a
//           little-endian number of that type), Bytes<N> (N raw bytes),
//           Counted<C> (a length byte, then C bytes of text) or
//           CountedSlots<S, C, T> (S counted texts of capacity C, one
//           every T bytes)
// Each kind names the value type the struct holds (Type), how many bytes it
// takes in the record (kWidth) and how it is read and written through the
// little-endian cursor. Rows are in the order of their offsets, and no field
// overlaps the next (records.cpp checks both when it compiles).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "services/lecursor.h"
#include "services/text.h"

namespace quill::field {

// A little-endian number, read and written by the cursor's own member.
template <typename T, T (LeReader::*Get)(size_t) const, void (LeWriter::*Put)(size_t, T)>
struct Number {
    using Type = T;
    static constexpr size_t kWidth = sizeof(T);
    static void Read(const LeReader& r, size_t off, Type& v) { v = (r.*Get)(off); }
    static bool Write(LeWriter& w, size_t off, Type v) {
        (w.*Put)(off, v);
        return true;
    }
};

using U8 = Number<uint8_t, &LeReader::U8, &LeWriter::U8>;
using U16 = Number<uint16_t, &LeReader::U16, &LeWriter::U16>;
using U32 = Number<uint32_t, &LeReader::U32, &LeWriter::U32>;
using I32 = Number<int32_t, &LeReader::I32, &LeWriter::I32>;
using I64 = Number<int64_t, &LeReader::I64, &LeWriter::I64>;
using F64 = Number<double, &LeReader::F64, &LeWriter::F64>;

template <size_t N>
struct Bytes {
    using Type = std::array<uint8_t, N>;
    static constexpr size_t kWidth = N;
    static void Read(const LeReader& r, size_t off, Type& v) { r.Bytes(off, v.data(), N); }
    static bool Write(LeWriter& w, size_t off, const Type& v) { w.Bytes(off, v.data(), N); return true; }
};

// Writing fails when the text is longer than the capacity.
template <size_t Capacity>
struct Counted {
    static_assert(Capacity <= 255, "a counted text's length is one byte");
    using Type = Text;
    static constexpr size_t kWidth = 1 + Capacity;
    static void Read(const LeReader& r, size_t off, Type& v) { v = r.Counted(off, Capacity); }
    static bool Write(LeWriter& w, size_t off, const Type& v) { return w.Counted(off, Capacity, v); }
};

template <size_t Slots, size_t Capacity, size_t Stride>
struct CountedSlots {
    static_assert(Slots > 0 && Stride >= Counted<Capacity>::kWidth, "slots must not overlap");
    using Type = std::array<Text, Slots>;
    static constexpr size_t kSlots = Slots;
    static constexpr size_t kWidth = (Slots - 1) * Stride + Counted<Capacity>::kWidth;
    static void Read(const LeReader& r, size_t off, Type& v) {
        for (size_t i = 0; i < Slots; ++i) Counted<Capacity>::Read(r, off + i * Stride, v[i]);
    }
    static bool Write(LeWriter& w, size_t off, const Type& v) {
        bool ok = true;
        for (size_t i = 0; i < Slots; ++i) ok = Counted<Capacity>::Write(w, off + i * Stride, v[i]) && ok;
        return ok;
    }
};

// Where a field lies, for the check that a table's rows are in order,
// apart and inside their record.
struct Span {
    size_t offset;
    size_t width;
};

template <size_t N>
constexpr bool SpansInOrder(const Span (&spans)[N], size_t recordSize) {
    size_t end = 0;
    for (const Span& s : spans) {
        if (s.offset < end || s.offset > recordSize || s.width > recordSize - s.offset) return false;
        end = s.offset + s.width;
    }
    return true;
}

}  // namespace quill::field

// In a Layout struct: the field's named offset.
#define QUILL_FIELD_OFFSET(name, offset, kind) static constexpr size_t name = offset;
// In a value struct: the member that holds the field.
#define QUILL_FIELD_MEMBER(name, offset, kind) ::quill::field::kind::Type name{};
// In a list of spans: where the field lies.
#define QUILL_FIELD_SPAN(name, offset, kind) ::quill::field::Span{offset, ::quill::field::kind::kWidth},
// In a Read function with the cursor `r`, the value `v` and the layout `L`.
#define QUILL_FIELD_READ(name, offset, kind) ::quill::field::kind::Read(r, L::name, v.name);
// In a Write function with the cursor `w`, the value `v`, the layout `L`
// and the verdict `ok`: every field is written, and `ok` turns false when
// any of them does not fit.
#define QUILL_FIELD_WRITE(name, offset, kind) ok = ::quill::field::kind::Write(w, L::name, v.name) && ok;
