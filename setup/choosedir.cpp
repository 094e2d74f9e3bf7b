#include "setup/choosedir.h"

#include "services/system.h"
#include "setup/controlids.h"
#include "setup/wizardlogic.h"

namespace quill {

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMilliseconds = 500;

}  // namespace

bool Tdir::Create(HWND owner) {
    owner_ = owner;
    Style style;
    style.className = kChooserClass;
    style.caption = "Select Folder";
    style.clientWidth = kChooserClientWidth;
    style.clientHeight = kChooserClientHeight;
    style.closeBox = true;
    style.owner = owner;
    if (!CreateForm(style)) return false;
    Panel1 = forms::CreatePanel(hwnd_, dirid::Panel1);
    // Creation order is the tab order: directory, OK, cancel.
    directory.Create(Panel1, dirid::directory);
    OK = forms::CreateButton(Panel1, dirid::OK, "OK");
    cancel = forms::CreateButton(Panel1, dirid::cancel, "Cancel");
    if (dpi_ != forms::SystemDpi()) forms::ChangeFontsDpi(hwnd_, forms::SystemDpi(), dpi_);
    directory.SetDpi(dpi_);
    FormCreate();
    return true;
}

void Tdir::FormCreate() { FormResize(); }

void Tdir::FormResize() {
    RECT client;
    GetClientRect(hwnd_, &client);
    forms::Place(Panel1, {0, 0, client.right, client.bottom});
    const ChooserLayout layout = ComputeChooserLayout(client.right, client.bottom, dpi_);
    forms::Place(directory.Handle(), layout.directory);
    forms::Place(cancel, layout.cancel);
    forms::Place(OK, layout.ok);
}

void Tdir::FormShow() { SetFocus(directory.Handle()); }

void Tdir::okClick() {
    if (SelectedPath().empty()) {
        ShowErrorBox("You have not specified a valid folder.\nPlease select a folder and click OK.");
        modalResult_ = ModalResult::None;
    }
}

void Tdir::Preset(const Text& path) { directory.SelectPath(path); }

Text Tdir::SelectedPath() const { return directory.SelectedPath(); }

ModalResult Tdir::ShowModal() {
    modalResult_ = ModalResult::None;
    CenterOnScreen();
    if (owner_ != nullptr) EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    FormShow();
    // While shown, the tree follows folders made or removed on disk.
    SetTimer(hwnd_, kRefreshTimer, kRefreshMilliseconds, nullptr);
    MSG msg;
    bool quit = false;
    // The same message calls as the program's main loop (the wide ones).
    while (modalResult_ == ModalResult::None) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            modalResult_ = ModalResult::Cancel;
            break;
        }
        if (IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The owner comes back before this dialog goes, so it is the one
    // activated next.
    KillTimer(hwnd_, kRefreshTimer);
    if (owner_ != nullptr) EnableWindow(owner_, TRUE);
    ShowWindow(hwnd_, SW_HIDE);
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return modalResult_;
}

LRESULT Tdir::Message(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            const int code = HIWORD(wp);
            if (id == dirid::OK && code == BN_CLICKED) {
                modalResult_ = ModalResult::OK;
                okClick();
            } else if ((id == dirid::cancel && code == BN_CLICKED) || id == IDCANCEL) {
                // IDCANCEL: Esc, sent by the dialog manager.
                modalResult_ = ModalResult::Cancel;
            }
            // IDOK (Enter) presses nothing: OK is not the default button.
            return 0;
        }
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (directory.OnNotify(*reinterpret_cast<const NMHDR*>(lp), result)) return result;
            break;
        }
        case WM_CLOSE:
            modalResult_ = ModalResult::Cancel;  // the close box counts as Cancel
            return 0;
        case WM_TIMER:
            if (wp == kRefreshTimer) directory.RefreshChanged();
            return 0;
        case WM_SIZE:
            if (Panel1 != nullptr) FormResize();
            return 0;
        case WM_DPICHANGED:
            DpiChanged(wp, lp);
            directory.SetDpi(dpi_);
            if (Panel1 != nullptr) FormResize();
            return 0;
        default:
            break;
    }
    return Form::Message(message, wp, lp);
}

}  // namespace quill
