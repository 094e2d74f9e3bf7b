#include "setup/wizardlogic.h"

#include <algorithm>

#include "services/pathtext.h"

namespace quill {

// ------------------------------------------------------------------ pages

namespace {

// The finish pages: only Finish is left.
void ShowFinishButtons(WizardButtons& b) {
    b.backEnabled = false;
    b.nextEnabled = false;
    b.nextVisible = false;
    b.finishVisible = true;
    b.cancelEnabled = false;
}

}  // namespace

WizardState StartState(bool uninstallMode, bool hasLicence, bool hasPassword) {
    WizardState s;
    s.uninstallMode = uninstallMode;
    s.hasLicence = hasLicence && !uninstallMode;
    s.hasPassword = hasPassword && !uninstallMode;
    return s;
}

namespace {

// Forward from the welcome or licence page: the password page while the
// password is still needed, else the destination.
void PastLicence(WizardState& s) {
    if (s.hasPassword && !s.passwordAccepted) {
        s.page = WizardPage::Password;
        s.buttons.nextEnabled = s.passwordTyped;
    } else {
        s.page = WizardPage::Destination;
        s.buttons.nextEnabled = true;
    }
}

// Back to the licence page, or to welcome without one.
void BackBeforePassword(WizardState& s) {
    if (s.hasLicence) {
        s.page = WizardPage::Licence;  // agree keeps its state
        s.buttons.nextEnabled = s.agreeChecked;
    } else {
        s.page = WizardPage::Welcome;
        s.buttons.nextEnabled = true;
        s.buttons.backEnabled = false;
    }
}

}  // namespace

WizardAction NextClick(WizardState& s) {
    if (!s.buttons.nextEnabled || !s.buttons.nextVisible) return WizardAction::None;
    if (s.uninstallMode) return s.page == WizardPage::Welcome ? WizardAction::RunUninstall : WizardAction::None;
    switch (s.page) {
        case WizardPage::Welcome:
            s.buttons.backEnabled = true;
            if (s.hasLicence) {
                s.page = WizardPage::Licence;
                if (!s.agreeChecked) s.buttons.nextEnabled = false;
            } else {
                PastLicence(s);
            }
            return WizardAction::None;
        case WizardPage::Licence:
            PastLicence(s);
            return WizardAction::None;
        case WizardPage::Password:
            return WizardAction::CheckPassword;
        case WizardPage::Destination:
            s.page = WizardPage::Installing;
            s.buttons.nextEnabled = false;
            s.buttons.backEnabled = false;
            return WizardAction::StartInstall;
        default:
            return WizardAction::None;
    }
}

WizardAction BackClick(WizardState& s) {
    if (!s.buttons.backEnabled || s.uninstallMode) return WizardAction::None;
    switch (s.page) {
        case WizardPage::Licence:
            s.buttons.nextEnabled = true;
            s.buttons.backEnabled = false;
            s.page = WizardPage::Welcome;
            break;
        case WizardPage::Password:
        case WizardPage::Destination:
            // An accepted password is not asked for again.
            BackBeforePassword(s);
            break;
        default:
            break;
    }
    return WizardAction::None;
}

WizardAction CancelClick(WizardState& s) {
    if (!s.buttons.cancelEnabled) return WizardAction::None;
    if (!s.uninstallMode && s.page == WizardPage::Installing) return WizardAction::AskCancelInstall;
    return WizardAction::AskCancel;
}

WizardAction FinishClick(WizardState& s) {
    if (!s.buttons.finishVisible) return WizardAction::None;
    return WizardAction::Finish;
}

WizardAction ChangeClick(WizardState& s) {
    return s.page == WizardPage::Destination ? WizardAction::ChooseFolder : WizardAction::None;
}

void AgreeClick(WizardState& s, bool checked) {
    s.agreeChecked = checked;
    if (s.page == WizardPage::Licence) s.buttons.nextEnabled = checked;
}

void PasswordChange(WizardState& s, bool typed) {
    s.passwordTyped = typed;
    if (s.page == WizardPage::Password) s.buttons.nextEnabled = typed;
}

void PasswordChecked(WizardState& s, bool right) {
    if (s.page != WizardPage::Password) return;
    if (right) {
        s.passwordAccepted = true;
        PastLicence(s);
    } else {
        PasswordChange(s, false);  // the box is cleared
    }
}

bool InstallDone(WizardState& s, bool failed) {
    if (failed) return false;
    s.page = WizardPage::Finish;
    ShowFinishButtons(s.buttons);
    return true;
}

void UninstallDone(WizardState& s) {
    s.page = WizardPage::UninstallFinish;
    ShowFinishButtons(s.buttons);
}

void CancelConfirmed(WizardState& s) { s.buttons.cancelEnabled = false; }

// ------------------------------------------------------------------ texts

Text ProposedDestination(const Text& baseFolder, const InstallerConfig& config) {
    return RemoveTrailingBackslash(baseFolder) + config.defaultSubfolder;
}

WizardTexts ComposeWizardTexts(const InstallerConfig& c, bool uninstallMode, const Text& baseFolder) {
    WizardTexts t;
    const Text& name = c.displayName;
    if (uninstallMode) {
        t.caption = Concat({name, " Uninstaller - Quillset"});
        t.welcometitle = Concat({"Welcome to the ", name, " Uninstaller!"});
        t.welcomelabel = Concat({"Quillset will uninstall ", name, " from your computer."});
        t.clicknext1 = Concat({"Click 'Next' to begin uninstalling ", name, "."});
        t.uninstallfinishlabel = Concat({name, " was successfully removed from your computer."});
        return t;
    }
    t.caption = Concat({name, " Installer - Quillset"});
    t.welcometitle = Concat({"Welcome to the ", name, " installer!"});
    t.welcomelabel = Concat({"Quillset will install ", name, " ", c.versionText, " on your computer."});
    t.clicknext1 = captions::clicknext1;
    t.installpathlabel = Concat({"Install ", name, " to:"});
    t.installpath = ProposedDestination(baseFolder, c);
    t.clicknext2 = Concat({"Click 'Next' to begin installing ", name, "."});
    t.installinglabel = Concat({"Installing ", name, "..."});
    t.finishlabel = Concat({name, " was successfully installed on your computer."});
    t.launch = Concat({"Run ", name, "."});
    t.passwordlabel = Concat({"Please enter the password to install ", name, "."});
    return t;
}

// ------------------------------------------------------------------ layout

int ScaleForDpi(int designPixels, int dpi) {
    // Rounded to the nearest pixel, halves away from zero.
    const int64_t scaled = static_cast<int64_t>(designPixels) * dpi;
    return static_cast<int>(scaled >= 0 ? (scaled + kDesignDpi / 2) / kDesignDpi
                                        : -((-scaled + kDesignDpi / 2) / kDesignDpi));
}

WizardLayout DesignLayout(int dpi) {
    auto S = [dpi](int v) { return ScaleForDpi(v, dpi); };
    WizardLayout d;
    for (const ControlRow& s : kWizardControls) d[CtlOf(s)] = {0, 0, S(s.width), S(s.height)};
    return d;
}

Ctl PagePanel(WizardPage page) {
    switch (page) {
        case WizardPage::Welcome: return Ctl::welcomepage;
        case WizardPage::Licence: return Ctl::licensepage;
        case WizardPage::Password: return Ctl::passwordpage;
        case WizardPage::Destination: return Ctl::destinationpage;
        case WizardPage::Installing: return Ctl::installingpage;
        case WizardPage::Finish: return Ctl::finishpage;
        case WizardPage::UninstallFinish: break;
    }
    return Ctl::uninstallfinishpage;
}

WizardLayout ComputeWizardLayout(int mbW, int mbH, const TextMeasure& m, int dpi) {
    // Every design distance is scaled; text sizes come from the measures,
    // which use the font of the same DPI.
    auto S = [dpi](int v) { return ScaleForDpi(v, dpi); };
    WizardLayout L = DesignLayout(dpi);
    auto wrapped = [&](Ctl c, int left, int top, int width) {
        L[c] = {left, top, width, m.wrappedHeight(c, width)};
    };
    auto natural = [&](Ctl c, int left, int top) {
        Box size = m.naturalSize(c);
        L[c] = {left, top, size.width, size.height};
    };
    Box& pages = L[Ctl::pages];
    Box& cancel = L[Ctl::cancel];
    Box& next = L[Ctl::next];
    Box& back = L[Ctl::back];

    pages = {S(6), S(5), mbW - S(12), mbH - S(5) - S(6) - cancel.height - S(6)};                // 1
    cancel.top = pages.top + pages.height + S(6);                                               // 2
    cancel.left = mbW - cancel.width - S(6);
    next.top = cancel.top;                                                                      // 3
    next.left = cancel.left - next.width - S(6);
    back.top = next.top;                                                                        // 4
    back.left = next.left - back.width;
    L[Ctl::finish].top = next.top;                                                              // 5
    L[Ctl::finish].left = next.left;

    const int pw = pages.width, ph = pages.height;  // every page fills the page control
    L[Ctl::Image1] = {0, 0, S(150), ph};
    const int column = L[Ctl::Image1].left + L[Ctl::Image1].width + S(16);
    wrapped(Ctl::welcometitle, column, S(16), pw - column - S(16));                             // 6
    wrapped(Ctl::welcomelabel, column, S(64), pw - column - S(16));                             // 7
    const Box& welcomelabel = L[Ctl::welcomelabel];
    wrapped(Ctl::closeall, column, welcomelabel.top + welcomelabel.height + S(32), L[Ctl::welcometitle].width);  // 8
    {
        Box size = m.naturalSize(Ctl::clicknext1);                                              // 9
        L[Ctl::clicknext1] = {column, ph - size.height - S(16), size.width, size.height};
    }
    natural(Ctl::licensetitle, S(16), S(16));                                                   // 10
    natural(Ctl::licenselabel, S(16), L[Ctl::licensetitle].top + L[Ctl::licensetitle].height + S(16));  // 11
    {
        Box& lic = L[Ctl::license];                                                             // 12
        lic.top = L[Ctl::licenselabel].top + L[Ctl::licenselabel].height + S(8);
        lic.left = S(16);
        lic.width = pw - lic.left - S(16);
        lic.height = ph - lic.top - S(16) - L[Ctl::agree].height - S(16);
        L[Ctl::agree].top = lic.top + lic.height + S(16);                                       // 13
        L[Ctl::agree].left = lic.left;
    }
    natural(Ctl::destinationtitle, column, S(16));                                              // 14
    wrapped(Ctl::installpathlabel, column, welcomelabel.top, pw - column - S(16));              // 15
    {
        Box& path = L[Ctl::installpath];                                                        // 16
        path.top = L[Ctl::installpathlabel].top + L[Ctl::installpathlabel].height + S(8);
        path.left = column;
        path.width = pw - path.left - S(16) - L[Ctl::change].width - S(8);
        L[Ctl::change].top = path.top;                                                          // 17
        L[Ctl::change].left = path.left + path.width + S(8);
    }
    wrapped(Ctl::clicknext2, L[Ctl::clicknext1].left, L[Ctl::clicknext1].top, L[Ctl::installpathlabel].width);  // 18
    natural(Ctl::installingtitle, column, S(16));                                               // 19
    wrapped(Ctl::installinglabel, column, L[Ctl::installpathlabel].top, pw - column - S(16));   // 20
    {
        Box& bar = L[Ctl::installprogress];                                                     // 21
        bar.top = L[Ctl::installinglabel].top + L[Ctl::installinglabel].height + S(8);
        bar.left = column;
        bar.width = pw - bar.left - S(16);
    }
    natural(Ctl::finishtitle, column, S(16));                                                   // 22
    wrapped(Ctl::finishlabel, column, S(64), pw - column - S(16));                              // 23
    {
        const Box& fl = L[Ctl::finishlabel];
        L[Ctl::launch] = {fl.left + S(24), fl.top + fl.height + S(32), fl.width, L[Ctl::launch].height};  // 24
        const Box& launch = L[Ctl::launch];
        L[Ctl::readme] = {launch.left, launch.top + S(32), launch.width, L[Ctl::readme].height};  // 25
    }
    natural(Ctl::clickfinish, L[Ctl::clicknext2].left, L[Ctl::clicknext2].top);                // 26
    natural(Ctl::uninstallfinishtitle, column, S(16));                                          // 27
    wrapped(Ctl::uninstallfinishlabel, column, S(64), pw - column - S(16));                     // 28
    natural(Ctl::clickfinish2, L[Ctl::clicknext1].left, L[Ctl::clicknext1].top);               // 29
    // The password page, laid out like the destination page.
    natural(Ctl::passwordtitle, column, S(16));                                                 // 30
    wrapped(Ctl::passwordlabel, column, L[Ctl::installpathlabel].top, L[Ctl::installpathlabel].width);  // 31
    {
        Box& box = L[Ctl::password];                                                            // 32
        box.top = L[Ctl::passwordlabel].top + L[Ctl::passwordlabel].height + S(8);
        box.left = column;
        box.width = L[Ctl::installpath].width;
    }

    // A check box whose caption needs more than the rules give it grows to
    // fit, up to its page's right margin (a font other than the design font
    // may be wider). Scaled, the boxes also keep within that margin, which
    // the design widths of `launch` and `readme` pass by 8 pixels.
    for (Ctl c : {Ctl::agree, Ctl::launch, Ctl::readme}) {
        Box& box = L[c];
        const int room = pw - box.left - S(16);
        const int need = m.checkBoxWidth ? m.checkBoxWidth(c) : 0;
        if (need > box.width) box.width = std::max(box.width, std::min(need, room));
        if (dpi != kDesignDpi && box.width > room) box.width = room;
    }

    // The containers, and one picture geometry for all pages.
    L[Ctl::mainback] = {0, 0, mbW, mbH};
    for (const ControlRow& s : kWizardControls) {
        if (s.parent == Ctl::pages) L[CtlOf(s)] = {0, 0, pw, ph};
        if (s.kind == ControlKind::Picture) L[CtlOf(s)] = L[Ctl::Image1];
    }
    return L;
}

ChooserLayout ComputeChooserLayout(int panelWidth, int panelHeight, int dpi) {
    auto S = [dpi](int v) { return ScaleForDpi(v, dpi); };
    ChooserLayout l;
    l.ok = {0, 0, S(81), S(26)};
    l.cancel = {0, 0, S(81), S(26)};
    l.directory = {S(6), S(6), panelWidth - S(12), panelHeight - S(12) - l.ok.height - S(6)};
    l.cancel.left = panelWidth - l.cancel.width - S(6);
    l.cancel.top = l.directory.top + l.directory.height + S(6);
    l.ok.left = l.cancel.left - l.ok.width - S(6);
    l.ok.top = l.cancel.top;
    return l;
}

}  // namespace quill
