// The product identity record of the configuration block (extension tag
// kProductIdentity, package/extrecords.h): the name a product keeps through
// all its versions, which tells an update of an installed program from
// another program that happens to share its main program's name, and
// whether an older version may replace a newer one.
//
//   record kProductIdentity, version 1:
//     offset 0  u8   flags   bit 0: a lower version may replace a higher one
//                            (`downgrade = allow`); the other bits are zero
//     offset 1  u8   length  of the id, 1 to kMaxProductIdLength
//     offset 2  ...  the id, `length` bytes, nothing behind it
//
// A package without the record has no identity and installs exactly as
// packages did before identities existed: nothing is compared or recorded.
//
// An id (IsValidProductId) is 1 to kMaxProductIdLength characters: ASCII
// letters, digits, '.', '-' and '_'; it begins and ends with a letter or a
// digit, holds no two dots in a row and is no device name (CON, NUL.x, ...).
// So it is never a path, never empty, and can be written into a command line
// without quotes. Ids are compared without regard to ASCII letter case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/text.h"

namespace quill {

inline constexpr size_t kMaxProductIdLength = 100;

struct ProductIdentityLayout {
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t flags = 0;   // u8
    static constexpr size_t length = 1;  // u8
    static constexpr size_t id = 2;      // `length` bytes
    static constexpr uint8_t kAllowDowngrade = 0x01;
};

struct ProductIdentity {
    Text id;                     // empty: the package has no identity
    bool allowDowngrade = false;
};

enum class IdentityStatus : uint8_t {
    Absent,   // no identity record
    Ok,
    Damaged,  // the area is malformed, or the record is of another version,
              // cut short, too long, has unknown flags or an invalid id
};

// Reads and checks the record in the configuration block's extension area.
// On anything but Ok, `identity` is empty.
IdentityStatus ReadProductIdentity(const uint8_t* area, size_t size, ProductIdentity& identity);
// Adds the record (nothing when the id is empty). False when the id is not
// valid, or the area is malformed, full or holds the record already.
bool WriteProductIdentity(const ProductIdentity& identity, uint8_t* area, size_t size);

bool IsValidProductId(std::string_view id);
// Two ids name the same product: equal but for ASCII letter case.
bool SameProductId(std::string_view a, std::string_view b);

// The id a project gets when it names none, from its publisher and its
// display name (Windows-1252 texts): each is turned into a part of ASCII
// letters and digits in lower case, where every run of other characters
// becomes one '-' (leading and trailing ones dropped) and every byte above
// 127 is written as its two hexadecimal digits, so names that differ only
// in accented letters stay apart; the id is publisher part "." name part,
// or the name part alone without a publisher, cut to kMaxProductIdLength
// characters (and again of a final '-' or '.'). Empty when the result is
// not a valid id (a name of symbols only, or a device name such as "Con").
Text DeriveProductId(std::string_view publisher, std::string_view displayName);

}  // namespace quill
