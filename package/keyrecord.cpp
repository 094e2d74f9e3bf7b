#include "package/keyrecord.h"

#include "services/lecursor.h"

namespace quill {

const char* KeyRecordStatusText(KeyRecordStatus status) {
    switch (status) {
        case KeyRecordStatus::Absent: return "no password key record";
        case KeyRecordStatus::Present: return "password key record";
        case KeyRecordStatus::Damaged: return "the password key record is damaged";
        case KeyRecordStatus::Unsupported: return "the password key record is of a kind this program does not know";
    }
    return "unknown key record status";
}

KeyRecordStatus ReadKeyRecord(const ArchiveHeader& header, KeyRecord& record) {
    using L = KeyRecordLayout;
    const ExtRecordList list(header.reserved288.data(), header.reserved288.size());
    ExtRecordView ext;
    if (!list.Valid()) return KeyRecordStatus::Damaged;
    if (!list.Find(ExtTag::kPasswordKey, &ext)) return KeyRecordStatus::Absent;
    if (ext.version != L::kVersion) return KeyRecordStatus::Unsupported;
    if (ext.length < L::kSize || !header.IsEncrypted()) return KeyRecordStatus::Damaged;
    const LeReader r(ext.body, ext.length);
    if (r.U8(L::method) != static_cast<uint8_t>(KeyMethod::Pbkdf2Sha256)) return KeyRecordStatus::Unsupported;
    const uint32_t iterations = r.U32(L::iterations);
    if (iterations < kMinKeyIterations || iterations > kMaxKeyIterations) return KeyRecordStatus::Damaged;
    record.method = KeyMethod::Pbkdf2Sha256;
    record.iterations = iterations;
    r.Bytes(L::salt, record.salt.data(), record.salt.size());
    r.Bytes(L::verifier, record.verifier.data(), record.verifier.size());
    return KeyRecordStatus::Present;
}

bool WriteKeyRecord(const KeyRecord& record, ExtRecordWriter& writer) {
    using L = KeyRecordLayout;
    uint8_t body[L::kSize] = {};
    LeWriter w(body, sizeof body);
    w.U8(L::method, static_cast<uint8_t>(record.method));
    w.U32(L::iterations, record.iterations);
    w.Bytes(L::salt, record.salt.data(), record.salt.size());
    w.Bytes(L::verifier, record.verifier.data(), record.verifier.size());
    return writer.Add(ExtTag::kPasswordKey, L::kVersion, body, sizeof body);
}

}  // namespace quill
