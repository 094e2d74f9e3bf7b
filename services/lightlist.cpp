/*
 * Holds the one untyped growth step every LightList shares: the used bytes are copied into new
 * storage and the former block is handed back for the caller to release.
 */
#include "services/lightlist.h"

#include <cstring>

namespace quill {

char* MoveListBytes(ListBytes& bytes, std::size_t count, std::size_t elementSize) {
    const std::size_t used = static_cast<std::size_t>(bytes.end - bytes.begin);
    if (count == 0) {
        // A count of zero doubles the room: 3 elements held gives room for 6, and a list with no
        // storage gets room for 4.
        const std::size_t held = static_cast<std::size_t>(bytes.limit - bytes.begin) / elementSize;
        count = held != 0 ? 2 * held : 4;
    }
    char* former = bytes.begin;
    char* storage = static_cast<char*>(::operator new(count * elementSize));
    if (used != 0) std::memcpy(storage, former, used);
    bytes.begin = storage;
    bytes.end = storage + used;
    bytes.limit = storage + count * elementSize;
    return former;
}

void ReleaseListBytes(char* storage) noexcept { ::operator delete(storage); }

}  // namespace quill
