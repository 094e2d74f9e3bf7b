// The wizard's behaviour without its windows: page transitions and button
// states, the texts composed from the configuration, and the placement rules
// of both dialogs. The Win32 forms only render what these functions decide,
// so all of it is tested natively.
#pragma once
#include <array>
#include <cstdint>
#include <new>
#include <type_traits>

#include "package/records.h"
#include "services/text.h"
#include "setup/wizardcontrols.h"

namespace quill {

// ------------------------------------------------------------------ pages
enum class WizardPage : uint8_t { Welcome, Licence, Password, Destination, Installing, Finish, UninstallFinish };
inline constexpr WizardPage kWizardPages[] = {WizardPage::Welcome,     WizardPage::Licence,    WizardPage::Password,
                                              WizardPage::Destination, WizardPage::Installing, WizardPage::Finish,
                                              WizardPage::UninstallFinish};

struct WizardButtons {
    bool backEnabled = false;
    bool nextEnabled = true;
    bool nextVisible = true;
    bool finishVisible = false;
    bool cancelEnabled = true;
    bool operator==(const WizardButtons&) const = default;
};

struct WizardState {
    bool uninstallMode = false;
    bool hasLicence = false;
    WizardPage page = WizardPage::Welcome;
    WizardButtons buttons;
    bool agreeChecked = false;
    // A password-protected package: the password page follows the licence
    // page (or welcome) until the password was accepted.
    bool hasPassword = false;
    bool passwordTyped = false;     // the password box is not empty
    bool passwordAccepted = false;  // the key is derived and the verifier matched
};

// What the form must do after an event, beyond showing the new state.
enum class WizardAction : uint8_t {
    None,
    StartInstall,     // create and start the engine (the state already shows the installing page)
    RunUninstall,     // run the uninstall procedure; then UninstallDone
    AskCancel,        // ask the cancel question for this mode; Yes closes the window
    AskCancelInstall, // pause the engine and ask; Yes cancels the installation
    ChooseFolder,     // show the folder chooser
    Finish,           // launch what is ticked (install mode) and close
    CheckPassword,    // derive the key from the typed password; then PasswordChecked
};

WizardState StartState(bool uninstallMode, bool hasLicence, bool hasPassword = false);
// Each event acts on the current page and moves at most one page. Clicks on
// a disabled or hidden button do nothing.
WizardAction NextClick(WizardState& s);
WizardAction BackClick(WizardState& s);
WizardAction CancelClick(WizardState& s);
WizardAction FinishClick(WizardState& s);
WizardAction ChangeClick(WizardState& s);
void AgreeClick(WizardState& s, bool checked);
// The password box's text changed; `typed`: it is not empty.
void PasswordChange(WizardState& s, bool typed);
// The typed password was checked. Right: on to the destination page, and
// the password page is skipped from then on (Back included). Wrong: the
// page stays, its box cleared.
void PasswordChecked(WizardState& s, bool right);
// The engine ended: false when the form must report failure and end.
bool InstallDone(WizardState& s, bool failed);
// The uninstall procedure completed (its first step succeeded).
void UninstallDone(WizardState& s);
// A confirmed cancel during installation.
void CancelConfirmed(WizardState& s);

// ------------------------------------------------------------------ texts
struct WizardTexts {
    Text caption;
    Text welcometitle;
    Text welcomelabel;
    Text clicknext1;
    Text installpathlabel;
    Text installpath;
    Text clicknext2;
    Text installinglabel;
    Text finishlabel;
    Text launch;
    Text uninstallfinishlabel;
    Text passwordlabel;
};

// Texts that the form shows, composed from the configuration. In install
// mode `baseFolder` is the proposed destination root.
WizardTexts ComposeWizardTexts(const InstallerConfig& config, bool uninstallMode, const Text& baseFolder);
// The destination proposed under a root folder: the root without its final
// backslash, then the default sub-folder (stored with a leading backslash).
Text ProposedDestination(const Text& baseFolder, const InstallerConfig& config);

// ------------------------------------------------------------------ layout
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

// A box for every control of the wizard (setup/wizardcontrols.h).
struct WizardLayout {
    std::array<Box, kCtlCount> boxes{};
    Box& operator[](Ctl c) { return boxes[static_cast<size_t>(c)]; }
    const Box& operator[](Ctl c) const { return boxes[static_cast<size_t>(c)]; }
};

inline constexpr int kWizardClientWidth = 506;
inline constexpr int kWizardClientHeight = 357;

// The design geometry is given in pixels at 96 DPI; at other DPIs every
// distance and design size is scaled by DPI/96 (rounded to the nearest
// pixel), so at 96 DPI everything stays exactly as designed.
inline constexpr int kDesignDpi = 96;
int ScaleForDpi(int designPixels, int dpi);

// A callable as a plain function pointer with a copy of its small context
// (a lambda's captures, which must be trivially copyable): no allocation and
// no type-erased manager. Empty until a callable is assigned.
template <class Signature>
class PlainCallback;
template <class R, class... Args>
class PlainCallback<R(Args...)> {
public:
    PlainCallback() = default;
    template <class F>
    PlainCallback(F f)  // implicit: a lambda is assigned to it
        : call_([](const void* context, Args... args) -> R { return (*static_cast<const F*>(context))(args...); }) {
        static_assert(std::is_trivially_copyable_v<F> && sizeof(F) <= sizeof(context_) &&
                      alignof(F) <= alignof(void*));
        ::new (static_cast<void*>(context_)) F(f);
    }
    R operator()(Args... args) const { return call_(context_, args...); }
    explicit operator bool() const { return call_ != nullptr; }

private:
    R (*call_)(const void*, Args...) = nullptr;
    alignas(void*) unsigned char context_[2 * sizeof(void*)] = {};
};

// Measures text: the height a word-wrapped label needs at `width`, the
// natural size of a label that sizes itself to its text, and (optional) the
// width a check box needs for its box and whole caption.
struct TextMeasure {
    PlainCallback<int(Ctl, int width)> wrappedHeight;
    PlainCallback<Box(Ctl)> naturalSize;  // width and height used
    PlainCallback<int(Ctl)> checkBoxWidth;
};

// The design sizes of every control (from the control table) at the DPI,
// the starting point of the rules.
WizardLayout DesignLayout(int dpi = kDesignDpi);
// Applies the placement rules in order to the panel's size, every design
// distance scaled to the DPI; then widens a check box whose caption does not
// fit its width. The panel fills the window's client area, every page panel
// the page control, and every side picture takes Image1's box.
WizardLayout ComputeWizardLayout(int mainbackWidth, int mainbackHeight, const TextMeasure& measure,
                                 int dpi = kDesignDpi);

// The panel that shows a page.
Ctl PagePanel(WizardPage page);

// The folder chooser: the tree, OK and Cancel for a panel of the given size.
struct ChooserLayout {
    Box directory, ok, cancel;
};
inline constexpr int kChooserClientWidth = 271;
inline constexpr int kChooserClientHeight = 306;
ChooserLayout ComputeChooserLayout(int panelWidth, int panelHeight, int dpi = kDesignDpi);

}  // namespace quill
