/*
 * Opens the installer's own package with integrity checking turned on and, unless the run is
 * silent, passes the reader a progress sink. The sink shows nothing for the first 300 ms of
 * hashing, then opens a small centred popup with a label and a bar. It pumps this thread's
 * messages on each report, and its destructor closes the popup whenever the open returns.
 */
#include "setup/packagecheck.h"

#include <windows.h>

#include "setup/forms.h"

namespace quill {

namespace {

constexpr DWORD kQuietMilliseconds = 300;  // no window for a check this short
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 64;

// Shows "Checking the installer..." with a bar once the check has run for a
// moment, and keeps the window answering while it lasts.
class CheckProgress final : public HashProgress {
public:
    CheckProgress() : start_(GetTickCount()) {}
    ~CheckProgress() {
        if (window_) DestroyWindow(window_);
    }

    void Hashed(int64_t done, int64_t total) override {
        // Unsigned subtraction of tick counts keeps the elapsed time right even when GetTickCount
        // wraps around.
        if (!window_ && GetTickCount() - start_ >= kQuietMilliseconds) Open();
        if (!window_ || total <= 0) return;
        // Computed in 64 bits before narrowing: 3 MB done of 12 MB gives 25.
        forms::SetProgress(bar_, static_cast<int>(done * 100 / total));
        MSG message;
        // Hashing runs on this thread, so draining the queue here is what lets the popup paint and
        // answer input.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

private:
    void Open() {
        RECT area{0, 0, kWindowWidth, kWindowHeight};
        const DWORD style = WS_POPUP | WS_CAPTION;
        // Grows the 320 by 64 client rectangle to the outer size that the caption and frame need.
        AdjustWindowRectEx(&area, style, FALSE, 0);
        const int width = area.right - area.left, height = area.bottom - area.top;
        window_ = CreateWindowExA(WS_EX_DLGMODALFRAME, forms::kPanelClass, forms::kAppTitle, style,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                                  forms::Instance(), nullptr);
        if (!window_) return;
        const HWND label = forms::CreateLabel(window_, 1, "Checking the installer...", forms::LabelKind::Plain, false);
        bar_ = forms::CreateProgressBar(window_, 2);
        forms::Place(label, {12, 10, kWindowWidth - 24, 16});
        forms::Place(bar_, {12, 32, kWindowWidth - 24, 18});
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
    }

    DWORD start_;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
};

}  // namespace

bool OpenOwnPackage(const Text& path, PackageView& view, PackageCheck& check, bool silent) {
    CheckProgress progress;
    ReadOptions options;
    options.checkIntegrity = true;
    // With no progress pointer Hashed is never called, so the sink never opens a window.
    if (!silent) options.progress = &progress;
    return OpenPackageView(path, view, check, options);
}

}  // namespace quill
