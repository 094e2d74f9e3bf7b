/*
 * Fills in each record's Read and Write by expanding its field table over a little-endian cursor,
 * and checks every table against its record's size when the file compiles. A Write first zeroes
 * the whole record, then writes every field and reports false if any text did not fit. Reading and
 * writing the configuration block also handles the uninstall-details, install-scope and
 * product-identity extension records, which share one area at the block's end. ReadInstallerConfig
 * reads those records only when the whole block is present.
 */
#include "package/records.h"

#include <cstring>
#include <tuple>

#include "package/extrecords.h"
#include "services/lecursor.h"

namespace quill {
namespace {

// Every table in order, its rows apart and inside the record; the
// configuration block's fields end where its extension records begin, and
// the header's and entries' extension areas are their reserved fields.
#define QUILL_SPANS_OF(TABLE) {TABLE(QUILL_FIELD_SPAN)}
// Each span is a row's offset and its kind's kWidth; for example licenseOffset at 4452 with I32
// width 4 ends at 4456.
constexpr field::Span kConfigSpans[] = QUILL_SPANS_OF(QUILL_INSTALLER_CONFIG_FIELDS);
constexpr field::Span kHeaderSpans[] = QUILL_SPANS_OF(QUILL_ARCHIVE_HEADER_FIELDS);
constexpr field::Span kEntrySpans[] = QUILL_SPANS_OF(QUILL_ARCHIVE_ENTRY_FIELDS);
constexpr field::Span kTrailerSpans[] = QUILL_SPANS_OF(QUILL_ARCHIVE_TRAILER_FIELDS);
constexpr field::Span kBlockSpans[] = QUILL_SPANS_OF(QUILL_BLOCK_HEADER_FIELDS);
#undef QUILL_SPANS_OF
// Configuration fields are checked against the extension area's start, not the block's size. So
// the last field must end by 4456, and the area must run exactly to the block's end.
static_assert(field::SpansInOrder(kConfigSpans, kConfigExtArea.offset) &&
              InstallerConfigLayout::reserved4456 == kConfigExtArea.offset &&
              kConfigExtArea.offset + kConfigExtArea.size == InstallerConfigLayout::kSize);
// The header's last field, reserved288, is the extension area itself: same offset and same byte
// count. Writing the header therefore copies the whole area from the value's array.
static_assert(field::SpansInOrder(kHeaderSpans, ArchiveHeaderLayout::kSize) &&
              ArchiveHeaderLayout::reserved288 == kHeaderExtArea.offset &&
              std::tuple_size_v<decltype(ArchiveHeader::reserved288)> == kHeaderExtArea.size);
// Like the header: reserved816's 40 bytes are the entry's extension area, and 816 + 40 = 856 =
// kSize.
static_assert(field::SpansInOrder(kEntrySpans, ArchiveEntryLayout::kSize) &&
              ArchiveEntryLayout::reserved816 == kEntryExtArea.offset &&
              std::tuple_size_v<decltype(ArchiveEntry::reserved816)> == kEntryExtArea.size);
// The trailer and block header have no extension area, so only order and fit are checked.
static_assert(field::SpansInOrder(kTrailerSpans, ArchiveTrailerLayout::kSize));
static_assert(field::SpansInOrder(kBlockSpans, BlockHeaderLayout::kSize));

// Zeroes the record's bytes before its fields are written; false when
// `out` cannot hold the record.
bool Blank(uint8_t* out, size_t size, size_t recordSize) {
    // A null or short buffer fails before any byte is touched. Only recordSize bytes are cleared,
    // so bytes 25 to 27 of the configuration block, which no field covers, are zero after a write.
    if (out == nullptr || size < recordSize) return false;
    std::memset(out, 0, recordSize);
    return true;
}

}  // namespace

// Each Read and Write below is its record's table expanded over the cursor
// `r` or `w`, the value `v` and the layout `L`.

// ---------------------------------------------------------------- InstallerConfig

bool HasInstallMarker(const uint8_t* block, size_t size) {
    // sizeof counts the terminating zero, which is not part of the counted text.
    constexpr size_t n = sizeof(kInstallMarkerText) - 1;  // 21
    // The length byte plus 21 letters needs 22 bytes.
    if (block == nullptr || size < 1 + n) return false;
    // The length byte takes part in the comparison: 21 and the exact letters.
    return block[0] == n && std::memcmp(block + 1, kInstallMarkerText, n) == 0;
}

InstallerConfig ReadInstallerConfig(const uint8_t* block, size_t size) {
    using L = InstallerConfigLayout;
    const LeReader r(block, size);
    InstallerConfig v;
    QUILL_INSTALLER_CONFIG_FIELDS(QUILL_FIELD_READ)
    if (size >= L::kSize) {
        // All three readers get the same area; each looks up its own tag.
        v.details = ReadUninstallDetails(block + kConfigExtArea.offset, kConfigExtArea.size);
        v.scopeStatus = ReadInstallScope(block + kConfigExtArea.offset, kConfigExtArea.size, v.scope);
        v.identityStatus = ReadProductIdentity(block + kConfigExtArea.offset, kConfigExtArea.size, v.identity);
    }
    return v;
}

bool WriteInstallerConfig(const InstallerConfig& v, uint8_t* out, size_t size) {
    using L = InstallerConfigLayout;
    if (!Blank(out, size, L::kSize)) return false;
    // The cursor is bounded by the record size, not by `size`, so fields stay within the 5236
    // bytes however large `out` is.
    LeWriter w(out, L::kSize);
    bool ok = true;
    // `ok && ok`-style chaining still writes every field after a failure; one too-long text does
    // not stop the rest.
    QUILL_INSTALLER_CONFIG_FIELDS(QUILL_FIELD_WRITE)
    ok = ok && WriteUninstallDetails(v.details, out + kConfigExtArea.offset, kConfigExtArea.size);
    ok = ok && WriteInstallScope(v.scope, out + kConfigExtArea.offset, kConfigExtArea.size);
    ok = ok && WriteProductIdentity(v.identity, out + kConfigExtArea.offset, kConfigExtArea.size);
    return ok;
}

// ---------------------------------------------------------------- ArchiveHeader

ArchiveHeader ReadArchiveHeader(const uint8_t* record, size_t size) {
    using L = ArchiveHeaderLayout;
    const LeReader r(record, size);
    ArchiveHeader v;
    QUILL_ARCHIVE_HEADER_FIELDS(QUILL_FIELD_READ)
    return v;
}

bool WriteArchiveHeader(const ArchiveHeader& v, uint8_t* out, size_t size) {
    using L = ArchiveHeaderLayout;
    // The only field here whose write can fail is archiveName, a Counted<255>.
    if (!Blank(out, size, L::kSize)) return false;
    LeWriter w(out, L::kSize);
    bool ok = true;
    QUILL_ARCHIVE_HEADER_FIELDS(QUILL_FIELD_WRITE)
    return ok;
}

// ---------------------------------------------------------------- ArchiveEntry

ArchiveEntry ReadArchiveEntry(const uint8_t* record, size_t size) {
    using L = ArchiveEntryLayout;
    const LeReader r(record, size);
    ArchiveEntry v;
    QUILL_ARCHIVE_ENTRY_FIELDS(QUILL_FIELD_READ)
    return v;
}

bool WriteArchiveEntry(const ArchiveEntry& v, uint8_t* out, size_t size) {
    using L = ArchiveEntryLayout;
    // fileName, subPath and storedPath are the counted texts that can fail; the numbers and bytes
    // always succeed.
    if (!Blank(out, size, L::kSize)) return false;
    LeWriter w(out, L::kSize);
    bool ok = true;
    QUILL_ARCHIVE_ENTRY_FIELDS(QUILL_FIELD_WRITE)
    return ok;
}

// ---------------------------------------------------------------- ArchiveTrailer

ArchiveTrailer ReadArchiveTrailer(const uint8_t* record, size_t size) {
    using L = ArchiveTrailerLayout;
    const LeReader r(record, size);
    ArchiveTrailer v;
    QUILL_ARCHIVE_TRAILER_FIELDS(QUILL_FIELD_READ)
    return v;
}

bool WriteArchiveTrailer(const ArchiveTrailer& v, uint8_t* out, size_t size) {
    using L = ArchiveTrailerLayout;
    // Every trailer field is a number or fixed bytes, so this returns false only when `out` is
    // null or shorter than 8 bytes.
    if (!Blank(out, size, L::kSize)) return false;
    LeWriter w(out, L::kSize);
    bool ok = true;
    QUILL_ARCHIVE_TRAILER_FIELDS(QUILL_FIELD_WRITE)
    return ok;
}

// ---------------------------------------------------------------- BlockHeader

BlockHeader ReadBlockHeader(const uint8_t* record, size_t size) {
    using L = BlockHeaderLayout;
    const LeReader r(record, size);
    BlockHeader v;
    QUILL_BLOCK_HEADER_FIELDS(QUILL_FIELD_READ)
    return v;
}

bool WriteBlockHeader(const BlockHeader& v, uint8_t* out, size_t size) {
    using L = BlockHeaderLayout;
    // As with the trailer, only a missing or short buffer makes this fail.
    if (!Blank(out, size, L::kSize)) return false;
    LeWriter w(out, L::kSize);
    bool ok = true;
    QUILL_BLOCK_HEADER_FIELDS(QUILL_FIELD_WRITE)
    return ok;
}

// ---------------------------------------------------------------- dates

double UnixTimeToStoredDate(int64_t unixSeconds) {
    // 1970-01-01 is day 25569 after 1899-12-30.
    return 25569.0 + static_cast<double>(unixSeconds) / 86400.0;
}

}  // namespace quill
