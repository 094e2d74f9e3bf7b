#include "services/folders.h"

#include <utility>

#include "services/pathtext.h"

namespace quill {

bool CreateFolderPath(const Text& path) {
    List<Text> created;
    return CreateFolderPath(path, created);
}

bool CreateFolderPath(const Text& path, List<Text>& created, NewFolderAccess access) {
    // Each folder's parent is the text before its last backslash. Walk up
    // while the parent is not yet a folder, then create from the top down;
    // only the outcome for `path` itself is reported. This is the recursive
    // "make sure the parent exists, then the folder" done in a loop, so a
    // path with very many backslashes cannot exhaust the stack.
    List<Text> chain;
    chain.push_back(Text(path));
    for (;;) {
        const int k = LastPos("\\", chain.back());
        if (k <= 0) break;
        Text parent = LeftChars(chain.back(), k - 1);
        if (FolderExists(parent)) break;
        chain.push_back(std::move(parent));
    }
    bool exists = false;
    for (size_t i = chain.size(); i-- > 0;) {
        exists = FolderExists(chain[i]);
        if (!exists && MakeFolder(chain[i], access)) {
            exists = true;
            created.push_back(std::move(chain[i]));  // the chain is done with it
            access = NewFolderAccess::Inherited;
        } else if (!exists) {
            exists = FolderExists(chain[i]);  // made by someone else in the meantime
        }
    }
    return exists;
}

}  // namespace quill
