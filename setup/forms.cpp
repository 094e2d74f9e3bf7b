#include "setup/forms.h"

#include <commctrl.h>

#include <cstdint>
#include <iterator>

#include "setup/dialogfont.h"
#include "setup/sidepicture.h"
#include "services/systemlibrary.h"

namespace quill::forms {

namespace {

// A GDI object deleted when the program ends.
class GdiObject {
public:
    GdiObject() = default;
    ~GdiObject() { Reset(nullptr); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    void Reset(HGDIOBJ object) {
        if (object_ != nullptr) DeleteObject(object_);
        object_ = object;
    }
    HGDIOBJ get() const { return object_; }

private:
    HGDIOBJ object_ = nullptr;
};

HINSTANCE g_instance = nullptr;
GdiObject g_sidePicture;

// The fonts of one DPI.
struct DpiFonts {
    int dpi = 0;
    GdiObject normal;
    GdiObject bold;
};
DpiFonts g_fonts[4];  // a few DPIs at most: the system's and some monitors'

DpiFonts& FontsFor(int dpi) {
    if (dpi <= 0) dpi = SystemDpi();
    for (DpiFonts& f : g_fonts)
        if (f.dpi == dpi) return f;
    // A free slot, else the oldest one is made again (its fonts are then no
    // longer on any window: each form moves to the fonts of its new DPI).
    DpiFonts* slot = &g_fonts[0];
    for (DpiFonts& f : g_fonts)
        if (f.dpi == 0) {
            slot = &f;
            break;
        }
    slot->dpi = dpi;
    slot->normal.Reset(CreateDialogFont(dpi, false));
    slot->bold.Reset(CreateDialogFont(dpi, true));
    return *slot;
}

// User32 functions of newer systems, looked up by name.
template <class F>
F User32Function(const char* name) {
    return SystemFunction<F>(GetModuleHandleA("user32.dll"), name);
}

bool IsReadOnlyEdit(HWND control) {
    char cls[16] = {};
    GetClassNameA(control, cls, sizeof cls);
    return lstrcmpiA(cls, "Edit") == 0 && (GetWindowLongA(control, GWL_STYLE) & ES_READONLY) != 0;
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
            // Handlers live in the form: pass notifications up the chain.
            return SendMessageA(GetParent(window), message, wp, lp);
        case WM_CTLCOLORSTATIC:
            // A read-only memo keeps the window colour, like an editable one.
            if (IsReadOnlyEdit(reinterpret_cast<HWND>(lp))) {
                HDC dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wp, lp);
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT client;
            GetClientRect(window, &client);
            auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(window, GWLP_USERDATA));
            BITMAP info = {};
            if (bitmap != nullptr && GetObjectA(bitmap, sizeof info, &info) != 0) {
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(source, bitmap);
                SetStretchBltMode(dc, HALFTONE);
                SetBrushOrgEx(dc, 0, 0, nullptr);
                StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight,
                           SRCCOPY);
                SelectObject(source, old);
                DeleteDC(source);
            } else {
                FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            }
            EndPaint(window, &ps);
            return 0;
        }
        default:
            return DefWindowProcA(window, message, wp, lp);
    }
}

// A window class of the program: the arrow cursor and the face colour; a
// form's class also has the program's icon.
bool RegisterWindowClass(const char* name, WNDPROC proc, bool withIcon = false) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = g_instance;
    if (withIcon) {
        wc.hIcon = LoadIconA(g_instance, "MAINICON");
        wc.hIconSm = static_cast<HICON>(LoadImageA(g_instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0));
    }
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = name;
    return RegisterClassExA(&wc) != 0;
}

HWND CreateChild(HWND parent, int id, const char* cls, const char* text, DWORD style, DWORD exStyle,
                 HFONT font) {
    HWND control = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance, nullptr);
    if (control != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

RECT MeasureText(HWND control, int width, UINT format) {
    RECT r = {0, 0, width, 0};
    const Text caption = GetText(control);
    // Text as a static control draws it: an empty caption still takes one line.
    const std::string_view text = caption.empty() ? std::string_view(" ", 1) : std::string_view(caption);
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : NormalFont());
    DrawTextA(dc, text.data(), static_cast<int>(text.size()), &r, format | DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r;
}

}  // namespace

bool StartForms(HINSTANCE instance) {
    g_instance = instance;
    // The common controls are not a known DLL: they are loaded here, from
    // the system folder (version 6 through the manifest), not by the import
    // table.
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init = SystemFunction<InitFn>(LoadSystemLibrary("comctl32.dll"), "InitCommonControlsEx");
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES;
    if (!init(&icc)) {
        // Older common controls know no ICC_STANDARD_CLASSES.
        icc.dwICC = ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES;
        init(&icc);
    }
    FontsFor(SystemDpi());
    return RegisterWindowClass(kPanelClass, PanelProc) && RegisterWindowClass(kPictureClass, PictureProc);
}

HINSTANCE Instance() { return g_instance; }
HFONT NormalFont(int dpi) { return static_cast<HFONT>(FontsFor(dpi).normal.get()); }
HFONT BoldFont(int dpi) { return static_cast<HFONT>(FontsFor(dpi).bold.get()); }

int SystemDpi() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    if (auto get = User32Function<GetDpiForSystemFn>("GetDpiForSystem")) return static_cast<int>(get());
    HDC dc = GetDC(nullptr);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc != nullptr) ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : kDesignDpi;
}

int WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    if (auto get = User32Function<GetDpiForWindowFn>("GetDpiForWindow"))
        if (const UINT dpi = get(window); dpi > 0) return static_cast<int>(dpi);
    return SystemDpi();
}

namespace {

struct FontChange {
    HFONT oldBold, normal, bold;
};

BOOL CALLBACK ChangeControlFont(HWND control, LPARAM p) {
    const auto& c = *reinterpret_cast<const FontChange*>(p);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font == c.oldBold ? c.bold : c.normal), TRUE);
    return TRUE;
}

}  // namespace

void ChangeFontsDpi(HWND window, int oldDpi, int dpi) {
    FontChange change{BoldFont(oldDpi), NormalFont(dpi), BoldFont(dpi)};
    EnumChildWindows(window, ChangeControlFont, reinterpret_cast<LPARAM>(&change));
}

HBITMAP SidePicture() {
    if (g_sidePicture.get() == nullptr) g_sidePicture.Reset(DecodeSidePicture(g_instance));
    return static_cast<HBITMAP>(g_sidePicture.get());
}

// ------------------------------------------------------------------ Form

Form::~Form() {
    if (hwnd_ != nullptr) {
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

bool Form::CreateForm(const Style& s) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExA(g_instance, s.className, &wc) && !RegisterWindowClass(s.className, Proc, true)) return false;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | (s.closeBox ? WS_SYSMENU : 0);
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    dpi_ = SystemDpi();
    int clientWidth = ScaleForDpi(s.clientWidth, dpi_), clientHeight = ScaleForDpi(s.clientHeight, dpi_);
    RECT r = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    HWND window = CreateWindowExA(exStyle, s.className, s.caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  r.right - r.left, r.bottom - r.top, s.owner, nullptr, g_instance, this);
    if (window == nullptr) return false;
    // On a monitor of another DPI than the system's, a per-monitor aware
    // window starts at that monitor's.
    if (const int dpi = WindowDpi(window); dpi != dpi_) {
        dpi_ = dpi;
        clientWidth = ScaleForDpi(s.clientWidth, dpi_);
        clientHeight = ScaleForDpi(s.clientHeight, dpi_);
    }
    // Some frames come out differently from the computed one: correct the
    // outer size until the client area is exact.
    RECT client;
    GetClientRect(window, &client);
    if (client.right != clientWidth || client.bottom != clientHeight) {
        RECT outer;
        GetWindowRect(window, &outer);
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + clientWidth - client.right,
                     outer.bottom - outer.top + clientHeight - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CenterOnScreen();
    return true;
}

void Form::DpiChanged(WPARAM wp, LPARAM lp) {
    const int dpi = HIWORD(wp);
    if (dpi <= 0 || dpi == dpi_) return;
    const int old = dpi_;
    dpi_ = dpi;
    ChangeFontsDpi(hwnd_, old, dpi_);
    const RECT* suggested = reinterpret_cast<const RECT*>(lp);
    SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::CenterOnScreen() {
    RECT r;
    GetWindowRect(hwnd_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// True for a window that is there, shown and enabled: one that can take the focus.
bool CanTakeFocus(HWND window) { return window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window); }

}  // namespace

void Form::KeepFocusUsable() {
    if (hwnd_ == nullptr || GetActiveWindow() != hwnd_) return;
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(hwnd_, focus) && CanTakeFocus(focus)) return;
    HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    SetFocus(CanTakeFocus(first) ? first : hwnd_);
}

LRESULT Form::Message(UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_ACTIVATE) {
        // A plain window forgets its focused control when it is deactivated;
        // keep it, so keyboard work goes on after a message box or dialog.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
            return 0;
        }
        if (HIWORD(wp) == 0) {  // not minimised
            if (lastFocus_ != nullptr && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_) && CanTakeFocus(lastFocus_))
                SetFocus(lastFocus_);
            else
                KeepFocusUsable();
            return 0;
        }
    }
    return DefWindowProcA(hwnd_, message, wp, lp);
}

LRESULT CALLBACK Form::Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    Form* form = nullptr;
    if (message == WM_NCCREATE) {
        form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->hwnd_ = window;
    } else {
        form = reinterpret_cast<Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    if (form == nullptr) return DefWindowProcA(window, message, wp, lp);
    const LRESULT result = form->Message(message, wp, lp);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        form->hwnd_ = nullptr;
    }
    return result;
}

// ------------------------------------------------------------------ controls

namespace {

// How each kind of control of the table is made, in the order of
// ControlKind: its window class, styles, font and caption, and the one
// message that sets it up (0: none). All are shown with the normal font
// unless bold.
struct KindRecipe {
    const char* cls;
    DWORD style;
    DWORD exStyle;
    uint16_t setup;
    uint8_t setupLp;
    uint8_t flags;
};
constexpr uint8_t kBold = 1, kCaptioned = 2, kSetupWpOne = 4;
constexpr DWORD kLabel = SS_NOPREFIX | SS_LEFTNOWORDWRAP, kWrapped = SS_NOPREFIX | SS_LEFT;
constexpr KindRecipe kRecipes[] = {
    {kPanelClass, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, 0, 0, 0},
    {kPictureClass, 0, 0, 0, 0, 0},
    {"STATIC", kLabel, 0, 0, 0, kCaptioned},
    {"STATIC", kWrapped, 0, 0, 0, kCaptioned},
    {"STATIC", kLabel, 0, 0, 0, kCaptioned | kBold},
    {"STATIC", kWrapped, 0, 0, 0, kCaptioned | kBold},
    // No limit on the memo's text.
    {"EDIT",
     WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, EM_SETLIMITTEXT, 0, 0},
    {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0},  // the password box: CreatePasswordEdit
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, kCaptioned},
    {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0, BM_SETCHECK, 0, kCaptioned},
    {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0, BM_SETCHECK, 0, kCaptioned | kSetupWpOne},
    {PROGRESS_CLASSA, 0, 0, PBM_SETRANGE32, 100, 0},
};
static_assert(std::size(kRecipes) == static_cast<size_t>(ControlKind::ProgressBar) + 1);

HWND MakeControl(HWND parent, int id, ControlKind kind, const char* caption) {
    if (kind == ControlKind::Password) return CreatePasswordEdit(parent, id, kPasswordChars);
    const KindRecipe& r = kRecipes[static_cast<size_t>(kind)];
    HWND control = CreateChild(parent, id, r.cls, (r.flags & kCaptioned) != 0 ? caption : "", r.style, r.exStyle,
                               (r.flags & kBold) != 0 ? BoldFont() : NormalFont());
    if (control == nullptr) return control;
    if (kind == ControlKind::Picture)
        SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(SidePicture()));
    else if (r.setup != 0)
        SendMessageA(control, r.setup, (r.flags & kSetupWpOne) != 0 ? 1 : 0, r.setupLp);
    return control;
}

}  // namespace

HWND CreatePanel(HWND parent, int id) { return MakeControl(parent, id, ControlKind::Panel, ""); }

HWND CreateLabel(HWND parent, int id, const char* text, LabelKind kind, bool bold) {
    const int wrapped = kind == LabelKind::Wrapped ? 1 : 0;
    return MakeControl(parent, id, bold ? static_cast<ControlKind>(static_cast<int>(ControlKind::Title) + wrapped)
                                        : static_cast<ControlKind>(static_cast<int>(ControlKind::Label) + wrapped),
                       text);
}

HWND CreatePasswordEdit(HWND parent, int id, int limit) {
    constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD;
    HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", kStyle, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance, nullptr);
    if (box != nullptr) {
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(NormalFont()), FALSE);
        SendMessageW(box, EM_SETLIMITTEXT, static_cast<WPARAM>(limit), 0);
    }
    return box;
}

HWND CreateButton(HWND parent, int id, const char* caption) {
    return MakeControl(parent, id, ControlKind::Button, caption);
}

HWND CreateProgressBar(HWND parent, int id) { return MakeControl(parent, id, ControlKind::ProgressBar, ""); }

HWND CreateControl(HWND parent, const ControlRow& row) { return MakeControl(parent, row.id, row.kind, row.caption); }

void Place(HWND control, const Box& b) {
    if (control != nullptr) MoveWindow(control, b.left, b.top, b.width, b.height, TRUE);
}

void SetText(HWND control, const Text& text) { SetWindowTextA(control, text.c_str()); }

Text GetText(HWND control) {
    const int n = GetWindowTextLengthA(control);
    if (n <= 0) return Text();
    Text text(static_cast<size_t>(n) + 1, '\0');
    const int got = GetWindowTextA(control, text.data(), n + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

int TakeSecretText(HWND box, wchar_t* out, int room) {
    const int got = GetWindowTextW(box, out, room);
    const int length = got > 0 ? got : 0;
    // A text of the same length replaces the box's own in its storage.
    wchar_t filler[kPasswordChars + 1];
    const int n = length < kPasswordChars ? length : kPasswordChars;
    for (int i = 0; i < n; ++i) filler[i] = L'x';
    filler[n] = L'\0';
    SetWindowTextW(box, filler);
    SetWindowTextW(box, L"");
    SendMessageW(box, EM_EMPTYUNDOBUFFER, 0, 0);
    return length;
}

bool IsChecked(HWND checkBox) { return SendMessageA(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetProgress(HWND bar, int position) { SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0); }

void SetEnabled(HWND control, bool enabled) { EnableWindow(control, enabled ? TRUE : FALSE); }

void SetVisible(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE); }

int WrappedHeight(HWND control, int width) {
    return MeasureText(control, width > 0 ? width : 1, DT_WORDBREAK).bottom;
}

Box NaturalSize(HWND control) {
    const RECT r = MeasureText(control, 0, 0);
    return {0, 0, r.right, r.bottom};
}

int CheckBoxWidth(HWND checkBox, int dpi) {
    // The box (13 pixels at 96 DPI), the gap behind it and a pixel of
    // room on either side of the focus frame around the caption.
    RECT r = MeasureText(checkBox, 0, DT_SINGLELINE);
    return r.right + ScaleForDpi(13 + 6 + 4, dpi);
}

bool AskYesNo(HWND owner, const Text& question) {
    return MessageBoxA(owner, question.c_str(), "Warning", MB_YESNO | MB_ICONWARNING) == IDYES;
}

}  // namespace quill::forms
