/*
 * Checks the onboarding's visual pieces without opening a full window. niceButtonLook is checked
 * case by case for its label colour, scale, vertical offset, hover shadow and fill opacity in each
 * scheme, hovered and pressed. The button's label and linkColor are measured for a contrast ratio
 * of at least 4.5 against every colour they can sit on. NiceButton, AppIconHero and the bundled
 * image lookup are then checked as live widgets and resources, through a fixture that turns
 * animations off so hover values land at once.
 */
#include "platform/GuiApplication.h"

#include "onboarding/OnboardingComponents.h"
#include "ui/Animation.h"
#include "ui/EffectsView.h"
#include "ui/Scheme.h"

#include "SymbolInk.h"
#include "TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace onboarding;

TEST(NiceButton, LooksFollowSchemeHoverAndPress)
{
    // The expected labels are read from the shared palette rather than written as fixed colours.
    // Only the dark scheme's hovered row swaps the accent for the text colour.
    const QColor lightAccent = ui::palette(ui::ColorScheme::light).accent;
    const QColor darkAccent = ui::palette(ui::ColorScheme::dark).accent;
    const QColor darkPrimary = ui::palette(ui::ColorScheme::dark).text;
    struct Case {
        const char* name;
        ui::ColorScheme scheme;
        bool hovering;
        bool pressed;
        QColor label;
        double scale;
        double offsetY;
        bool hoverShadow;
    };
    // Pressing decides scale and offset whatever hovering is: both pressed rows expect 0.95 and a
    // drop of 1. The hover shadow follows hovering alone, so dark pressed without hover has none.
    const Case cases[] = {
        {"light at rest", ui::ColorScheme::light, false, false, lightAccent, 1.0, 0, false},
        {"light hovered keeps its label", ui::ColorScheme::light, true, false, lightAccent, 1.02, 0, true},
        {"light pressed while hovered", ui::ColorScheme::light, true, true, lightAccent, 0.95, 1, true},
        {"dark at rest is the accent", ui::ColorScheme::dark, false, false, darkAccent, 1.0, 0, false},
        {"dark hovered turns primary", ui::ColorScheme::dark, true, false, darkPrimary, 1.02, 0, true},
        {"dark pressed", ui::ColorScheme::dark, false, true, darkAccent, 0.95, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NiceButtonLook look = niceButtonLook(c.scheme, c.hovering, c.pressed);
        EXPECT_EQ(look.label.rgba(), c.label.rgba());
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        EXPECT_DOUBLE_EQ(look.offsetY, c.offsetY);
        // Only whether a hover shadow shows is checked, through its alpha, not which colour it
        // has.
        EXPECT_EQ(look.hoverShadow.alpha() > 0, c.hoverShadow);
        // Pressing darkens the top of the fill to the bottom's opacity.
        EXPECT_NEAR(look.fillTop.alphaF(), c.pressed ? look.fillBottom.alphaF() : look.fillBottom.alphaF() / 0.92, 0.01);
    }
    // The dark fill is #303030 at half of its 16 %.
    const NiceButtonLook dark = niceButtonLook(ui::ColorScheme::dark, false, false);
    // Only the red channel of the top fill is compared. The resting dark shadow has alpha 0, so it
    // draws nothing.
    EXPECT_EQ(dark.fillTop.red(), 48);
    EXPECT_NEAR(dark.fillTop.alphaF(), 0.08, 0.005);
    EXPECT_EQ(dark.shadow.alpha(), 0);
}

using testing_support::over;

// The label reads at 4.5:1 on the button's fill over every colour of the backdrop, at rest, hovered and
// pressed (the system blue read at 4.1:1 in dark).
TEST(NiceButton, LabelReadsOnItsFillInBothSchemes)
{
    // The fill is translucent, so over() composites it onto each backdrop stop before the ratio is
    // taken. Each scheme is checked at rest, hovered and pressed, on both ends of the fill.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const AmbientBackground::Look backdrop = AmbientBackground::look(scheme, 0);
        for (const bool hovering : {false, true})
            for (const bool pressed : {false, true}) {
                const NiceButtonLook look = niceButtonLook(scheme, hovering, pressed);
                for (const QColor& behind : backdrop.stops)
                    for (const QColor& fill : {look.fillTop, look.fillBottom}) {
                        const double ratio = ui::contrastRatio(look.label, over(fill, behind));
                        EXPECT_GE(ratio, 4.5) << (scheme == ui::ColorScheme::dark ? "dark" : "light") << " hovering "
                                              << hovering << " pressed " << pressed << " on " << behind.name().toStdString();
                    }
            }
        // After the sweep, the resting label is pinned to the scheme's palette accent, so the
        // bounds above hold for that accent itself.
        EXPECT_EQ(niceButtonLook(scheme, false, false).label, ui::palette(scheme).accent) << "the one accent";
    }
}

// Links read at 4.5:1 on the onboarding's backdrop and on the tutorial's window, whose backdrop is the
// popover material (the system blue read at 3.4:1 there in light).
TEST(Links, ReadOnEveryBackdropInBothSchemes)
{
    for (const ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        const QColor link = linkColor(scheme);
        const QColor material = ui::materialColor(ui::Material::popover, scheme);
        // The popover material is composited over pure black and over pure white, the two extremes
        // of what can lie beneath it. The plain background and every ambient stop are checked as
        // well.
        QList<QColor> backdrops{ui::palette(scheme).background, over(material, Qt::black), over(material, Qt::white)};
        for (const QColor& stop : AmbientBackground::look(scheme, 0).stops)
            backdrops.append(stop);
        for (const QColor& behind : backdrops)
            EXPECT_GE(ui::contrastRatio(link, behind), 4.5) << behind.name().toStdString();
    }
}

// Fixture for live widgets. The base setup runs first and its teardown last, and animations are
// off for the whole test so hover amounts jump straight to their end values.
class OnboardingWidgets : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ui::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        ui::setAnimationsEnabled(true);
        CleanDefaultsTest::TearDown();
    }
};

TEST_F(OnboardingWidgets, NiceButtonHoversAndClicksOnlyOnItsShape)
{
    int clicks = 0;
    NiceButton button(QStringLiteral("Continue"));
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.resize(button.sizeHint());
    button.show();

    // The widget takes its size hint, which leaves room around the drawn shape. Only the centre
    // click counts, so clicks ends at 1, not 2.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2)); // in the shadow's margin
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks, 1);

    // Enter and leave are sent as events rather than by moving the mouse. With animations off,
    // hoverAmount goes straight to 1 and back to 0.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_DOUBLE_EQ(button.hoverAmount(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
    EXPECT_DOUBLE_EQ(button.hoverAmount(), 0.0);
}

TEST_F(OnboardingWidgets, HeroTakesRoomForItsGlow)
{
    // The hero is always 54 larger than its icon size in each direction; for example, 88 gives a
    // 142 × 142 widget.
    for (const double size : {84.0, 88.0, 92.0, 104.0}) {
        AppIconHero hero(size);
        EXPECT_EQ(hero.size(), QSize(int(size) + 54, int(size) + 54));
    }
}

TEST(BundledImages, KnowsOnlyTheirOwnNames)
{
    // Known names load at any requested size. Names that are empty, unknown or carry a path prefix
    // such as ../ or images/ are refused by hasBundledImage, and bundledImage then returns a null
    // image.
    EXPECT_FALSE(bundledImage(QStringLiteral("smallAppIcon"), {88, 88}).isNull());
    EXPECT_FALSE(bundledImage(QStringLiteral("location_tutorial"), {436, 282}).isNull());
    for (const char* name : {"", "nothing", "../smallAppIcon", "images/smallAppIcon"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(hasBundledImage(QString::fromUtf8(name)));
        EXPECT_TRUE(bundledImage(QString::fromUtf8(name), {10, 10}).isNull());
    }
}
