// The strong codec's two extension records (package/extrecords.h):
//
// kStrongCodec, in the archive header's area, version 1 or 2 (6 bytes):
//   offset 0  u8   codec: 1 = LZMA (codecs/strong.h)
//   offset 1  u8   LZMA properties byte: (pb * 5 + lp) * 9 + lc
//   offset 2  u32  dictionary size in bytes
// An archive with this record stores its blocks as strong blocks
// (`compressed` = kStrongBlock), decoded as one stream in directory order.
//
// kEntryFilter, in a directory entry's area, version 1 (1 byte):
//   offset 0  u8   filter: 1 = x86 branch filter, 2 = x86-64 call filter
//                  (codecs/x86filter.h)
// applied to every strong block of that file before compression. Filter 2
// came with version 2 of the codec record: a builder writes that version
// when the stub reads it, and only then uses filter 2, so a stub that reads
// version 1 refuses the archive as a whole rather than meeting filter 2.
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
    static constexpr uint16_t kVersionCallsFilter = 2;  // the same body; files may carry filter 2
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

// The filter values are the codec's own (codecs/x86filter.h).
using EntryFilter = BranchFilter;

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
bool WriteStrongCodec(ArchiveHeader& header, const StrongParams& params,
                      uint16_t version = StrongCodecLayout::kVersion);

RecordStatus ReadEntryFilter(const ArchiveEntry& entry, EntryFilter& filter);
bool WriteEntryFilter(ArchiveEntry& entry, EntryFilter filter);

const char* StrongCodecName(StrongCodec codec);  // "lzma"

}  // namespace quill
