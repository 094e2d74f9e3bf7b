// The strong codec's two extension records (package/extrecords.h):
//
// kStrongCodec, in the archive header's area, version 1 (6 bytes):
//   offset 0  u8   codec: 1 = LZMA (codecs/strong.h)
//   offset 1  u8   LZMA properties byte: (pb * 5 + lp) * 9 + lc
//   offset 2  u32  dictionary size in bytes
// An archive with this record stores its blocks as strong blocks
// (`compressed` = kStrongBlock), decoded as one stream in directory order.
//
// kEntryFilter, in a directory entry's area, version 1 (1 byte):
//   offset 0  u8   filter: 1 = x86 branch filter (codecs/x86filter.h)
// applied to every strong block of that file before compression.
//
// Without the records an archive reads exactly as before: no strong codec,
// no filter.
#pragma once
#include <cstdint>

#include "codecs/strong.h"
#include "package/records.h"

namespace quill {

struct StrongCodecLayout {
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t codec = 0;           // u8
    static constexpr size_t properties = 1;      // u8
    static constexpr size_t dictionarySize = 2;  // u32
    static constexpr size_t kSize = 6;
};

struct EntryFilterLayout {
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t filter = 0;  // u8
    static constexpr size_t kSize = 1;
};

enum class EntryFilter : uint8_t { None = 0, X86 = 1 };

enum class RecordStatus {
    Absent,       // no such record: the archive (or file) does not use it
    Ok,
    Unsupported,  // a record version or value this reader does not know
    Damaged,      // the area's list is malformed or the body too short
};

// Ok means a record this reader can read; whether the decoder takes its
// codec, properties and dictionary size is StrongDecoder::Start's answer.
RecordStatus ReadStrongCodec(const ArchiveHeader& header, StrongParams& params);
// Adds the record to the header's area; false when it cannot be added.
bool WriteStrongCodec(ArchiveHeader& header, const StrongParams& params);

RecordStatus ReadEntryFilter(const ArchiveEntry& entry, EntryFilter& filter);
bool WriteEntryFilter(ArchiveEntry& entry, EntryFilter filter);

const char* StrongCodecName(StrongCodec codec);  // "lzma"

}  // namespace quill
