// Extension records: versioned additions to the package format that live in
// the reserved areas of the stored records, so a package whose reserved bytes
// are zero reads exactly as one without any extension.
//
// An area holds records back to back from its first byte:
//
//   offset 0  u16  tag        0 ends the list (so an all-zero area is empty)
//   offset 2  u16  version    of the record's body layout, per tag
//   offset 4  u16  length     of the body in bytes
//   offset 6  ...  body       `length` bytes
//
// The list ends at a zero tag or when fewer than 2 bytes are left. A record
// whose header or body would reach past the area's end, a tag that occurs
// twice, or a non-zero byte after the end of the list makes the whole area
// malformed: a reader then treats the package as damaged. Unknown tags are
// skipped, so older readers keep reading packages with newer records; a
// feature that must not be ignored is marked elsewhere (for example by a
// header field an older reader refuses).
//
// Every tag is listed in ExtTag, in one place, whichever area it lives in.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

// Where the areas lie inside their records.
struct ExtArea {
    size_t offset;
    size_t size;
};
inline constexpr ExtArea kConfigExtArea{4456, 780};  // InstallerConfig reserved4456
inline constexpr ExtArea kHeaderExtArea{288, 568};   // ArchiveHeader reserved288
inline constexpr ExtArea kEntryExtArea{816, 40};     // ArchiveEntry reserved816

struct ExtRecordLayout {
    static constexpr size_t tag = 0;      // u16
    static constexpr size_t version = 2;  // u16
    static constexpr size_t length = 4;   // u16
    static constexpr size_t kHeaderSize = 6;
};

// Every extension tag of the format. Configuration block: 0x00xx; archive
// header: 0x01xx; directory entries: 0x02xx.
enum class ExtTag : uint16_t {
    kEnd = 0x0000,
    kUninstallDetails = 0x0001,  // publisher, URL and the like for Apps & Features
    kIntegrity = 0x0002,         // digest of the package
    kInstallScope = 0x0003,      // machine-wide or per-user installation
    kProductIdentity = 0x0004,   // the product's id for all its versions, and whether it may downgrade
    kPasswordKey = 0x0101,       // key derivation parameters and verifier
    kStrongCodec = 0x0102,       // the archive's second codec and its properties
    kEntryFilter = 0x0201,       // per-file transform applied before compression
};

struct ExtRecordView {
    uint16_t tag = 0;
    uint16_t version = 0;
    const uint8_t* body = nullptr;
    size_t length = 0;
    size_t bodyOffset = 0;  // where the body begins, counted from the area's start
};

// A read-only view of one area. It does not copy: the area must outlive it.
class ExtRecordList {
public:
    ExtRecordList(const uint8_t* area, size_t size);

    // False when the area is malformed (see above); Find then finds nothing.
    bool Valid() const { return valid_; }
    // True when the area holds no record at all.
    bool Empty() const { return valid_ && count_ == 0; }
    size_t Count() const { return count_; }
    bool Find(ExtTag tag, ExtRecordView* out) const;

private:
    const uint8_t* area_;
    size_t size_;
    size_t count_ = 0;
    bool valid_ = false;
};

// Appends records to an area (the builder's side). The area must hold a
// well-formed list already (all zero for a fresh one).
class ExtRecordWriter {
public:
    ExtRecordWriter(uint8_t* area, size_t size) : area_(area), size_(size) {}

    // False, writing nothing, when the tag is present already, the area is
    // malformed or the record does not fit. `bodyOffset`, when given,
    // receives the offset of the body from the area's start.
    bool Add(ExtTag tag, uint16_t version, const uint8_t* body, size_t length,
             size_t* bodyOffset = nullptr);

private:
    uint8_t* area_;
    size_t size_;
};

}  // namespace quill
