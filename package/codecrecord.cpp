/*
 * Reads and writes the strong codec record in the archive header's extension area and the filter
 * record in a directory entry's area. Each reader first resets its output, so any status other
 * than Ok leaves default params or EntryFilter::None. Each writer packs a fixed little-endian body
 * and appends it through ExtRecordWriter, which refuses a tag already present.
 */
#include "package/codecrecord.h"

#include "package/extrecords.h"
#include "services/lecursor.h"

namespace quill {

RecordStatus ReadStrongCodec(const ArchiveHeader& header, StrongParams& params) {
    params = StrongParams();
    const ExtRecordList list(header.reserved288.data(), header.reserved288.size());
    // Validity is checked before Find, because Find on a malformed list also returns false and
    // would otherwise be reported as Absent.
    if (!list.Valid()) return RecordStatus::Damaged;
    ExtRecordView view;
    if (!list.Find(ExtTag::kStrongCodec, &view)) return RecordStatus::Absent;
    // The version a stub reads comes from its codec marker (codecs/strong.h).
    if (view.version == 0 || view.version > StubCodecRecordVersion()) return RecordStatus::Unsupported;
    // A body longer than six bytes is accepted; bytes past the dictionary size are ignored.
    if (view.length < StrongCodecLayout::kSize) return RecordStatus::Damaged;
    const LeReader r(view.body, view.length);
    params.codec = static_cast<StrongCodec>(r.U8(StrongCodecLayout::codec));
    params.properties = r.U8(StrongCodecLayout::properties);
    params.dictionarySize = r.U32(StrongCodecLayout::dictionarySize);
    // The values themselves are the decoder's to judge (StrongDecoder::Start).
    return RecordStatus::Ok;
}

bool WriteStrongCodec(ArchiveHeader& header, const StrongParams& params, uint16_t version) {
    uint8_t body[StrongCodecLayout::kSize] = {};
    LeWriter w(body, sizeof body);
    w.U8(StrongCodecLayout::codec, static_cast<uint8_t>(params.codec));
    w.U8(StrongCodecLayout::properties, params.properties);
    w.U32(StrongCodecLayout::dictionarySize, params.dictionarySize);
    ExtRecordWriter writer(header.reserved288.data(), header.reserved288.size());
    // Fails when the tag exists already or the record does not fit the area.
    return writer.Add(ExtTag::kStrongCodec, version, body, sizeof body);
}

RecordStatus ReadEntryFilter(const ArchiveEntry& entry, EntryFilter& filter) {
    filter = EntryFilter::None;
    const ExtRecordList list(entry.reserved816.data(), entry.reserved816.size());
    if (!list.Valid()) return RecordStatus::Damaged;
    ExtRecordView view;
    if (!list.Find(ExtTag::kEntryFilter, &view)) return RecordStatus::Absent;
    // Only version 1 is read here, unlike the codec record, which takes any version up to the
    // stub's.
    if (view.version != EntryFilterLayout::kVersion) return RecordStatus::Unsupported;
    if (view.length < EntryFilterLayout::kSize) return RecordStatus::Damaged;
    // A value such as 3 returns Unsupported while the filter stays None.
    switch (view.body[EntryFilterLayout::filter]) {
        case 0: filter = EntryFilter::None; return RecordStatus::Ok;
        case 1: filter = EntryFilter::X86; return RecordStatus::Ok;
        case 2: filter = EntryFilter::X64Calls; return RecordStatus::Ok;
        default: return RecordStatus::Unsupported;
    }
}

bool WriteEntryFilter(ArchiveEntry& entry, EntryFilter filter) {
    const uint8_t body[EntryFilterLayout::kSize] = {static_cast<uint8_t>(filter)};
    ExtRecordWriter writer(entry.reserved816.data(), entry.reserved816.size());
    return writer.Add(ExtTag::kEntryFilter, EntryFilterLayout::kVersion, body, sizeof body);
}

// Every value other than Lzma, including none, gives "unknown".
const char* StrongCodecName(StrongCodec codec) { return codec == StrongCodec::Lzma ? "lzma" : "unknown"; }

}  // namespace quill
