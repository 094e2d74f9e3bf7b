// The wizard's control table and what is derived from it: the fixed IDs,
// the design sizes and the placement of the containers and side pictures.
#include <gtest/gtest.h>

#include "setup/controlids.h"
#include "setup/wizardlogic.h"

using namespace quill;

TEST(WizardControls, IdsComeFromTheTable) {
    const struct { Ctl c; int id; } ids[] = {
        {Ctl::mainback, mainformid::mainback}, {Ctl::next, mainformid::next},
        {Ctl::agree, mainformid::agree},       {Ctl::installpath, mainformid::installpath},
        {Ctl::Image5, mainformid::Image5},     {Ctl::clickfinish2, mainformid::clickfinish2},
    };
    for (const auto& w : ids) EXPECT_EQ(RowOf(w.c).id, w.id) << static_cast<int>(w.c);
    EXPECT_EQ(mainformid::next, 103);
    EXPECT_EQ(mainformid::clickfinish2, 182);
}

TEST(WizardControls, ContainersAndPicturesFollowTheirRules) {
    WizardLayout design = DesignLayout();
    EXPECT_EQ(design[Ctl::agree], (Box{0, 0, 321, 18}));
    EXPECT_EQ(design[Ctl::cancel], (Box{0, 0, 81, 26}));
    EXPECT_EQ(design[Ctl::welcometitle], (Box{}));

    TextMeasure m;
    m.wrappedHeight = [](Ctl, int) { return 13; };
    m.naturalSize = [](Ctl) { return Box{0, 0, 100, 13}; };
    const WizardLayout l = ComputeWizardLayout(kWizardClientWidth, kWizardClientHeight, m);
    EXPECT_EQ(l[Ctl::mainback], (Box{0, 0, kWizardClientWidth, kWizardClientHeight}));
    const Box page = {0, 0, l[Ctl::pages].width, l[Ctl::pages].height};
    int pages = 0, pictures = 0;
    for (const ControlRow& s : kWizardControls) {
        if (s.parent == Ctl::pages) {
            EXPECT_EQ(l[CtlOf(s)], page) << s.id;
            ++pages;
        }
        if (s.kind == ControlKind::Picture) {
            EXPECT_EQ(l[CtlOf(s)], (Box{0, 0, 150, page.height})) << s.id;
            ++pictures;
        }
    }
    EXPECT_EQ(pages, 7);
    EXPECT_EQ(pictures, 6);
    for (WizardPage p : kWizardPages) EXPECT_EQ(RowOf(PagePanel(p)).parent, Ctl::pages);
}
