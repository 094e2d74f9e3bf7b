// Control IDs of the two dialogs: one fixed number per control, named like
// the control (the wizard's come from its control table,
// setup/wizardcontrols.h). They never change, so a program outside the
// installer can find any control with EnumChildWindows and GetDlgCtrlID.
//
// Window classes: the wizard is "QuillsetWizard", the folder chooser
// "QuillsetFolderChooser". Container windows (mainback, pages, the pages
// themselves, Panel1) are of class "QuillsetPanel"; the side pictures are of
// class "QuillsetPicture".
//
// No ID is 1 (IDOK) or 2 (IDCANCEL): Enter and Esc make the dialog manager
// send those two, and only the folder chooser acts on Esc.
#pragma once
#include "setup/wizardcontrols.h"

namespace quill {

// The wizard, Tmainform: one constant a control, from its control table.
namespace mainformid {
#define QUILL_CTL_ID(name, id, ...) inline constexpr int name = id;
QUILL_WIZARD_CONTROLS(QUILL_CTL_ID)
#undef QUILL_CTL_ID
}  // namespace mainformid

// The folder chooser, Tdir.
namespace dirid {
inline constexpr int Panel1 = 200;
inline constexpr int directory = 201;
inline constexpr int OK = 202;
inline constexpr int cancel = 203;
}  // namespace dirid

}  // namespace quill
