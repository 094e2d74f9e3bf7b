/*
 * Reads and writes the uninstall-details extension record: two counted texts, publisher then web
 * address. The reader returns empty texts unless the record exists at version 1 or later and both
 * texts parse. Bytes after the two texts are ignored. The writer skips the record when both texts
 * are empty.
 */
#include "package/uninstalldetails.h"

#include <vector>

#include "package/extrecords.h"

namespace quill {

namespace {

constexpr uint16_t kVersion = 1;

// Reads a length byte at `pos` and then that many bytes, and moves `pos` past them only on
// success. With length 5 and body[0] = 4, the text is bytes 1 to 4 and pos becomes 5; with body[0]
// = 5 it fails.
bool TakeCounted(const uint8_t* body, size_t length, size_t& pos, Text& out) {
    if (pos >= length) return false;
    const size_t n = body[pos];
    // Because pos < length here, length - pos - 1 cannot underflow.
    if (n > length - pos - 1) return false;
    out.assign(reinterpret_cast<const char*>(body + pos + 1), n);
    pos += 1 + n;
    return true;
}

bool PutCounted(std::vector<uint8_t>& body, const Text& text) {
    if (text.size() > 255) return false;
    body.push_back(static_cast<uint8_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
    return true;
}

}  // namespace

UninstallDetails ReadUninstallDetails(const uint8_t* area, size_t size) {
    UninstallDetails details;
    ExtRecordView view;
    // A missing record, or one with a version below 1, gives empty details.
    if (!ExtRecordList(area, size).Find(ExtTag::kUninstallDetails, &view) || view.version < kVersion) return details;
    size_t pos = 0;
    UninstallDetails read;
    // Both texts must parse; a good publisher followed by a cut-short address still gives empty
    // details.
    if (TakeCounted(view.body, view.length, pos, read.publisher) &&
        TakeCounted(view.body, view.length, pos, read.aboutUrl))
        details = read;
    return details;
}

bool WriteUninstallDetails(const UninstallDetails& details, uint8_t* area, size_t size) {
    // Writing nothing reads back as the same empty pair.
    if (details.publisher.empty() && details.aboutUrl.empty()) return true;
    std::vector<uint8_t> body;
    if (!PutCounted(body, details.publisher) || !PutCounted(body, details.aboutUrl)) return false;
    return ExtRecordWriter(area, size).Add(ExtTag::kUninstallDetails, kVersion, body.data(), body.size());
}

}  // namespace quill
