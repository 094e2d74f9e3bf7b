/*
 * Builds and maintains a tree view of shell folders, in which each node's lParam holds an absolute
 * item ID list that InsertNode hands over and the TVN_DELETEITEM handler frees. Expanding a node
 * goes through OnNotify to Fill, which deletes the old children and enumerates folders afresh
 * through the desktop IShellFolder. The filling_ flag stops nested expansion notifications and
 * RefreshChanged from reading children again in the middle of a fill. Expanded file-system nodes
 * get change notifications, up to kMaxWatches at a time. RefreshChanged polls them and calls
 * Refresh, which rebuilds the node and restores expansion and selection by path. SelectPath parses
 * a path into an item ID list and walks down to it with FindStep, expanding each step.
 */
#include "setup/shelltree.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string_view>

#include "services/system.h"
#include "services/win32util.h"
#include "setup/forms.h"

namespace quill {

namespace {

// An item ID list owned by the shell's allocator.
class IdList {
public:
    IdList() = default;
    // Takes ownership of `p`, which the destructor frees with ILFree.
    explicit IdList(LPITEMIDLIST p) : p_(p) {}
    ~IdList() { Reset(nullptr); }
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
    void Reset(LPITEMIDLIST p) {
        if (p_ != nullptr) ILFree(p_);
        p_ = p;
    }
    // Gives up ownership without freeing; InsertNode calls it only once the tree holds the
    // pointer.
    LPITEMIDLIST Release() {
        LPITEMIDLIST p = p_;
        p_ = nullptr;
        return p;
    }
    LPITEMIDLIST get() const { return p_; }

private:
    LPITEMIDLIST p_ = nullptr;
};

Text PathOf(LPCITEMIDLIST list) {
    char buffer[MAX_PATH + 1] = {};
    // Virtual items such as the Desktop namespace root have no file-system path, so this returns
    // empty text, which callers read as "not on disk".
    if (list == nullptr || !SHGetPathFromIDListA(list, buffer)) return Text();
    return Text(buffer);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    // Byte lengths must match before the locale comparison, so texts of different lengths never
    // count as equal.
    return a.size() == b.size() &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The path without one trailing backslash, as a view of it.
std::string_view Unslashed(std::string_view path) {
    // "C:\Data\" becomes "C:\Data" and "C:\" becomes "C:".
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

// True when the two paths name the same folder, ignoring letter case and a
// trailing backslash.
bool SameFolder(std::string_view a, std::string_view b) { return SameTextIgnoringCase(Unslashed(a), Unslashed(b)); }

// True when `path` is `folder` or lies below it.
bool IsSameOrInside(std::string_view folder, std::string_view path) {
    const std::string_view base = Unslashed(folder);
    // An empty base never matches. Folder "C:\" trims to "C:", so "C:\Data" is inside it because
    // path[2] is a backslash.
    if (base.empty() || path.size() < base.size()) return false;
    if (!SameTextIgnoringCase(base, path.substr(0, base.size()))) return false;
    // The character after the prefix must be a backslash: "C:\Data" does not contain
    // "C:\Database", but it does contain "C:\Data\x".
    return path.size() == base.size() || path[base.size()] == '\\';
}

// The shell's small icon of the absolute item ID list, with what `more` asks
// for; returns the system's image list.
HIMAGELIST ShellInfo(LPCITEMIDLIST list, UINT more, SHFILEINFOA& info) {
    // Cleared first so that a failed call leaves an empty name and icon index 0.
    info = {};
    return reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(reinterpret_cast<LPCSTR>(list), 0, &info, sizeof info,
                                                       SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | more));
}

// Adds a node under `parent` that owns `list` (an absolute item ID list)
// from then on; null, the list still the caller's, when the tree refuses.
HTREEITEM InsertNode(HWND tree, HTREEITEM parent, IdList& list, const char* name, bool children, int image,
                     int selectedImage) {
    TVINSERTSTRUCTA insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<char*>(name);
    insert.item.cChildren = children ? 1 : 0;
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    // The raw pointer is stored; the TVN_DELETEITEM handler frees it.
    insert.item.lParam = reinterpret_cast<LPARAM>(list.get());
    HTREEITEM item = TreeView_InsertItem(tree, &insert);
    // Ownership moves only on success, so after a refused insert the caller's IdList still frees
    // the list.
    if (item != nullptr) list.Release();
    return item;
}

// The parent folder's path, or empty when there is none.
Text ParentPath(std::string_view path) {
    const std::string_view trimmed = Unslashed(path);
    const size_t cut = trimmed.find_last_of('\\');
    if (cut == std::string_view::npos) return Text();
    Text parent(trimmed.substr(0, cut));
    // "C:\Data" gives "C:", which becomes "C:\"; "C:\" trims to "C:", which has no backslash and
    // so gives empty text, ending SelectPath's probe loop.
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';  // a drive root keeps its backslash
    return parent;
}

int CALLBACK CompareNodes(LPARAM a, LPARAM b, LPARAM desktop) {
    auto* folder = reinterpret_cast<IShellFolder*>(desktop);
    const HRESULT r = folder->CompareIDs(0, reinterpret_cast<LPCITEMIDLIST>(a), reinterpret_cast<LPCITEMIDLIST>(b));
    // CompareIDs reports its order in the low word of the HRESULT, read as a signed short; a
    // failed comparison counts as equal.
    return FAILED(r) ? 0 : static_cast<short>(HRESULT_CODE(r));
}

}  // namespace

ShellFolderTree::~ShellFolderTree() {
    if (tree_ != nullptr) {
        // Free the nodes' item ID lists while this object still exists.
        TreeView_DeleteAllItems(tree_);
    }
    // Deleting the items above already closes the watches of the deleted nodes through StopWatch;
    // whatever is left is closed here.
    for (int i = 0; i < watchCount_; ++i) FindCloseChangeNotification(watches_[i].change);
    if (desktop_ != nullptr) desktop_->Release();
}

bool ShellFolderTree::Create(HWND parent, int id) {
    // Without the desktop folder the control is still created but stays empty.
    if (FAILED(SHGetDesktopFolder(&desktop_))) desktop_ = nullptr;
    tree_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                TVS_SHOWSELALWAYS,
                            0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            forms::Instance(), nullptr);
    if (tree_ == nullptr) return false;
    SendMessageA(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(forms::NormalFont()), FALSE);
    TreeView_SetIndent(tree_, 19);
    if (desktop_ == nullptr) return true;
    AddRoot();
    return true;
}

void ShellFolderTree::SetDpi(int dpi) {
    if (tree_ != nullptr) TreeView_SetIndent(tree_, ScaleForDpi(19, dpi));
}

HTREEITEM ShellFolderTree::AddRoot() {
    LPITEMIDLIST rootList = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &rootList)) || rootList == nullptr) return nullptr;
    IdList root(rootList);
    SHFILEINFOA info;
    // The system's shared image list: the tree uses it, nobody destroys it.
    if (HIMAGELIST images = ShellInfo(root.get(), SHGFI_DISPLAYNAME, info))
        TreeView_SetImageList(tree_, images, TVSIL_NORMAL);
    // Falls back to a fixed name when the shell returns no display name.
    const char* name = info.szDisplayName[0] != '\0' ? info.szDisplayName : regvalue::kDesktop;
    HTREEITEM item = InsertNode(tree_, TVI_ROOT, root, name, true, info.iIcon, info.iIcon);
    if (item == nullptr) return nullptr;
    // The root is expanded straight away so the first level is visible.
    ExpandFresh(item);
    TreeView_SelectItem(tree_, item);
    return item;
}

LPITEMIDLIST ShellFolderTree::ItemIdList(HTREEITEM item) const {
    TVITEMA it = {};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    // A null item or a failed query gives null, which Fill treats as the desktop.
    if (item == nullptr || !TreeView_GetItem(tree_, &it)) return nullptr;
    return reinterpret_cast<LPITEMIDLIST>(it.lParam);
}

void ShellFolderTree::Fill(HTREEITEM item) {
    // The caller's flag is saved and restored so nested calls leave an outer fill still marked.
    const bool wasFilling = filling_;
    filling_ = true;
    HCURSOR oldCursor = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));

    // Re-reads the first child each time, because deleting a child invalidates its handle; each
    // deletion frees that child's list and watch.
    for (HTREEITEM child = TreeView_GetChild(tree_, item); child != nullptr; child = TreeView_GetChild(tree_, item))
        TreeView_DeleteItem(tree_, child);

    LPITEMIDLIST parentList = ItemIdList(item);
    ComRef<IShellFolder> folder;
    // An empty list (cb 0) is the desktop itself, so no binding is needed.
    if (parentList == nullptr || parentList->mkid.cb == 0)
        folder.Share(desktop_);
    else if (FAILED(desktop_->BindToObject(parentList, nullptr, IID_IShellFolder, folder.OutVoid())))
        folder.Reset();

    int added = 0;
    ComRef<IEnumIDList> list;
    // EnumObjects can return S_FALSE when there is nothing to list, so only S_OK proceeds.
    if (folder.get() != nullptr &&
        folder->EnumObjects(tree_, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, list.Out()) == S_OK &&
        list.get() != nullptr) {
        LPITEMIDLIST next = nullptr;
        ULONG fetched = 0;
        while (list->Next(1, &next, &fetched) == S_OK && next != nullptr) {
            IdList child(next);
            next = nullptr;
            // Folders only: a file that the shell can browse (an archive) is
            // a stream, not a folder to install into.
            SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_STREAM;
            LPCITEMIDLIST one = child.get();
            if (FAILED(folder->GetAttributesOf(1, &one, &attributes))) continue;
            if ((attributes & SFGAO_FOLDER) == 0 || (attributes & SFGAO_STREAM) != 0) continue;
            // The child list is relative to the folder; the node needs the absolute list for later
            // binding, comparison and path lookup.
            IdList absolute(ILCombine(parentList, child.get()));
            if (absolute.get() == nullptr) continue;

            SHFILEINFOA info;
            ShellInfo(absolute.get(), SHGFI_OPENICON, info);
            const int open = info.iIcon;
            ShellInfo(absolute.get(), SHGFI_DISPLAYNAME, info);
            if (InsertNode(tree_, item, absolute, info.szDisplayName, (attributes & SFGAO_HASSUBFOLDER) != 0, info.iIcon,
                           open != 0 ? open : info.iIcon) != nullptr)
                ++added;
        }
    }

    if (added > 0) {
        TVSORTCB sort = {};
        sort.hParent = item;
        sort.lpfnCompare = CompareNodes;
        // CompareNodes compares the absolute lists through the desktop folder passed here.
        sort.lParam = reinterpret_cast<LPARAM>(desktop_);
        TreeView_SortChildrenCB(tree_, &sort, FALSE);
    }
    // A folder without sub-folders loses its expand button.
    TVITEMA it = {};
    it.mask = TVIF_CHILDREN | TVIF_HANDLE;
    it.hItem = item;
    // Set from what was actually added, so a folder whose children all failed also loses its
    // button.
    it.cChildren = added > 0 ? 1 : 0;
    TreeView_SetItem(tree_, &it);

    SetCursor(oldCursor);
    filling_ = wasFilling;
}

void ShellFolderTree::ExpandFresh(HTREEITEM item) {
    const bool wasFilling = filling_;
    Fill(item);
    // TreeView_Expand sends TVN_ITEMEXPANDING, whose handler would otherwise call Fill a second
    // time.
    filling_ = true;  // the expansion below must not read the children again
    TreeView_Expand(tree_, item, TVE_EXPAND);
    filling_ = wasFilling;
    // StartWatch ignores an item it already watches, so this is harmless if the expansion's own
    // notification already started the watch.
    StartWatch(item);
}

void ShellFolderTree::StartWatch(HTREEITEM item) {
    for (int i = 0; i < watchCount_; ++i)
        if (watches_[i].item == item) return;
    // Once 32 folders are watched, further expanded folders simply go unwatched.
    if (watchCount_ == kMaxWatches) return;
    const Text path = PathOf(ItemIdList(item));
    if (path.empty()) return;  // a virtual folder: nothing on disk to watch
    // Not recursive, and only folder creation, deletion or renaming signals the handle.
    HANDLE change = FindFirstChangeNotificationA(path.c_str(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
    if (change != INVALID_HANDLE_VALUE) watches_[watchCount_++] = {item, change};
}

void ShellFolderTree::StopWatch(HTREEITEM item) {
    for (int i = 0; i < watchCount_; ++i) {
        if (watches_[i].item != item) continue;
        FindCloseChangeNotification(watches_[i].change);
        // The last entry moves into the freed slot, so the order of watches is not kept.
        watches_[i] = watches_[--watchCount_];
        return;
    }
}

void ShellFolderTree::RefreshChanged() {
    // A refresh in the middle of a fill would delete nodes the fill is still using.
    if (filling_) return;
    HTREEITEM changed[kMaxWatches];
    int count = 0;
    for (int i = 0; i < watchCount_; ++i) {
        if (WaitForSingleObject(watches_[i].change, 0) != WAIT_OBJECT_0) continue;
        // Re-armed before the refresh, so changes made during the refresh signal on the next poll.
        FindNextChangeNotification(watches_[i].change);
        changed[count++] = watches_[i].item;
    }
    // A refresh deletes nodes below it, with their watches: look each one
    // up again before using it.
    for (int c = 0; c < count; ++c) {
        bool stillShown = false;
        // Refreshing an earlier node may already have deleted this one, so it is used only while
        // its watch still exists.
        for (int i = 0; i < watchCount_; ++i) stillShown = stillShown || watches_[i].item == changed[c];
        if (stillShown) Refresh(changed[c]);
    }
}

HTREEITEM ShellFolderTree::FindShown(HTREEITEM parent, const Text& path) const {
    for (HTREEITEM child = TreeView_GetChild(tree_, parent); child != nullptr;
         child = TreeView_GetNextSibling(tree_, child)) {
        const Text childPath = PathOf(ItemIdList(child));
        // Descends only into the child that contains the path, returning null if that branch has
        // no node for it yet.
        if (childPath.empty() || !IsSameOrInside(childPath, path)) continue;
        if (SameFolder(childPath, path)) return child;
        return FindShown(child, path);
    }
    return nullptr;
}

// Paths of the expanded nodes below `parent`, parents before children.
void ShellFolderTree::ExpandedBelow(HTREEITEM parent, List<Text>& paths) const {
    for (HTREEITEM child = TreeView_GetChild(tree_, parent); child != nullptr;
         child = TreeView_GetNextSibling(tree_, child)) {
        // Collapsed children are skipped along with everything below them.
        if ((TreeView_GetItemState(tree_, child, TVIS_EXPANDED) & TVIS_EXPANDED) == 0) continue;
        paths.push_back(PathOf(ItemIdList(child)));
        ExpandedBelow(child, paths);
    }
}

void ShellFolderTree::Refresh(HTREEITEM item) {
    // What is expanded and selected below the node, by path.
    List<Text> expanded;
    ExpandedBelow(item, expanded);
    const Text selected = SelectedPath();
    const Text folder = PathOf(ItemIdList(item));
    // The refreshed node itself stays selected by itself, so only a selection strictly below it
    // needs restoring.
    const bool selectedBelow =
        !selected.empty() && !folder.empty() && IsSameOrInside(folder, selected) && !SameFolder(folder, selected);

    ExpandFresh(item);
    for (const Text& path : expanded) {  // parents come before their children
        if (path.empty()) continue;
        // Parents are expanded first, so their children exist when deeper paths are looked up.
        if (HTREEITEM again = FindShown(item, path)) ExpandFresh(again);
    }
    if (selectedBelow) {
        HTREEITEM again = FindShown(item, selected);
        // Falls back to the refreshed node when the selected folder has vanished.
        TreeView_SelectItem(tree_, again != nullptr ? again : item);
    }
}

bool ShellFolderTree::OnNotify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != tree_) return false;
    // The fields read here (action, item handles, lParam) are laid out the same in the ANSI and
    // wide structures.
    const auto& nm = reinterpret_cast<const NMTREEVIEWA&>(header);
    switch (header.code) {
        case TVN_ITEMEXPANDINGA:
        case TVN_ITEMEXPANDINGW:
            // Only a pure expand reads children; collapse and toggle do not, nor does an expand
            // while filling.
            if (!filling_ && (nm.action & (TVE_COLLAPSE | TVE_EXPAND)) == TVE_EXPAND) Fill(nm.itemNew.hItem);
            // FALSE lets the expansion go ahead.
            result = FALSE;
            return true;
        case TVN_ITEMEXPANDEDA:
        case TVN_ITEMEXPANDEDW:
            if ((nm.action & (TVE_COLLAPSE | TVE_EXPAND)) == TVE_EXPAND)
                StartWatch(nm.itemNew.hItem);
            else
                StopWatch(nm.itemNew.hItem);
            result = 0;
            return true;
        case TVN_DELETEITEMA:
        case TVN_DELETEITEMW:
            StopWatch(nm.itemOld.hItem);
            // The one place where a node's item ID list, stored by InsertNode, is freed.
            if (nm.itemOld.lParam != 0) ILFree(reinterpret_cast<LPITEMIDLIST>(nm.itemOld.lParam));
            result = 0;
            return true;
        default:
            return false;
    }
}

HTREEITEM ShellFolderTree::FindStep(HTREEITEM parent, LPCITEMIDLIST target, const Text& targetPath) const {
    // By item ID lists first: this also walks through virtual folders.
    for (HTREEITEM child = TreeView_GetChild(tree_, parent); child != nullptr;
         child = TreeView_GetNextSibling(tree_, child)) {
        LPITEMIDLIST list = ItemIdList(child);
        // With FALSE, ILIsParent accepts any ancestor, not just the direct parent, so this finds
        // the child on the way to the target.
        if (list != nullptr && (ILIsEqual(list, target) || ILIsParent(list, target, FALSE))) return child;
    }
    // Then by path text, which forgives differences in letter case.
    if (targetPath.empty()) return nullptr;
    for (HTREEITEM child = TreeView_GetChild(tree_, parent); child != nullptr;
         child = TreeView_GetNextSibling(tree_, child)) {
        const Text path = PathOf(ItemIdList(child));
        // Used when the lists differ even though the paths match, for example in letter case.
        if (!path.empty() && IsSameOrInside(path, targetPath)) return child;
    }
    return nullptr;
}

void ShellFolderTree::SelectPath(const Text& path) {
    if (tree_ == nullptr || desktop_ == nullptr) return;
    HTREEITEM item = TreeView_GetRoot(tree_);
    if (item == nullptr) return;

    // The folder itself, or its nearest ancestor that exists.
    IdList target;
    for (Text probe = path; !probe.empty(); probe = ParentPath(probe)) {
        WideText wide = WideFromAnsi(probe);
        LPITEMIDLIST parsed = nullptr;
        ULONG eaten = 0;
        // Parsing fails for a path that does not exist, so the loop moves up to its parent.
        if (!wide.empty() &&
            SUCCEEDED(desktop_->ParseDisplayName(tree_, nullptr, wide.data(), &eaten, &parsed, nullptr)) &&
            parsed != nullptr) {
            target.Reset(parsed);
            break;
        }
    }

    ExpandFresh(item);
    if (target.get() != nullptr) {
        const Text targetPath = PathOf(target.get());
        // At most 64 steps down bounds the walk if matching keeps finding children without ever
        // reaching the target.
        for (int depth = 0; depth < 64; ++depth) {
            HTREEITEM next = FindStep(item, target.get(), targetPath);
            if (next == nullptr) break;
            item = next;
            LPITEMIDLIST list = ItemIdList(item);
            if (ILIsEqual(list, target.get())) break;
            if (!targetPath.empty() && SameFolder(PathOf(list), targetPath)) break;
            // Loads the next level before the next step searches it.
            ExpandFresh(item);
        }
    }
    // Selects the deepest node reached, or the root when nothing parsed.
    TreeView_SelectItem(tree_, item);
    TreeView_EnsureVisible(tree_, item);
}

Text ShellFolderTree::SelectedPath() const {
    if (tree_ == nullptr) return Text();
    HTREEITEM selected = TreeView_GetSelection(tree_);
    if (selected == nullptr) return Text();
    return PathOf(ItemIdList(selected));
}

}  // namespace quill
