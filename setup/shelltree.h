// A tree view of the shell's folder namespace, rooted at the Desktop.
//
// Folders only (hidden ones included); each node keeps its absolute item ID
// list, freed with the node. Children are read when a node is expanded and
// read again on every later expansion; while a file-system folder is shown
// expanded, a change notification on it reads its children again as soon as
// folders appear in it, vanish or are renamed (RefreshChanged). Node names
// cannot be edited.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "services/list.h"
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
    // The indent of the levels, 19 pixels at 96 DPI, for the tree's DPI.
    void SetDpi(int dpi);

    // Handles the tree's WM_NOTIFY; true when the notification was its own.
    bool OnNotify(const NMHDR& header, LRESULT& result);

    // Selects and brings into view the folder with this file-system path,
    // expanding its ancestors. A path that does not exist selects its
    // nearest existing ancestor.
    void SelectPath(const Text& path);
    // File-system path of the selected folder (a drive root ends in a
    // backslash); empty when nothing is selected or the folder is virtual.
    Text SelectedPath() const;
    // Reads again the children of every shown folder whose sub-folders
    // changed on disk, keeping what is expanded and selected below it.
    // The owner calls it from a timer while the tree is shown.
    void RefreshChanged();

private:
    struct FolderWatch {
        HTREEITEM item;
        HANDLE change;  // a change notification on the node's folder
    };
    void StartWatch(HTREEITEM item);
    void StopWatch(HTREEITEM item);
    void Refresh(HTREEITEM item);
    HTREEITEM FindShown(HTREEITEM parent, const Text& path) const;
    void ExpandedBelow(HTREEITEM parent, List<Text>& paths) const;
    HTREEITEM AddRoot();
    // Reads the node's children afresh and expands it.
    void Fill(HTREEITEM item);
    void ExpandFresh(HTREEITEM item);
    LPITEMIDLIST ItemIdList(HTREEITEM item) const;
    HTREEITEM FindStep(HTREEITEM parent, LPCITEMIDLIST target, const Text& targetPath) const;

    HWND tree_ = nullptr;
    IShellFolder* desktop_ = nullptr;
    bool filling_ = false;
    static constexpr int kMaxWatches = 32;  // expanded folders watched at once
    FolderWatch watches_[kMaxWatches] = {};
    int watchCount_ = 0;
};

}  // namespace quill
