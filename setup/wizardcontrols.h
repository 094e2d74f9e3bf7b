// The wizard's controls, listed once. Everything else about them is derived
// from this table: the `Ctl` names the layout works with, the fixed control
// IDs (`mainformid`), the window handles the form keeps, their creation and
// the dispatch of their clicks.
//
// One row a control:
//   X(name, id, parent, kind, caption, width, height, handler)
//   name     the control's name in code (`Ctl::name`, `mainformid::name`)
//   id       its fixed control ID (never 1 or 2: IDOK and IDCANCEL)
//   parent   the control it lives on; `form` is the wizard window itself.
//            A page's controls live on its page panel.
//   kind     what it is (ControlKind below)
//   caption  its text at creation (design captions name a sample product;
//            the form replaces them once the package is read)
//   width, height  its design size, the starting point of the placement
//            rules (0 where a rule sets the size)
//   handler  the form's member that a click calls (for an edit box: a
//            change of its text), or nullptr
// The order is the creation order: parents come before their controls, and
// on each parent the order is the tab order.
//
// Adding a control takes one row here, its handler when it has one, and its
// placement rule in ComputeWizardLayout when its design box is not enough.
#pragma once
#include <cstddef>
#include <cstdint>

#define QUILL_WIZARD_CONTROLS(X)                                                                                       \
    X(mainback, 100, form, Panel, "", 0, 0, nullptr)                                                                   \
    X(pages, 101, mainback, Panel, "", 0, 0, nullptr)                                                                  \
    X(finish, 104, mainback, Button, "&Finish", 81, 26, &Tmainform::finishClick)                                       \
    X(back, 102, mainback, Button, "<  &Back", 81, 26, &Tmainform::BackClick)                                          \
    X(next, 103, mainback, Button, "&Next  >", 81, 26, &Tmainform::NextClick)                                          \
    X(cancel, 105, mainback, Button, "&Cancel", 81, 26, &Tmainform::cancelClick)                                       \
                                                                                                                       \
    X(welcomepage, 110, pages, Panel, "", 0, 0, nullptr)                                                               \
    X(Image3, 122, welcomepage, Picture, "", 0, 0, nullptr)                                                            \
    X(welcometitle, 130, welcomepage, WrappedTitle, "Welcome to the Sample Notes installer!", 0, 0, nullptr)           \
    X(welcomelabel, 131, welcomepage, WrappedLabel, "Quillset will install Sample Notes 1.0 on your computer.", 0, 0,  \
      nullptr)                                                                                                         \
    X(closeall, 132, welcomepage, WrappedLabel,                                                                        \
      "It is recommended that you close all other applications before continuing.", 0, 0, nullptr)                    \
    X(clicknext1, 133, welcomepage, Label, "Click 'Next' to continue.", 0, 0, nullptr)                                 \
                                                                                                                       \
    X(licensepage, 111, pages, Panel, "", 0, 0, nullptr)                                                               \
    X(licensetitle, 140, licensepage, Title, "License Agreement", 0, 0, nullptr)                                       \
    X(licenselabel, 141, licensepage, Label, "Please read the following license agreement carefully.", 0, 0, nullptr)  \
    X(license, 142, licensepage, Memo, "", 0, 0, nullptr)                                                              \
    X(agree, 143, licensepage, CheckBox, "I have read and agree to the terms of the license agreement.", 321, 18,      \
      &Tmainform::agreeClick)                                                                                          \
                                                                                                                       \
    X(passwordpage, 116, pages, Panel, "", 0, 0, nullptr)                                                              \
    X(Image6, 125, passwordpage, Picture, "", 0, 0, nullptr)                                                           \
    X(passwordtitle, 190, passwordpage, Title, "Password", 0, 0, nullptr)                                              \
    X(passwordlabel, 191, passwordpage, WrappedLabel, "Please enter the password to install Sample Notes.", 0, 0,      \
      nullptr)                                                                                                         \
    X(password, 192, passwordpage, Password, "", 0, 21, &Tmainform::passwordChange)                                    \
                                                                                                                       \
    X(destinationpage, 112, pages, Panel, "", 0, 0, nullptr)                                                           \
    X(Image4, 123, destinationpage, Picture, "", 0, 0, nullptr)                                                        \
    X(destinationtitle, 150, destinationpage, Title, "Destination", 0, 0, nullptr)                                     \
    X(installpathlabel, 151, destinationpage, WrappedLabel, "Install Sample Notes to:", 0, 0, nullptr)                 \
    X(installpath, 152, destinationpage, Edit, "", 145, 21, nullptr)                                                   \
    X(change, 153, destinationpage, Button, "Change...", 65, 22, &Tmainform::changeClick)                              \
    X(clicknext2, 154, destinationpage, WrappedLabel, "Click 'Next' to begin installing Sample Notes.", 0, 0,          \
      nullptr)                                                                                                         \
                                                                                                                       \
    X(installingpage, 113, pages, Panel, "", 0, 0, nullptr)                                                            \
    X(Image1, 120, installingpage, Picture, "", 150, 0, nullptr)                                                       \
    X(installingtitle, 160, installingpage, Title, "Installation in Progress", 0, 0, nullptr)                          \
    X(installinglabel, 161, installingpage, WrappedLabel, "Installing Sample Notes...", 0, 0, nullptr)                 \
    X(installprogress, 162, installingpage, ProgressBar, "", 150, 25, nullptr)                                         \
                                                                                                                       \
    X(finishpage, 114, pages, Panel, "", 0, 0, nullptr)                                                                \
    X(Image2, 121, finishpage, Picture, "", 0, 0, nullptr)                                                             \
    X(finishtitle, 170, finishpage, Title, "Installation Completed!", 0, 0, nullptr)                                   \
    X(finishlabel, 171, finishpage, WrappedLabel, "Sample Notes was successfully installed on your computer.", 0, 0,   \
      nullptr)                                                                                                         \
    X(launch, 172, finishpage, CheckedBox, "Run Sample Notes.", 145, 18, nullptr)                                      \
    X(readme, 173, finishpage, CheckBox, "View the readme file.", 177, 18, nullptr)                                    \
    X(clickfinish, 174, finishpage, Label, "Click 'Finish' to exit Quillset.", 0, 0, nullptr)                          \
                                                                                                                       \
    X(uninstallfinishpage, 115, pages, Panel, "", 0, 0, nullptr)                                                       \
    X(Image5, 124, uninstallfinishpage, Picture, "", 0, 0, nullptr)                                                    \
    X(uninstallfinishtitle, 180, uninstallfinishpage, Title, "Uninstall Complete!", 0, 0, nullptr)                     \
    X(uninstallfinishlabel, 181, uninstallfinishpage, WrappedLabel,                                                    \
      "Sample Notes was successfully removed from your computer.", 0, 0, nullptr)                                      \
    X(clickfinish2, 182, uninstallfinishpage, Label, "Click 'Finish' to exit Quillset.", 0, 0, nullptr)

namespace quill {

// Every control of the wizard, in the table's order.
enum class Ctl : uint8_t {
#define QUILL_CTL_NAME(name, ...) name,
    QUILL_WIZARD_CONTROLS(QUILL_CTL_NAME)
#undef QUILL_CTL_NAME
    Count,
    form = Count,  // as a parent: the wizard window itself
};

inline constexpr size_t kCtlCount = static_cast<size_t>(Ctl::Count);

// The longest password the wizard takes, in UTF-16 units (quillpack takes
// at most 1024 bytes).
inline constexpr int kPasswordChars = 1024;

enum class ControlKind : uint8_t {
    Panel,         // a container that passes its controls' notifications up
    Picture,       // the side picture, stretched over the control
    Label,         // one line, sized to its text
    WrappedLabel,  // word-wrapped at its width
    Title,         // bold, one line
    WrappedTitle,  // bold, word-wrapped
    Memo,          // read-only multi-line text with scroll bars
    Edit,          // one-line text entry
    Password,      // one-line entry that shows no text, Unicode, at most
                   // kPasswordChars characters
    Button,
    CheckBox,      // starts unticked
    CheckedBox,    // starts ticked
    ProgressBar,   // 0 to 100
};

// A row of the table without its handler (which only the form knows).
// Packed small: the table is stored in the stub as it stands.
struct ControlRow {
    const char* caption;
    int16_t id;
    int16_t width;
    int16_t height;
    Ctl parent;
    ControlKind kind;
};

// The captions, each an inline variable of its own: one copy in the stub,
// where string literals in the table would be copied into every object file
// that reads it.
namespace captions {
#define QUILL_CTL_CAPTION(name, id, parent, kind, caption, ...) inline constexpr char name[] = caption;
QUILL_WIZARD_CONTROLS(QUILL_CTL_CAPTION)
#undef QUILL_CTL_CAPTION
}  // namespace captions

inline constexpr ControlRow kWizardControls[] = {
#define QUILL_CTL_ROW(name, id, parent, kind, caption, width, height, handler) \
    {captions::name, id, width, height, Ctl::parent, ControlKind::kind},
    QUILL_WIZARD_CONTROLS(QUILL_CTL_ROW)
#undef QUILL_CTL_ROW
};

constexpr const ControlRow& RowOf(Ctl c) { return kWizardControls[static_cast<size_t>(c)]; }
// A row's control is its place in the table (the table lists the controls in
// the order of Ctl), so the rows need not carry it.
inline Ctl CtlOf(const ControlRow& row) { return static_cast<Ctl>(&row - kWizardControls); }

namespace detail {
constexpr bool ControlTableIsSound() {
    for (size_t i = 0; i < kCtlCount; ++i) {
        const ControlRow& s = kWizardControls[i];
        if (s.id == 1 || s.id == 2) return false;
        if (s.parent != Ctl::form && static_cast<size_t>(s.parent) >= i) return false;  // parents first
        for (size_t j = 0; j < i; ++j)
            if (kWizardControls[j].id == s.id) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::ControlTableIsSound(),
              "wizard controls: unique IDs other than 1 and 2, every parent listed before its controls");

}  // namespace quill
