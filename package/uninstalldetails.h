// The uninstall-details record of the configuration block (extension tag
// kUninstallDetails, see package/extrecords.h): what Apps & Features shows
// beyond the fields the block has always had.
//
// Body, version 1: the publisher, then the program's web address, each a
// length byte and that many bytes (Windows-1252). Later versions append.
#pragma once
#include <cstddef>
#include <cstdint>

#include "services/text.h"

namespace quill {

struct UninstallDetails {
    Text publisher;  // at most 255 bytes; empty when not given
    Text aboutUrl;   // at most 255 bytes; empty when not given
};

// From the configuration block's reserved area. A missing record, or one
// whose body is cut short, gives empty texts.
UninstallDetails ReadUninstallDetails(const uint8_t* area, size_t size);
// Adds the record to the area (nothing when both texts are empty). False
// when a text is longer than 255 bytes or the record does not fit.
bool WriteUninstallDetails(const UninstallDetails& details, uint8_t* area, size_t size);

}  // namespace quill
