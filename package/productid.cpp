#include "package/productid.h"

#include "package/extrecords.h"
#include "services/lecursor.h"
#include "services/pathtext.h"

namespace quill {

namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One part of a derived id: letters and digits in lower case, every run of
// anything else one '-', bytes above 127 as two hexadecimal digits.
Text IdPart(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    Text part;
    bool gap = false;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (!IsAsciiAlnum(c) && byte < 0x80) {
            gap = true;
            continue;
        }
        if (gap && !part.empty()) part += '-';
        gap = false;
        if (byte < 0x80) {
            part += LowerAscii(c);
        } else {
            part += kHex[byte >> 4];
            part += kHex[byte & 0x0F];
        }
    }
    return part;
}

}  // namespace

bool IsValidProductId(std::string_view id) {
    if (id.empty() || id.size() > kMaxProductIdLength) return false;
    if (!IsAsciiAlnum(id.front()) || !IsAsciiAlnum(id.back())) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (c == '.' && id[i - 1] == '.') return false;
        if (!IsAsciiAlnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return !IsReservedDeviceName(id);
}

bool SameProductId(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

IdentityStatus ReadProductIdentity(const uint8_t* area, size_t size, ProductIdentity& identity) {
    using L = ProductIdentityLayout;
    identity = ProductIdentity();
    const ExtRecordList list(area, size);
    if (!list.Valid()) return IdentityStatus::Damaged;
    ExtRecordView record;
    if (!list.Find(ExtTag::kProductIdentity, &record)) return IdentityStatus::Absent;
    const LeReader in(record.body, record.length);
    if (record.version != L::kVersion || !in.Fits(L::flags, L::id)) return IdentityStatus::Damaged;
    const uint8_t flags = in.U8(L::flags);
    const size_t length = in.U8(L::length);
    if ((flags & ~L::kAllowDowngrade) != 0 || record.length != L::id + length) return IdentityStatus::Damaged;
    const std::string_view id(reinterpret_cast<const char*>(record.body + L::id), length);
    if (!IsValidProductId(id)) return IdentityStatus::Damaged;
    identity.id = Text(id);
    identity.allowDowngrade = (flags & L::kAllowDowngrade) != 0;
    return IdentityStatus::Ok;
}

bool WriteProductIdentity(const ProductIdentity& identity, uint8_t* area, size_t size) {
    using L = ProductIdentityLayout;
    if (identity.id.empty()) return true;
    if (!IsValidProductId(identity.id)) return false;
    uint8_t body[L::id + kMaxProductIdLength] = {};
    LeWriter out(body, sizeof body);
    out.U8(L::flags, identity.allowDowngrade ? L::kAllowDowngrade : 0);
    out.U8(L::length, static_cast<uint8_t>(identity.id.size()));
    for (size_t i = 0; i < identity.id.size(); ++i) body[L::id + i] = static_cast<uint8_t>(identity.id[i]);
    return ExtRecordWriter(area, size).Add(ExtTag::kProductIdentity, L::kVersion, body, L::id + identity.id.size());
}

Text DeriveProductId(std::string_view publisher, std::string_view displayName) {
    const Text vendor = IdPart(publisher);
    Text id = IdPart(displayName);
    if (!vendor.empty()) id = vendor + "." + id;
    if (id.size() > kMaxProductIdLength) id.resize(kMaxProductIdLength);
    while (!id.empty() && (id.back() == '-' || id.back() == '.')) id.pop_back();
    return IsValidProductId(id) ? id : Text();
}

}  // namespace quill
