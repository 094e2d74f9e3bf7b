// quilldrive: works the Quillset wizard and its folder chooser from outside,
// the way a person would, for the end-to-end tests. It runs in the same Wine
// prefix as the wizard and reaches its windows through plain Win32 calls.
//
//   quilldrive COMMAND [ARGS...] [:: COMMAND [ARGS...]]...
//
// Controls are named as in setup/controlids.h ("next", "installpath", ...);
// "wizard" and "chooser" name the two windows themselves. Commands run in
// order; the first one that fails ends the run with exit code 1 and a line
// on stderr. Timeouts are in seconds.
//
//   wait-window CLASS [T]      a visible top-level window of that class
//   wait-gone CLASS [T]        no window of that class is shown
//   page                       the visible wizard page ("none" if none)
//   wait-page PAGE [T]         until that page is the visible one
//   text NAME                  the control's text (WM_GETTEXT)
//   settext NAME TEXT          replaces the control's text
//   type NAME TEXT             types TEXT into the control, one posted
//                              WM_CHAR a character, and waits until its
//                              text has grown by that many characters
//   length NAME                the length of the control's text
//                              (WM_GETTEXTLENGTH)
//   masked NAME                "masked" when an edit box shows a mask
//                              character instead of its text, else "plain"
//   state NAME...              per control, one line: visible|hidden
//                              enabled|disabled checked|unchecked
//   click NAME                 posts BM_CLICK; refused unless a person could
//                              click it (visible, enabled, window enabled)
//   progress                   the position of the installing page's bar
//   wait-progress MIN [T]      until the bar stands at MIN or beyond
//   wait-box TITLE [T]         a visible message box with that title; prints
//                              its text
//   box-click TITLE ID [T]     presses button ID of that box once it is
//                              visible, then waits until the box is gone
//   boxes                      every visible message box: "title: text"
//   close-boxes                closes every visible message box (WM_CLOSE),
//                              printing each as "boxes" does
//   tree                       the chooser's expanded tree, "*" = selection
//   tree-select A|B|C          from the root item A, expands and selects the
//                              child path by item texts
//   wait-no-process EXE [T]    no process of that file name runs any more
//   volatile-key PATH          creates HKLM\PATH as a volatile key, below
//                              which no lasting key can be made
//   screenshot FILE.bmp [T]    the whole screen as a 24-bit BMP file (for
//                              machines without a screenshot tool), once
//                              two captures a moment apart agree (at most
//                              T s, then as it is)
//   hold-desktop               opens a hidden window, prints "ready" and
//                              serves it until ended (wineserver -k): keeps
//                              Wine's desktop process up between programs.
//                              Fails when the desktop has no display driver
//                              (yet): Wine gives up on a desktop process that
//                              takes over 10 s to start, as under emulation.
//   hold-file PATH             opens the file for reading, letting no one
//                              else write or delete it, prints "ready" and
//                              keeps it open until ended: a file in use
//   focus                      the control of the wizard (or chooser) that
//                              has the keyboard focus ("none" if none)
//   key tab|enter|escape       the key pressed and released, as the keyboard
//                              delivers it, to the control with the focus
//   fit [chooser]              every visible control of the shown wizard
//                              page, its buttons (or the chooser's
//                              controls) lies inside its parent, and every
//                              caption fits its control, measured in the
//                              dialogs' font at the window's DPI; prints
//                              "fit: N controls at D DPI" or the misfits
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "setup/controlids.h"
#include "setup/dialogfont.h"

namespace {

using Args = std::vector<std::string>;

constexpr char kWizardClass[] = "QuillsetWizard";
constexpr char kChooserClass[] = "QuillsetFolderChooser";
constexpr char kBoxClass[] = "#32770";

struct Named {
    const char* name;
    int id;
};

#define QUILL_MAIN(n) {#n, quill::mainformid::n}
#define QUILL_DIR(n, text) {text, quill::dirid::n}
constexpr Named kControls[] = {
    QUILL_MAIN(back), QUILL_MAIN(next), QUILL_MAIN(finish), QUILL_MAIN(cancel),
    QUILL_MAIN(welcomepage), QUILL_MAIN(licensepage), QUILL_MAIN(destinationpage),
    QUILL_MAIN(installingpage), QUILL_MAIN(finishpage), QUILL_MAIN(uninstallfinishpage),
    QUILL_MAIN(welcometitle), QUILL_MAIN(welcomelabel), QUILL_MAIN(closeall), QUILL_MAIN(clicknext1),
    QUILL_MAIN(licensetitle), QUILL_MAIN(licenselabel), QUILL_MAIN(license), QUILL_MAIN(agree),
    QUILL_MAIN(passwordpage), QUILL_MAIN(passwordtitle), QUILL_MAIN(passwordlabel), QUILL_MAIN(password),
    QUILL_MAIN(destinationtitle), QUILL_MAIN(installpathlabel), QUILL_MAIN(installpath),
    QUILL_MAIN(change), QUILL_MAIN(clicknext2),
    QUILL_MAIN(installingtitle), QUILL_MAIN(installinglabel), QUILL_MAIN(installprogress),
    QUILL_MAIN(finishtitle), QUILL_MAIN(finishlabel), QUILL_MAIN(launch), QUILL_MAIN(readme),
    QUILL_MAIN(clickfinish),
    QUILL_MAIN(uninstallfinishtitle), QUILL_MAIN(uninstallfinishlabel), QUILL_MAIN(clickfinish2),
    QUILL_DIR(directory, "directory"), QUILL_DIR(OK, "dir-ok"), QUILL_DIR(cancel, "dir-cancel"),
};
#undef QUILL_MAIN
#undef QUILL_DIR

constexpr const char* kPages[] = {"welcomepage",    "licensepage", "passwordpage",       "destinationpage",
                                  "installingpage", "finishpage",  "uninstallfinishpage"};

bool Fail(const std::string& why) {
    std::fprintf(stderr, "quilldrive: %s\n", why.c_str());
    return false;
}

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string ClassOf(HWND w) {
    char name[256] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
}

// WM_GETTEXT is carried across processes by the system; GetWindowText is not
// for another process's edit controls.
int TextLength(HWND w) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return -1;
    return static_cast<int>(length);
}

std::string TextOf(HWND w) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::string text(length + 1, '\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutA(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                        &got);
    text.resize(std::strlen(text.c_str()));
    return text;
}

double Seconds(const Args& a, size_t i, double fallback) {
    return a.size() > i ? std::atof(a[i].c_str()) : fallback;
}

// Polls `ready` every 50 ms until it holds or `seconds` have passed.
template <class F>
bool WaitFor(double seconds, F ready) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (ready()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
}

// The enumeration callbacks are named functions with the system's calling
// convention: a lambda does not convert to one in the 32-bit build.
struct WindowSearch {
    std::string cls;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND w, LPARAM p) {
    auto& s = *reinterpret_cast<WindowSearch*>(p);
    if (ClassOf(w) == s.cls && (!s.visibleOnly || IsWindowVisible(w))) s.found.push_back(w);
    return TRUE;
}

std::vector<HWND> TopWindows(const std::string& cls, bool visibleOnly) {
    WindowSearch search{cls, visibleOnly, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window of that class a person would see: the visible one, else any.
HWND TopWindow(const std::string& cls) {
    std::vector<HWND> visible = TopWindows(cls, true);
    if (!visible.empty()) return visible.front();
    std::vector<HWND> any = TopWindows(cls, false);
    return any.empty() ? nullptr : any.front();
}

struct IdSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindById(HWND w, LPARAM p) {
    auto& s = *reinterpret_cast<IdSearch*>(p);
    if (GetDlgCtrlID(w) == s.id) {
        s.found = w;
        return FALSE;
    }
    return TRUE;
}

HWND ChildById(HWND parent, int id) {
    IdSearch search{id, nullptr};
    EnumChildWindows(parent, FindById, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Control(const std::string& name) {
    if (name == "wizard") return TopWindow(kWizardClass);
    if (name == "chooser") return TopWindow(kChooserClass);
    for (const Named& n : kControls) {
        if (name != n.name) continue;
        HWND top = TopWindow(n.id >= quill::dirid::Panel1 ? kChooserClass : kWizardClass);
        return top == nullptr ? nullptr : ChildById(top, n.id);
    }
    return nullptr;
}

bool KnownName(const std::string& name) {
    if (name == "wizard" || name == "chooser") return true;
    for (const Named& n : kControls)
        if (name == n.name) return true;
    return false;
}

bool NeedControl(const std::string& name, HWND& out) {
    if (!KnownName(name)) return Fail("unknown control name '" + name + "'");
    out = Control(name);
    if (out == nullptr) return Fail("control '" + name + "' not found");
    return true;
}

std::string VisiblePage() {
    for (const char* page : kPages) {
        HWND w = Control(page);
        if (w != nullptr && IsWindowVisible(w)) return page;
    }
    return "none";
}

HWND VisibleBox(const std::string& title) {
    for (HWND w : TopWindows(kBoxClass, true))
        if (TextOf(w) == title) return w;
    return nullptr;
}

// The message of a message box: its static control with text.
BOOL CALLBACK FindStaticText(HWND w, LPARAM p) {
    auto& out = *reinterpret_cast<std::string*>(p);
    if (_stricmp(ClassOf(w).c_str(), "Static") != 0) return TRUE;
    std::string text = TextOf(w);
    if (text.empty()) return TRUE;
    out = text;
    return FALSE;
}

std::string BoxText(HWND box) {
    std::string found;
    EnumChildWindows(box, FindStaticText, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool ProcessRuns(const std::string& exe) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        found = _stricmp(entry.szExeFile, exe.c_str()) == 0;
    CloseHandle(snapshot);
    return found;
}

// ----------------------------------------------------------- the folder tree

// The chooser's tree lives in the wizard's process; item texts are read
// through a buffer placed in that process.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_ != nullptr)
            address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_ != nullptr) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool ok() const { return address_ != nullptr; }
    char* at(size_t offset) const { return static_cast<char*>(address_) + offset; }
    bool Write(size_t offset, const void* data, size_t n) const {
        return offset + n <= size_ && WriteProcessMemory(process_, at(offset), data, n, nullptr);
    }
    bool Read(size_t offset, void* data, size_t n) const {
        return offset + n <= size_ && ReadProcessMemory(process_, at(offset), data, n, nullptr);
    }

private:
    size_t size_;
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class Tree {
public:
    explicit Tree(HWND tree) : tree_(tree), buffer_(tree, 4096) {}
    bool ok() const { return tree_ != nullptr && buffer_.ok(); }

    std::string ItemText(HTREEITEM item) const {
        constexpr size_t kTextAt = 512;
        TVITEMA it = {};
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = buffer_.at(kTextAt);
        it.cchTextMax = 1024;
        const char zero = 0;
        if (!buffer_.Write(0, &it, sizeof it) || !buffer_.Write(kTextAt, &zero, 1)) return {};
        SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(buffer_.at(0)));
        char text[1025] = {};
        buffer_.Read(kTextAt, text, 1024);
        return text;
    }
    HTREEITEM Next(HTREEITEM item, UINT how) const {
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    UINT State(HTREEITEM item) const {
        return static_cast<UINT>(SendMessageA(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), 0xFFFF));
    }
    void Expand(HTREEITEM item) const {
        SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    }
    void Select(HTREEITEM item) const {
        SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    }
    // The child of `parent` (the root level when null) with that text, in
    // any letter case and without surrounding blanks (a drive without a
    // label shows as " (C:)").
    HTREEITEM Find(HTREEITEM parent, const std::string& text) const {
        HTREEITEM item = parent == nullptr ? Next(nullptr, TVGN_ROOT) : Next(parent, TVGN_CHILD);
        for (; item != nullptr; item = Next(item, TVGN_NEXT))
            if (_stricmp(Trimmed(ItemText(item)).c_str(), Trimmed(text).c_str()) == 0) return item;
        return nullptr;
    }
    void Dump(HTREEITEM first, int depth) const {
        for (HTREEITEM item = first; item != nullptr; item = Next(item, TVGN_NEXT)) {
            const UINT state = State(item);
            Print(std::string(static_cast<size_t>(depth) * 2, ' ') + ((state & TVIS_SELECTED) ? "* " : "  ") +
                  ItemText(item));
            if (state & TVIS_EXPANDED) Dump(Next(item, TVGN_CHILD), depth + 1);
        }
    }

private:
    HWND tree_;
    RemoteBuffer buffer_;
};

bool NeedTree(HWND& out) {
    if (!NeedControl("directory", out)) return false;
    if (!IsWindowVisible(out)) return Fail("the folder chooser is not shown");
    return true;
}

// ------------------------------------------------------------------ screenshot

// The whole screen as the bits of a 24-bit bottom-up DIB; empty when it
// cannot be read.
std::vector<unsigned char> CaptureScreen(BITMAPINFO& info) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<unsigned char> pixels;
    if (width <= 0 || height <= 0) return pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~DWORD{3};
    info.bmiHeader.biSizeImage = stride * static_cast<DWORD>(height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        const bool ok = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != 0;
        SelectObject(memory, old);
        GdiFlush();
        if (ok) pixels.assign(static_cast<unsigned char*>(bits), static_cast<unsigned char*>(bits) + info.bmiHeader.biSizeImage);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The screen as a 24-bit bottom-up BMP file, once it has settled: taken
// again until two captures a moment apart agree (a page that has just been
// shown may still be drawing), for at most `seconds`; after that the last
// capture is saved as it is (a moving progress bar never settles).
bool SaveScreen(const std::string& path, double seconds) {
    BITMAPINFO info;
    std::vector<unsigned char> shot = CaptureScreen(info);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    while (!shot.empty() && GetTickCount64() < end) {
        Sleep(200);
        std::vector<unsigned char> again = CaptureScreen(info);
        const bool settled = again == shot;
        shot = std::move(again);
        if (settled) break;
    }
    if (shot.empty()) return Fail("cannot read the screen");
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(shot.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr && std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
              std::fwrite(shot.data(), 1, shot.size(), out) == shot.size();
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    return ok ? true : Fail("cannot save the screen to " + path);
}

// ------------------------------------------------------------------ keyboard

// The window with the keyboard focus in the thread of the wizard (or of the
// chooser, when it is shown).
HWND FocusWindow() {
    HWND top = TopWindow(TopWindows(kChooserClass, true).empty() ? kWizardClass : kChooserClass);
    if (top == nullptr) return nullptr;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

std::string NameOf(HWND w) {
    if (w == nullptr) return "none";
    const int id = GetDlgCtrlID(w);
    HWND top = GetAncestor(w, GA_ROOT);
    const bool chooser = top != nullptr && ClassOf(top) == kChooserClass;
    for (const Named& n : kControls)
        if (n.id == id && (n.id >= quill::dirid::Panel1) == chooser) return n.name;
    return "id " + std::to_string(id);
}

bool PressKey(const std::string& key) {
    UINT vk = 0;
    if (key == "tab") vk = VK_TAB;
    else if (key == "enter") vk = VK_RETURN;
    else if (key == "escape") vk = VK_ESCAPE;
    else return Fail("unknown key '" + key + "'");
    HWND focus = FocusWindow();
    if (focus == nullptr) return Fail("no control has the focus");
    const UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    PostMessageA(focus, WM_KEYDOWN, vk, 1 | (scan << 16));
    if (vk != VK_TAB) PostMessageA(focus, WM_CHAR, vk, 1 | (scan << 16));
    PostMessageA(focus, WM_KEYUP, vk, 1 | (scan << 16) | (3u << 30));
    // Let the wizard's thread take the keys.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(focus, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    Sleep(200);
    return true;
}

// ------------------------------------------------------------------ fit

int WindowDpiOf(HWND w) {
    using Fn = UINT(WINAPI*)(HWND);
    HMODULE user = GetModuleHandleA("user32.dll");
    auto get = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(user, "GetDpiForWindow")));
    if (get != nullptr)
        if (const UINT dpi = get(w); dpi > 0) return static_cast<int>(dpi);
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

// Checks one control against its parent's client area and its caption
// against its size; adds a line to `misfits` for each fault.
void CheckFit(HWND w, const std::string& name, int dpi, std::vector<std::string>& misfits) {
    RECT box;
    GetWindowRect(w, &box);
    HWND parent = GetParent(w);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
    RECT area;
    GetClientRect(parent, &area);
    auto describe = [](const RECT& r) {
        return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
               "x" + std::to_string(r.bottom - r.top) + ")";
    };
    if (box.left < 0 || box.top < 0 || box.right > area.right || box.bottom > area.bottom)
        misfits.push_back(name + " " + describe(box) + " leaves its parent " + describe(area));

    const std::string cls = ClassOf(w);
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    const std::string text = TextOf(w);
    if (text.empty() || (cls != "Static" && cls != "STATIC" && cls != "Button" && cls != "BUTTON")) return;
    const bool bold = name.size() > 5 && name.compare(name.size() - 5, 5, "title") == 0;
    HFONT font = quill::forms::CreateDialogFont(dpi, bold);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const int width = box.right - box.left, height = box.bottom - box.top;
    const bool isButton = cls == "Button" || cls == "BUTTON";
    const bool wraps = !isButton && (style & SS_TYPEMASK) == SS_LEFT;
    RECT r = {0, 0, wraps ? width : 0, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_EXPANDTABS | (wraps ? DT_WORDBREAK : DT_SINGLELINE) | (isButton ? 0 : DT_NOPREFIX));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    int needWidth = r.right, needHeight = r.bottom;
    if (isButton && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) needWidth += quill::ScaleForDpi(13 + 6, dpi);
    else if (isButton) needWidth += quill::ScaleForDpi(4, dpi);
    if (needWidth > width || needHeight > height)
        misfits.push_back(name + " \"" + text + "\" needs " + std::to_string(needWidth) + "x" +
                          std::to_string(needHeight) + ", has " + std::to_string(width) + "x" + std::to_string(height));
}

bool Fit(bool chooser) {
    HWND top = TopWindow(chooser ? kChooserClass : kWizardClass);
    if (top == nullptr || !IsWindowVisible(top)) return Fail(std::string("no ") + (chooser ? "chooser" : "wizard"));
    const int dpi = WindowDpiOf(top);
    std::vector<std::string> misfits;
    int checked = 0;
    HWND page = chooser ? nullptr : Control(VisiblePage());
    for (const Named& n : kControls) {
        if ((n.id >= quill::dirid::Panel1) != chooser) continue;
        HWND w = ChildById(top, n.id);
        if (w == nullptr || !IsWindowVisible(w)) continue;
        if (!chooser && GetParent(w) != page && std::string(n.name) != "back" && std::string(n.name) != "next" &&
            std::string(n.name) != "finish" && std::string(n.name) != "cancel" && w != page)
            continue;
        CheckFit(w, n.name, dpi, misfits);
        ++checked;
    }
    for (const std::string& m : misfits) Print("misfit: " + m);
    if (!misfits.empty()) return Fail(std::to_string(misfits.size()) + " control(s) do not fit");
    Print("fit: " + std::to_string(checked) + " controls at " + std::to_string(dpi) + " DPI");
    return true;
}

// ------------------------------------------------------------------ commands

bool Run(const Args& a) {
    const std::string& cmd = a[0];
    auto need = [&](size_t n) {
        if (a.size() >= n + 1) return true;
        return Fail(cmd + ": needs " + std::to_string(n) + " argument(s)");
    };

    if (cmd == "wait-window") {
        if (!need(1)) return false;
        if (WaitFor(Seconds(a, 2, 20), [&] { return !TopWindows(a[1], true).empty(); })) return true;
        return Fail("no visible window of class " + a[1]);
    }
    if (cmd == "wait-gone") {
        if (!need(1)) return false;
        if (WaitFor(Seconds(a, 2, 20), [&] { return TopWindows(a[1], true).empty(); })) return true;
        return Fail("a window of class " + a[1] + " is still shown");
    }
    if (cmd == "page") {
        Print(VisiblePage());
        return true;
    }
    if (cmd == "wait-page") {
        if (!need(1)) return false;
        if (WaitFor(Seconds(a, 2, 20), [&] { return VisiblePage() == a[1]; })) return true;
        return Fail("page " + a[1] + " not shown; visible: " + VisiblePage());
    }
    if (cmd == "text") {
        HWND w;
        if (!need(1) || !NeedControl(a[1], w)) return false;
        Print(TextOf(w));
        return true;
    }
    if (cmd == "settext") {
        HWND w;
        if (!need(2) || !NeedControl(a[1], w)) return false;
        SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()));
        return true;
    }
    if (cmd == "type") {
        HWND w;
        if (!need(2) || !NeedControl(a[1], w)) return false;
        const int before = TextLength(w);
        for (unsigned char c : a[2]) PostMessageW(w, WM_CHAR, c, 1);
        const int want = before + static_cast<int>(a[2].size());
        if (WaitFor(10, [&] { return TextLength(w) >= want; })) return true;
        return Fail("typing into '" + a[1] + "': its text did not grow to " + std::to_string(want) + " characters");
    }
    if (cmd == "length") {
        HWND w;
        if (!need(1) || !NeedControl(a[1], w)) return false;
        Print(std::to_string(TextLength(w)));
        return true;
    }
    if (cmd == "masked") {
        HWND w;
        if (!need(1) || !NeedControl(a[1], w)) return false;
        Print(SendMessageW(w, EM_GETPASSWORDCHAR, 0, 0) != 0 ? "masked" : "plain");
        return true;
    }
    if (cmd == "state") {
        if (!need(1)) return false;
        for (size_t i = 1; i < a.size(); ++i) {
            HWND w;
            if (!NeedControl(a[i], w)) return false;
            const bool checked = SendMessageA(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
            Print(std::string(IsWindowVisible(w) ? "visible" : "hidden") +
                  (IsWindowEnabled(w) ? " enabled" : " disabled") + (checked ? " checked" : " unchecked"));
        }
        return true;
    }
    if (cmd == "click") {
        HWND w;
        if (!need(1) || !NeedControl(a[1], w)) return false;
        HWND top = GetAncestor(w, GA_ROOT);
        // A click posted just before (say on "agree") may enable this control
        // only when the wizard gets to it: give it three seconds.
        if (!WaitFor(3, [&] { return IsWindowVisible(w) && IsWindowEnabled(w) && IsWindowEnabled(top); }))
            return Fail("cannot click '" + a[1] + "': it is hidden or disabled");
        // Posted: a click that opens a modal box would block a sent message.
        PostMessageA(w, BM_CLICK, 0, 0);
        return true;
    }
    if (cmd == "progress" || cmd == "wait-progress") {
        HWND w;
        if (!NeedControl("installprogress", w)) return false;
        auto position = [&] { return static_cast<int>(SendMessageA(w, PBM_GETPOS, 0, 0)); };
        if (cmd == "progress") {
            Print(std::to_string(position()));
            return true;
        }
        if (!need(1)) return false;
        const int min = std::atoi(a[1].c_str());
        if (WaitFor(Seconds(a, 2, 20), [&] { return position() >= min; })) return true;
        return Fail("progress stays at " + std::to_string(position()));
    }
    if (cmd == "wait-box") {
        if (!need(1)) return false;
        HWND box = nullptr;
        if (!WaitFor(Seconds(a, 2, 20), [&] { return (box = VisibleBox(a[1])) != nullptr; }))
            return Fail("no message box titled '" + a[1] + "'");
        // The text control may be filled just after the box shows.
        std::string text;
        WaitFor(2, [&] { return !(text = BoxText(box)).empty(); });
        Print(text);
        return true;
    }
    if (cmd == "box-click") {
        if (!need(2)) return false;
        HWND box = nullptr;
        if (!WaitFor(Seconds(a, 3, 20), [&] { return (box = VisibleBox(a[1])) != nullptr; }))
            return Fail("no message box titled '" + a[1] + "'");
        HWND button = ChildById(box, std::atoi(a[2].c_str()));
        if (button == nullptr) return Fail("the box '" + a[1] + "' has no button " + a[2]);
        PostMessageA(button, BM_CLICK, 0, 0);
        if (WaitFor(10, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) return true;
        return Fail("the box '" + a[1] + "' stays open");
    }
    if (cmd == "close-boxes") {
        // Closes every message box as its close box would, naming each.
        std::vector<HWND> boxes = TopWindows(kBoxClass, true);
        for (HWND box : boxes) {
            Print(TextOf(box) + ": " + BoxText(box));
            PostMessageA(box, WM_CLOSE, 0, 0);
        }
        if (WaitFor(10, [] { return TopWindows(kBoxClass, true).empty(); })) return true;
        return Fail("a message box stays open");
    }
    if (cmd == "boxes") {
        for (HWND box : TopWindows(kBoxClass, true)) Print(TextOf(box) + ": " + BoxText(box));
        return true;
    }
    if (cmd == "tree") {
        HWND w;
        if (!NeedTree(w)) return false;
        Tree tree(w);
        if (!tree.ok()) return Fail("cannot read the folder tree");
        tree.Dump(tree.Next(nullptr, TVGN_ROOT), 0);
        return true;
    }
    if (cmd == "tree-select") {
        HWND w;
        if (!need(1) || !NeedTree(w)) return false;
        Tree tree(w);
        if (!tree.ok()) return Fail("cannot read the folder tree");
        HTREEITEM item = nullptr;
        size_t start = 0;
        const std::string& path = a[1];
        for (;;) {
            const size_t bar = path.find('|', start);
            const std::string step = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (item != nullptr) tree.Expand(item);
            HTREEITEM child = tree.Find(item, step);
            if (child == nullptr) return Fail("no folder '" + step + "' in the tree");
            item = child;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        tree.Select(item);
        return true;
    }
    if (cmd == "screenshot") {
        if (!need(1)) return false;
        return SaveScreen(a[1], Seconds(a, 2, 10));
    }
    if (cmd == "hold-desktop") {
        HWND hold = CreateWindowExA(0, "STATIC", "quilldrive hold-desktop", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        if (hold == nullptr) return Fail("hold-desktop: no window can be created (the desktop is not ready)");
        Print("ready");
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        return true;
    }
    if (cmd == "hold-file") {
        if (!need(1)) return false;
        HANDLE file = CreateFileA(a[1].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return Fail("hold-file: cannot open " + a[1]);
        Print("ready");
        for (;;) Sleep(1000);
    }
    if (cmd == "volatile-key") {
        // A key that lives only until Wine's server ends; the system refuses
        // to create a lasting key below it, which is how a test makes a
        // registry write fail.
        if (!need(1)) return false;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, a[1].c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return Fail("volatile-key: cannot create HKLM\\" + a[1]);
        RegCloseKey(key);
        return true;
    }
    if (cmd == "wait-no-process") {
        if (!need(1)) return false;
        if (WaitFor(Seconds(a, 2, 20), [&] { return !ProcessRuns(a[1]); })) return true;
        return Fail(a[1] + " still runs");
    }
    if (cmd == "focus") {
        Print(NameOf(FocusWindow()));
        return true;
    }
    if (cmd == "key") {
        if (!need(1)) return false;
        return PressKey(a[1]);
    }
    if (cmd == "fit") {
        return Fit(a.size() > 1 && a[1] == "chooser");
    }
    return Fail("unknown command '" + cmd + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // Positions and sizes in the wizard's own pixels, whatever the DPI.
    SetProcessDPIAware();
    // Texts go out byte for byte: no CR added before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quilldrive COMMAND [ARGS...] [:: COMMAND [ARGS...]]...\n");
        return 2;
    }
    Args current;
    for (int i = 1; i <= argc; ++i) {
        if (i == argc || std::strcmp(argv[i], "::") == 0) {
            if (current.empty()) continue;
            if (!Run(current)) return 1;
            current.clear();
        } else {
            current.push_back(argv[i]);
        }
    }
    return 0;
}
