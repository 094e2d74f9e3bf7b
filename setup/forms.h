// A small form layer over plain Win32: top-level forms whose messages reach a
// C++ object, and one creation function per kind of control the two dialogs
// use. Every control gets the dialogs' font and a fixed control ID. All texts
// are ANSI.
#pragma once
#include <windows.h>

#include "services/text.h"
#include "setup/wizardcontrols.h"
#include "setup/wizardlogic.h"

namespace quill::forms {

inline constexpr char kPanelClass[] = "QuillsetPanel";
// The application's own name, the wizard's and its boxes' title.
inline constexpr char kAppTitle[] = "Quillset";
inline constexpr char kPictureClass[] = "QuillsetPicture";

// Loads the common controls, registers the container and picture classes and
// creates the fonts. Call once on the main thread before any form exists.
bool StartForms(HINSTANCE instance);
HINSTANCE Instance();
// The dialogs' fonts for a DPI, 11 pixels high at 96 DPI and scaled with it:
// "MS Sans Serif" at 96 DPI where that face exists (it is a bitmap face that
// does not scale), else the system's own dialog font. Made on first use and
// kept for the run. Without a DPI, the system's.
HFONT NormalFont(int dpi = 0);
HFONT BoldFont(int dpi = 0);
// The DPI the system gives new windows, and the one of a window (its
// monitor's, for a per-monitor aware program); 96 where the system cannot say.
int SystemDpi();
int WindowDpi(HWND window);
// Gives every control of the window the fonts of `dpi` in place of the
// fonts of `oldDpi`, bold for bold.
void ChangeFontsDpi(HWND window, int oldDpi, int dpi);

// A top-level window. Messages go to Message(); closing, focus keeping and
// forwarding of control notifications are the derived form's business.
class Form {
public:
    Form() = default;
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    HWND Handle() const { return hwnd_; }
    // Moves the window so that it is centred on the screen.
    void CenterOnScreen();
    // Gives the focus to the first control that can take it, unless the
    // focus already rests on a visible, enabled control of this form.
    void KeepFocusUsable();

protected:
    struct Style {
        const char* className = nullptr;
        const char* caption = "";
        int clientWidth = 0;   // at 96 DPI; scaled to the system's DPI
        int clientHeight = 0;
        bool closeBox = false;  // system menu with a close box
        HWND owner = nullptr;
    };
    // Creates the window hidden, with a dialog border, not resizable and with
    // the exact client size asked for, scaled to the window's DPI (dpi_).
    bool CreateForm(const Style& style);
    // WM_DPICHANGED: the new DPI's fonts, the size the system suggests.
    // The derived form lays itself out again afterwards.
    void DpiChanged(WPARAM wp, LPARAM lp);
    // Default: the focus is kept across deactivation; everything else goes to
    // DefWindowProc.
    virtual LRESULT Message(UINT message, WPARAM wp, LPARAM lp);

    HWND hwnd_ = nullptr;
    int dpi_ = 96;  // the DPI the form's geometry and fonts are made for

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp);
    HWND lastFocus_ = nullptr;
};

// Controls. Each is created visible with position (0, 0) and size 0; the
// forms place them afterwards.
enum class LabelKind : uint8_t { Plain, Wrapped };
// A container: draws the face colour and passes control notifications
// (WM_COMMAND, WM_NOTIFY) on to its parent.
HWND CreatePanel(HWND parent, int id);
HWND CreateLabel(HWND parent, int id, const char* text, LabelKind kind, bool bold);
// A masked one-line entry; a Unicode window, so any character can be typed.
HWND CreatePasswordEdit(HWND parent, int id, int limit);
HWND CreateButton(HWND parent, int id, const char* caption);
// Range 0 to 100.
HWND CreateProgressBar(HWND parent, int id);
// A control of the wizard's table, made as its kind asks (wizardcontrols.h);
// a picture shows the side picture, stretched over the whole control.
HWND CreateControl(HWND parent, const ControlRow& row);

void Place(HWND control, const Box& box);
void SetText(HWND control, const Text& text);
// Copies a password box's text into `out` (`room` units, ended by a zero)
// and empties the box, overwriting the box's own copy first. Returns the
// text's length; the caller wipes `out`.
int TakeSecretText(HWND box, wchar_t* out, int room);
Text GetText(HWND control);
bool IsChecked(HWND checkBox);
void SetProgress(HWND bar, int position);
void SetEnabled(HWND control, bool enabled);
void SetVisible(HWND control, bool visible);

// Height of the control's text wrapped at `width`, in its own font.
int WrappedHeight(HWND control, int width);
// Width and height of the control's text on its own lines, in its own font.
Box NaturalSize(HWND control);
// Width a check box needs for its box, the gap and its whole caption.
int CheckBoxWidth(HWND checkBox, int dpi);

// The question box: warning icon, Yes and No; true for Yes.
bool AskYesNo(HWND owner, const Text& question);

// The 150 x 300 side picture, expanded from the resources on first use and
// kept for the run; null if it cannot be made.
HBITMAP SidePicture();

}  // namespace quill::forms
