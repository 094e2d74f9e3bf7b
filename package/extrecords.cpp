#include "package/extrecords.h"

#include <cstring>

#include "services/lecursor.h"

namespace quill {

namespace {

// Walks the list. Returns false when it is malformed; otherwise `end` is the
// offset just behind the last record and `count` the number of records.
// With `want` set, stops at the first record carrying that tag.
bool Walk(const uint8_t* area, size_t size, size_t* end, size_t* count,
          uint16_t want, ExtRecordView* found) {
    LeReader in(area, size);
    size_t off = 0;
    size_t n = 0;
    // The largest area holds at most this many records (each has a header).
    constexpr size_t kMaxRecords = kConfigExtArea.size / ExtRecordLayout::kHeaderSize;
    uint16_t seen[kMaxRecords];
    while (in.Fits(off, 2)) {
        uint16_t tag = in.U16(off + ExtRecordLayout::tag);
        if (tag == static_cast<uint16_t>(ExtTag::kEnd)) break;
        if (!in.Fits(off, ExtRecordLayout::kHeaderSize)) return false;
        size_t length = in.U16(off + ExtRecordLayout::length);
        size_t body = off + ExtRecordLayout::kHeaderSize;
        if (!in.Fits(body, length)) return false;
        if (n == kMaxRecords) return false;
        for (size_t i = 0; i < n; ++i) {
            if (seen[i] == tag) return false;
        }
        seen[n++] = tag;
        if (found && tag == want) {
            found->tag = tag;
            found->version = in.U16(off + ExtRecordLayout::version);
            found->body = area + body;
            found->length = length;
            found->bodyOffset = body;
        }
        off = body + length;
    }
    // Nothing may follow the end of the list.
    for (size_t i = off; i < size; ++i) {
        if (area[i] != 0) return false;
    }
    *end = off;
    *count = n;
    return true;
}

}  // namespace

ExtRecordList::ExtRecordList(const uint8_t* area, size_t size) : area_(area), size_(size) {
    size_t end = 0;
    valid_ = Walk(area_, size_, &end, &count_, 0, nullptr);
    if (!valid_) count_ = 0;
}

bool ExtRecordList::Find(ExtTag tag, ExtRecordView* out) const {
    if (!valid_ || tag == ExtTag::kEnd) return false;
    size_t end = 0;
    size_t count = 0;
    ExtRecordView view;
    Walk(area_, size_, &end, &count, static_cast<uint16_t>(tag), &view);
    if (view.body == nullptr) return false;
    if (out) *out = view;
    return true;
}

bool ExtRecordWriter::Add(ExtTag tag, uint16_t version, const uint8_t* body, size_t length,
                          size_t* bodyOffset) {
    if (tag == ExtTag::kEnd || length > 0xFFFF) return false;
    size_t end = 0;
    size_t count = 0;
    ExtRecordView existing;
    if (!Walk(area_, size_, &end, &count, static_cast<uint16_t>(tag), &existing)) return false;
    if (existing.body != nullptr) return false;
    size_t total = ExtRecordLayout::kHeaderSize + length;
    if (end > size_ || total > size_ - end) return false;
    LeWriter out(area_, size_);
    out.U16(end + ExtRecordLayout::tag, static_cast<uint16_t>(tag));
    out.U16(end + ExtRecordLayout::version, version);
    out.U16(end + ExtRecordLayout::length, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(area_ + end + ExtRecordLayout::kHeaderSize, body, length);
    if (bodyOffset) *bodyOffset = end + ExtRecordLayout::kHeaderSize;
    return true;
}

}  // namespace quill
