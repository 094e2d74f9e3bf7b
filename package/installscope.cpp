#include "package/installscope.h"

#include "package/extrecords.h"

namespace quill {

ScopeStatus ReadInstallScope(const uint8_t* area, size_t size, InstallScope& scope) {
    scope = InstallScope::Machine;
    const ExtRecordList list(area, size);
    if (!list.Valid()) return ScopeStatus::Damaged;
    ExtRecordView record;
    if (!list.Find(ExtTag::kInstallScope, &record)) return ScopeStatus::Ok;
    if (record.version != InstallScopeLayout::kVersion || record.length < InstallScopeLayout::kSize)
        return ScopeStatus::Unknown;
    switch (record.body[InstallScopeLayout::scope]) {
        case 0: return ScopeStatus::Ok;
        case 1: scope = InstallScope::User; return ScopeStatus::Ok;
        default: return ScopeStatus::Unknown;
    }
}

bool WriteInstallScope(InstallScope scope, uint8_t* area, size_t size) {
    if (scope == InstallScope::Machine) return true;
    uint8_t body[InstallScopeLayout::kSize] = {};
    body[InstallScopeLayout::scope] = static_cast<uint8_t>(scope);
    return ExtRecordWriter(area, size).Add(ExtTag::kInstallScope, InstallScopeLayout::kVersion, body, sizeof body);
}

const char* InstallScopeName(InstallScope scope) { return scope == InstallScope::User ? "user" : "machine"; }

}  // namespace quill
