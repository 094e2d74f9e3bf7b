// Control IDs of the two dialogs: one fixed number per control, named like
// the control. They never change, so a program outside the installer can find
// any control with EnumChildWindows and GetDlgCtrlID.
//
// Window classes: the wizard is "QuillsetWizard", the folder chooser
// "QuillsetFolderChooser". Container windows (mainback, pages, the pages
// themselves, Panel1) are of class "QuillsetPanel"; the side pictures are of
// class "QuillsetPicture".
//
// No ID is 1 (IDOK) or 2 (IDCANCEL): Enter and Esc make the dialog manager
// send those two, and only the folder chooser acts on Esc.
#pragma once

namespace quill {

// The wizard, Tmainform.
namespace mainformid {
inline constexpr int mainback = 100;
inline constexpr int pages = 101;
inline constexpr int back = 102;
inline constexpr int next = 103;
inline constexpr int finish = 104;
inline constexpr int cancel = 105;

inline constexpr int welcomepage = 110;
inline constexpr int licensepage = 111;
inline constexpr int destinationpage = 112;
inline constexpr int installingpage = 113;
inline constexpr int finishpage = 114;
inline constexpr int uninstallfinishpage = 115;

// Side pictures: Image1 installing, Image2 finish, Image3 welcome,
// Image4 destination, Image5 uninstall finish.
inline constexpr int Image1 = 120;
inline constexpr int Image2 = 121;
inline constexpr int Image3 = 122;
inline constexpr int Image4 = 123;
inline constexpr int Image5 = 124;

inline constexpr int welcometitle = 130;
inline constexpr int welcomelabel = 131;
inline constexpr int closeall = 132;
inline constexpr int clicknext1 = 133;

inline constexpr int licensetitle = 140;
inline constexpr int licenselabel = 141;
inline constexpr int license = 142;
inline constexpr int agree = 143;

inline constexpr int destinationtitle = 150;
inline constexpr int installpathlabel = 151;
inline constexpr int installpath = 152;
inline constexpr int change = 153;
inline constexpr int clicknext2 = 154;

inline constexpr int installingtitle = 160;
inline constexpr int installinglabel = 161;
inline constexpr int installprogress = 162;

inline constexpr int finishtitle = 170;
inline constexpr int finishlabel = 171;
inline constexpr int launch = 172;
inline constexpr int readme = 173;
inline constexpr int clickfinish = 174;

inline constexpr int uninstallfinishtitle = 180;
inline constexpr int uninstallfinishlabel = 181;
inline constexpr int clickfinish2 = 182;
}  // namespace mainformid

// The folder chooser, Tdir.
namespace dirid {
inline constexpr int Panel1 = 200;
inline constexpr int directory = 201;
inline constexpr int OK = 202;
inline constexpr int cancel = 203;
}  // namespace dirid

}  // namespace quill
