// The wizard's pages and buttons, its composed texts and its placement rules.
#include <gtest/gtest.h>

#include <vector>

#include "setup/wizardlogic.h"

using namespace quill;

namespace {

enum class Ev {
    Next, Back, Cancel, Finish, AgreeOn, AgreeOff, Done, DoneFailed, Uninstalled,
    Typed, Emptied, Right, Wrong,  // the password box filled or emptied; the typed password checked
};

struct Step {
    Ev event;
    WizardPage page;
    WizardButtons buttons;  // back, next enabled, next visible, finish visible, cancel
    WizardAction action;
};

WizardAction Apply(WizardState& s, Ev e) {
    switch (e) {
        case Ev::Next: return NextClick(s);
        case Ev::Back: return BackClick(s);
        case Ev::Cancel: return CancelClick(s);
        case Ev::Finish: return FinishClick(s);
        case Ev::AgreeOn: AgreeClick(s, true); return WizardAction::None;
        case Ev::AgreeOff: AgreeClick(s, false); return WizardAction::None;
        case Ev::Done: InstallDone(s, false); return WizardAction::None;
        case Ev::DoneFailed: return InstallDone(s, true) ? WizardAction::None : WizardAction::Finish;
        case Ev::Uninstalled: UninstallDone(s); return WizardAction::None;
        case Ev::Typed: PasswordChange(s, true); return WizardAction::None;
        case Ev::Emptied: PasswordChange(s, false); return WizardAction::None;
        case Ev::Right: PasswordChecked(s, true); return WizardAction::None;
        case Ev::Wrong: PasswordChecked(s, false); return WizardAction::None;
    }
    return WizardAction::None;
}

using P = WizardPage;
using A = WizardAction;
constexpr WizardButtons kW{false, true, true, false, true};
constexpr WizardButtons kLoff{true, false, true, false, true};
constexpr WizardButtons kLon{true, true, true, false, true};
constexpr WizardButtons kI{false, false, true, false, true};
constexpr WizardButtons kF{false, false, false, true, false};

}  // namespace

TEST(WizardPages, Walks) {
    struct Walk {
        const char* what;
        bool uninstall;
        bool licence;
        bool password;
        std::vector<Step> steps;
    };
    const std::vector<Walk> walks = {
        {"licence: agree gates next, back/next keep it", false, true, false,
         {{Ev::Next, P::Licence, kLoff, A::None},
          {Ev::Next, P::Licence, kLoff, A::None},  // disabled: nothing happens
          {Ev::AgreeOn, P::Licence, kLon, A::None},
          {Ev::Back, P::Welcome, kW, A::None},
          {Ev::Next, P::Licence, kLon, A::None},  // agree still ticked
          {Ev::AgreeOff, P::Licence, kLoff, A::None},
          {Ev::Back, P::Welcome, kW, A::None},    // back always re-enables next
          {Ev::Next, P::Licence, kLoff, A::None},
          {Ev::AgreeOn, P::Licence, kLon, A::None},
          {Ev::Next, P::Destination, kLon, A::None},
          {Ev::Back, P::Licence, kLon, A::None},
          {Ev::Next, P::Destination, kLon, A::None},
          {Ev::Cancel, P::Destination, kLon, A::AskCancel},
          {Ev::Next, P::Installing, kI, A::StartInstall},
          {Ev::Back, P::Installing, kI, A::None},
          {Ev::Cancel, P::Installing, kI, A::AskCancelInstall},
          {Ev::Done, P::Finish, kF, A::None},
          {Ev::Cancel, P::Finish, kF, A::None},
          {Ev::Finish, P::Finish, kF, A::Finish}}},
        {"no licence: straight to the destination and back", false, false, false,
         {{Ev::Cancel, P::Welcome, kW, A::AskCancel},
          {Ev::Next, P::Destination, kLon, A::None},
          {Ev::Back, P::Welcome, kW, A::None},
          {Ev::Next, P::Destination, kLon, A::None},
          {Ev::Next, P::Installing, kI, A::StartInstall},
          {Ev::DoneFailed, P::Installing, kI, A::Finish}}},
        {"password after the licence: an empty box gates next, a wrong one stays, a right one is not asked again",
         false, true, true,
         {{Ev::Next, P::Licence, kLoff, A::None},
          {Ev::AgreeOn, P::Licence, kLon, A::None},
          {Ev::Typed, P::Licence, kLon, A::None},    // not on the page: next keeps the agreement's state
          {Ev::Emptied, P::Licence, kLon, A::None},
          {Ev::Next, P::Password, kLoff, A::None},   // empty box: next disabled
          {Ev::Next, P::Password, kLoff, A::None},
          {Ev::Typed, P::Password, kLon, A::None},
          {Ev::Emptied, P::Password, kLoff, A::None},
          {Ev::Typed, P::Password, kLon, A::None},
          {Ev::Back, P::Licence, kLon, A::None},     // agree still ticked
          {Ev::Next, P::Password, kLon, A::None},    // the box kept its text
          {Ev::Cancel, P::Password, kLon, A::AskCancel},
          {Ev::Next, P::Password, kLon, A::CheckPassword},
          {Ev::Wrong, P::Password, kLoff, A::None},  // cleared: next disabled again
          {Ev::Typed, P::Password, kLon, A::None},
          {Ev::Next, P::Password, kLon, A::CheckPassword},
          {Ev::Right, P::Destination, kLon, A::None},
          {Ev::Right, P::Destination, kLon, A::None},  // not on the page: nothing
          {Ev::Back, P::Licence, kLon, A::None},     // the password page is skipped once accepted
          {Ev::Next, P::Destination, kLon, A::None},
          {Ev::Next, P::Installing, kI, A::StartInstall},
          {Ev::Done, P::Finish, kF, A::None}}},
        {"password without a licence: welcome, password, destination", false, false, true,
         {{Ev::Next, P::Password, kLoff, A::None},
          {Ev::Back, P::Welcome, kW, A::None},
          {Ev::Typed, P::Welcome, kW, A::None},
          {Ev::Next, P::Password, kLon, A::None},
          {Ev::Next, P::Password, kLon, A::CheckPassword},
          {Ev::Wrong, P::Password, kLoff, A::None},
          {Ev::Back, P::Welcome, kW, A::None},
          {Ev::Next, P::Password, kLoff, A::None},
          {Ev::Typed, P::Password, kLon, A::None},
          {Ev::Next, P::Password, kLon, A::CheckPassword},
          {Ev::Right, P::Destination, kLon, A::None},
          {Ev::Back, P::Welcome, kW, A::None},
          {Ev::Next, P::Destination, kLon, A::None}}},
        {"uninstall", true, true, true,
         {{Ev::Back, P::Welcome, kW, A::None},
          {Ev::Cancel, P::Welcome, kW, A::AskCancel},
          {Ev::Next, P::Welcome, kW, A::RunUninstall},
          {Ev::Uninstalled, P::UninstallFinish, kF, A::None},
          {Ev::Cancel, P::UninstallFinish, kF, A::None},
          {Ev::Finish, P::UninstallFinish, kF, A::Finish}}},
    };
    for (const auto& w : walks) {
        WizardState s = StartState(w.uninstall, w.licence, w.password);
        EXPECT_EQ(s.buttons, kW);
        for (size_t i = 0; i < w.steps.size(); ++i) {
            const Step& st = w.steps[i];
            EXPECT_EQ(Apply(s, st.event), st.action) << w.what << " step " << i;
            EXPECT_EQ(s.page, st.page) << w.what << " step " << i;
            EXPECT_EQ(s.buttons, st.buttons) << w.what << " step " << i;
        }
    }
}

TEST(WizardTexts, BothModes) {
    InstallerConfig c;
    c.displayName = "Notes";
    c.versionText = "";
    c.defaultSubfolder = "\\Nordwick Notes";
    WizardTexts t = ComposeWizardTexts(c, false, "C:\\Program Files\\");
    EXPECT_EQ(t.caption, "Notes Installer - Quillset");
    EXPECT_EQ(t.welcometitle, "Welcome to the Notes installer!");
    EXPECT_EQ(t.welcomelabel, "Quillset will install Notes  on your computer.");  // empty version: two blanks
    EXPECT_EQ(t.clicknext1, "Click 'Next' to continue.");
    EXPECT_EQ(t.installpathlabel, "Install Notes to:");
    EXPECT_EQ(t.installpath, "C:\\Program Files\\Nordwick Notes");
    EXPECT_EQ(t.clicknext2, "Click 'Next' to begin installing Notes.");
    EXPECT_EQ(t.installinglabel, "Installing Notes...");
    EXPECT_EQ(t.finishlabel, "Notes was successfully installed on your computer.");
    EXPECT_EQ(t.launch, "Run Notes.");
    EXPECT_EQ(t.passwordlabel, "Please enter the password to install Notes.");
    EXPECT_EQ(ProposedDestination("D:\\", c), "D:\\Nordwick Notes");

    WizardTexts u = ComposeWizardTexts(c, true, "");
    EXPECT_EQ(u.caption, "Notes Uninstaller - Quillset");
    EXPECT_EQ(u.welcometitle, "Welcome to the Notes Uninstaller!");
    EXPECT_EQ(u.welcomelabel, "Quillset will uninstall Notes from your computer.");
    EXPECT_EQ(u.clicknext1, "Click 'Next' to begin uninstalling Notes.");
    EXPECT_EQ(u.uninstallfinishlabel, "Notes was successfully removed from your computer.");
}

namespace {

// 13 pixels a line, about 6 pixels a character.
TextMeasure FakeMeasure(int welcomeLines) {
    TextMeasure m;
    m.wrappedHeight = [welcomeLines](Ctl c, int) { return c == Ctl::welcomelabel ? 13 * welcomeLines : 13; };
    m.naturalSize = [](Ctl) { return Box{0, 0, 100, 13}; };
    return m;
}

}  // namespace

TEST(WizardLayoutRules, DesignSize) {
    const WizardLayout l = ComputeWizardLayout(kWizardClientWidth, kWizardClientHeight, FakeMeasure(1));
    struct Want { Ctl c; Box box; };
    const Want wants[] = {
        {Ctl::pages, {6, 5, 494, 314}},
        {Ctl::cancel, {419, 325, 81, 26}},
        {Ctl::next, {332, 325, 81, 26}},
        {Ctl::finish, {332, 325, 81, 26}},
        {Ctl::back, {251, 325, 81, 26}},
        {Ctl::welcometitle, {166, 16, 312, 13}},
        {Ctl::welcomelabel, {166, 64, 312, 13}},
        {Ctl::closeall, {166, 109, 312, 13}},
        {Ctl::clicknext1, {166, 285, 100, 13}},
        {Ctl::license, {16, 66, 462, 198}},
        {Ctl::agree, {16, 280, 321, 18}},
        {Ctl::installpath, {166, 85, 239, 21}},
        {Ctl::change, {413, 85, 65, 22}},
        {Ctl::clicknext2, {166, 285, 312, 13}},
        {Ctl::installprogress, {166, 85, 312, 25}},
        {Ctl::launch, {190, 109, 312, 18}},
        {Ctl::readme, {190, 141, 312, 18}},
        {Ctl::clickfinish, {166, 285, 100, 13}},
        {Ctl::clickfinish2, {166, 285, 100, 13}},
        {Ctl::passwordtitle, {166, 16, 100, 13}},
        {Ctl::passwordlabel, {166, 64, 312, 13}},
        {Ctl::password, {166, 85, 239, 21}},  // the same box as installpath
    };
    for (const auto& w : wants) EXPECT_EQ(l[w.c], w.box) << static_cast<int>(w.c);
}

TEST(WizardLayoutRules, WrappedWelcomeMovesCloseallDown) {
    const WizardLayout one = ComputeWizardLayout(kWizardClientWidth, kWizardClientHeight, FakeMeasure(1));
    const WizardLayout two = ComputeWizardLayout(kWizardClientWidth, kWizardClientHeight, FakeMeasure(2));
    EXPECT_EQ(two[Ctl::closeall].top - one[Ctl::closeall].top, 13);
    EXPECT_EQ(two[Ctl::welcomelabel].height, 26);
}

TEST(WizardLayoutRules, FolderChooser) {
    const ChooserLayout l = ComputeChooserLayout(kChooserClientWidth, kChooserClientHeight);
    EXPECT_EQ(l.directory, (Box{6, 6, 259, 262}));
    EXPECT_EQ(l.cancel, (Box{184, 274, 81, 26}));
    EXPECT_EQ(l.ok, (Box{97, 274, 81, 26}));
}

namespace {

// Text of a font scaled with the DPI: lines of 13 pixels at 96 DPI, a
// natural label 100 pixels wide.
TextMeasure ScaledMeasure(int dpi, int checkBoxWidth = 0) {
    TextMeasure m;
    m.wrappedHeight = [dpi](Ctl, int) { return ScaleForDpi(13, dpi); };
    m.naturalSize = [dpi](Ctl) { return Box{0, 0, ScaleForDpi(100, dpi), ScaleForDpi(13, dpi)}; };
    if (checkBoxWidth > 0) m.checkBoxWidth = [checkBoxWidth](Ctl) { return checkBoxWidth; };
    return m;
}

bool Inside(const Box& b, int width, int height) {
    return b.left >= 0 && b.top >= 0 && b.width > 0 && b.height > 0 && b.left + b.width <= width &&
           b.top + b.height <= height;
}

}  // namespace

TEST(WizardLayoutRules, ScaledByDpi) {
    EXPECT_EQ(ScaleForDpi(81, 96), 81);
    EXPECT_EQ(ScaleForDpi(81, 144), 122);  // 121.5, rounded up
    EXPECT_EQ(ScaleForDpi(5, 144), 8);     // 7.5
    EXPECT_EQ(ScaleForDpi(357, 192), 714);
    EXPECT_EQ(ScaleForDpi(13, 120), 16);   // 16.25

    // At 96 DPI the scaled rules are the design rules.
    const WizardLayout design = ComputeWizardLayout(kWizardClientWidth, kWizardClientHeight, ScaledMeasure(96));
    const WizardLayout plain = ComputeWizardLayout(kWizardClientWidth, kWizardClientHeight, FakeMeasure(1));
    for (size_t i = 0; i < design.boxes.size(); ++i) EXPECT_EQ(design.boxes[i], plain.boxes[i]) << i;

    for (int dpi : {120, 144, 192}) {
        const int w = ScaleForDpi(kWizardClientWidth, dpi), h = ScaleForDpi(kWizardClientHeight, dpi);
        const WizardLayout l = ComputeWizardLayout(w, h, ScaledMeasure(dpi), dpi);
        const Box& pages = l[Ctl::pages];
        EXPECT_EQ(pages, (Box{ScaleForDpi(6, dpi), ScaleForDpi(5, dpi), w - ScaleForDpi(12, dpi),
                              h - ScaleForDpi(5, dpi) - 2 * ScaleForDpi(6, dpi) - ScaleForDpi(26, dpi)}))
            << dpi;
        EXPECT_EQ(l[Ctl::cancel].width, ScaleForDpi(81, dpi));
        EXPECT_EQ(l[Ctl::back].left + l[Ctl::back].width, l[Ctl::next].left) << "back touches next at " << dpi;
        EXPECT_EQ(l[Ctl::welcometitle].left, ScaleForDpi(150, dpi) + ScaleForDpi(16, dpi));
        EXPECT_EQ(l[Ctl::cancel].top + l[Ctl::cancel].height + ScaleForDpi(6, dpi), h) << dpi;
        for (Ctl c : {Ctl::pages, Ctl::cancel, Ctl::next, Ctl::back, Ctl::finish})
            EXPECT_TRUE(Inside(l[c], w, h)) << static_cast<int>(c) << " at " << dpi;
        for (size_t i = static_cast<size_t>(Ctl::Image1); i < l.boxes.size(); ++i)
            EXPECT_TRUE(Inside(l.boxes[i], pages.width, pages.height)) << i << " at " << dpi;
    }

    const ChooserLayout chooser = ComputeChooserLayout(ScaleForDpi(kChooserClientWidth, 192),
                                                       ScaleForDpi(kChooserClientHeight, 192), 192);
    EXPECT_EQ(chooser.directory, (Box{12, 12, 518, 524}));
    EXPECT_EQ(chooser.cancel, (Box{368, 548, 162, 52}));
    EXPECT_EQ(chooser.ok, (Box{194, 548, 162, 52}));
}

TEST(WizardLayoutRules, CheckBoxesGrowToTheirCaption) {
    struct Case {
        int dpi;
        int need;
        int agree, launch, readme;
    };
    const Case cases[] = {
        {96, 200, 321, 312, 312},   // the design widths already fit
        {96, 400, 400, 312, 312},   // a wider caption widens a box
        {96, 2000, 462, 312, 312},  // but never past the page's right margin
        {144, 600, 600, 432, 432},  // scaled, no box passes that margin
    };
    for (const Case& c : cases) {
        const WizardLayout l = ComputeWizardLayout(ScaleForDpi(kWizardClientWidth, c.dpi),
                                                   ScaleForDpi(kWizardClientHeight, c.dpi),
                                                   ScaledMeasure(c.dpi, c.need), c.dpi);
        EXPECT_EQ(l[Ctl::agree].width, c.agree) << c.dpi << " " << c.need;
        EXPECT_EQ(l[Ctl::launch].width, c.launch) << c.dpi << " " << c.need;
        EXPECT_EQ(l[Ctl::readme].width, c.readme) << c.dpi << " " << c.need;
    }
}
