// A tree view of the shell's folder namespace, rooted at the Desktop.
//
// Folders only (hidden ones included); each node keeps its absolute item ID
// list, freed with the node. Children are read when a node is expanded and
// read again on every later expansion, so the tree follows changes on disk.
// Node names cannot be edited.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "services/text.h"

namespace quill {

class ShellFolderTree {
public:
    ShellFolderTree() = default;
    ~ShellFolderTree();
    ShellFolderTree(const ShellFolderTree&) = delete;
    ShellFolderTree& operator=(const ShellFolderTree&) = delete;

    // Creates the tree view as a child control and fills its first level.
    bool Create(HWND parent, int id);
    HWND Handle() const { return tree_; }

    // Handles the tree's WM_NOTIFY; true when the notification was its own.
    bool OnNotify(const NMHDR& header, LRESULT& result);

    // Selects and brings into view the folder with this file-system path,
    // expanding its ancestors. A path that does not exist selects its
    // nearest existing ancestor.
    void SelectPath(const Text& path);
    // File-system path of the selected folder (a drive root ends in a
    // backslash); empty when nothing is selected or the folder is virtual.
    Text SelectedPath() const;

private:
    HTREEITEM AddRoot();
    // Reads the node's children afresh and expands it.
    void Fill(HTREEITEM item);
    void ExpandFresh(HTREEITEM item);
    LPITEMIDLIST ItemIdList(HTREEITEM item) const;
    HTREEITEM FindStep(HTREEITEM parent, LPCITEMIDLIST target, const Text& targetPath) const;

    HWND tree_ = nullptr;
    IShellFolder* desktop_ = nullptr;
    bool filling_ = false;
};

}  // namespace quill
