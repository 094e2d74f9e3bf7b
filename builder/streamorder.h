// The order in which an LZMA package stores its files. All files form one
// compressed stream, so files alike should follow one another: grouped by
// type (extension), then by name, so that programs sit beside programs, texts
// beside texts, and copies of one file under several folders next to each
// other, where the dictionary finds them again at once.
#pragma once
#include <cstddef>
#include <vector>

#include "builder/project.h"

namespace quill::pack {

// The indexes of `items` in stream order. Ties keep the project's order, so
// the result depends on the names only.
std::vector<size_t> StreamOrder(const std::vector<PackItem>& items);

}  // namespace quill::pack
