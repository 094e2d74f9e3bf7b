// What the file layer composes from the backends' own operations.
#include "services/binaryfile.h"

namespace quill {

int32_t ReadAt(BinaryFile& f, void* buffer, int32_t& count, int64_t position) {
    if (!Seek64(f, position)) {
        count = 0;
        return 0;
    }
    return ReadBlock(f, buffer, count);
}

}  // namespace quill
