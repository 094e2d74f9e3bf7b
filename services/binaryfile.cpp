// What the file layer composes from the backends' own operations.
#include "services/binaryfile.h"

#include <utility>

namespace quill {

int32_t ReadAt(BinaryFile& f, void* buffer, int32_t& count, int64_t position) {
    if (!Seek64(f, position)) {
        count = 0;
        return 0;
    }
    return ReadBlock(f, buffer, count);
}

const char* FilePlaceRefusal(FilePlace place) {
    switch (place) {
        case FilePlace::Free:
        case FilePlace::PlainFile: break;
        case FilePlace::Link: return "it is a link to another place";
        case FilePlace::HardLinked: return "it is a file with more than one name (a hard link)";
        case FilePlace::NotAFile: return "it is not a plain file";
    }
    return "";
}

void TransferBinaryFile(BinaryFile& to, BinaryFile& from) {
    if (&to == &from) return;
    CloseBinaryFile(to);
    to.state = from.state;
    to.path = std::move(from.path);
#ifdef _WIN32
    to.handle = from.handle;
    from.handle = nullptr;
#else
    to.fd = from.fd;
    from.fd = -1;
#endif
    from.state = FileState::Closed;
    from.path.clear();
}

}  // namespace quill
