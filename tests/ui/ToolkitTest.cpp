/*
 * Tests the ui toolkit one piece at a time: where icons come from and how they draw, springs and
 * the animate helper, palettes and the colour scheme read from the appearance defaults, and window
 * masking without a compositor. It also covers colour parsing, fitting windows to a screen, elided
 * labels and the Switch control. Most tests are tables of inputs and expected results; widget
 * tests render with grab() and compare pixel colours with palette colours, often through
 * contrastRatio. SchemeFromDefaults resets the standard and global defaults domains around each
 * test so an appearance set by one test does not reach the next, and AnimationSwitch turns
 * animations back on after each of its tests.
 */
#include "platform/GuiApplication.h"

#include "ui/Animation.h"
#include "ui/DisplayText.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"
#include "ui/ScreenFit.h"
#include "ui/WindowEntrance.h"
#include "ui/Switch.h"
#include "ui/WindowShape.h"

#include "SymbolInk.h"
#include "TestSupport.h"
#include "platform/Compositing.h"
#include "platform/Defaults.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace ui;

namespace {

// Every symbol the popover, its menus, the small views and the sliders name.
const QStringList usedSymbols{
    "display", "display.2", "gear", "gearshape", "arrow.clockwise", "sun.max", "sun.min", "sun.max.circle.fill",
    "circle.lefthalf.filled", "moon", "moon.circle", "speaker.wave.2", "speaker.slash", "plus", "minus",
    "ellipsis", "checkmark", "power", "rectangle.on.rectangle", "sparkles", "bookmark.circle",
    "calendar.badge.clock", "eye", "arrow.counterclockwise.icloud", "questionmark.circle",
    "exclamationmark.triangle", "person.crop.circle.badge.checkmark", "book.fill", "lightbulb.fill",
    // The schedules window.
    "clock.badge.plus", "trash", "bolt.slash", "checkmark.square.fill", "square",
};

// Pixels with any ink, and whether every inked pixel has the colour asked for.
struct Ink {
    int pixels = 0;
    bool allInColor = true;
};

// Only pixels at least half opaque count as ink, so antialiased fringes neither add to the count
// nor fail the colour check. Each counted pixel must be within 3 of the asked colour in red, green
// and blue. Converting to ARGB32 makes pixel() return unpremultiplied values that compare directly
// with the colour.
Ink inkOf(const QPixmap& pm, const QColor& color)
{
    Ink ink;
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 128)
                continue;
            ++ink.pixels;
            // Premultiplying edge pixels may round a channel by a step or two.
            if (std::abs(qRed(p) - color.red()) > 3 || std::abs(qGreen(p) - color.green()) > 3
                || std::abs(qBlue(p) - color.blue()) > 3)
                ink.allInColor = false;
        }
    }
    return ink;
}

// A plain QObject with an int property that animate can drive by name, read back directly through
// level without any widget. Its Q_OBJECT is why the file includes its own moc output.
class AnimatedThing : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level MEMBER level)
public:
    int level = 0;
};

class AnimationSwitch : public ::testing::Test {
protected:
    // Turns animations back on after every test in this fixture, including one that failed after
    // turning them off.
    void TearDown() override { setAnimationsEnabled(true); }
};

} // namespace

TEST(Icons, SourceFollowsThemeThenOwnDrawingThenFallback)
{
    // The theme under test has only these three icon names; withTheme answers whether a name is
    // installed.
    const QSet<QString> fullTheme{"video-display-symbolic", "audio-volume-medium-symbolic", "list-add-symbolic"};
    const auto withTheme = [&](const QString& name) { return fullTheme.contains(name); };
    const auto noTheme = [](const QString&) { return false; };
    struct Case {
        QString symbol;
        bool themeInstalled;
        IconSource expected;
    };
    // A symbol whose theme name the installed theme has comes from the theme. Without a theme,
    // when the theme lacks the name, or when the symbol has no theme counterpart, it comes from
    // the bundled drawings. A name with no drawing, the empty name and a path-like name get the
    // fallback.
    const Case cases[] = {
        {"display", true, IconSource::theme},
        {"display", false, IconSource::bundled},
        {"speaker.wave.2", true, IconSource::theme},
        {"plus", false, IconSource::bundled},
        // Mapped, but this theme lacks it.
        {"moon", true, IconSource::bundled},
        // No theme counterpart at all.
        {"sparkles", true, IconSource::bundled},
        {"sun.max.circle.fill", true, IconSource::bundled},
        {"no.such.symbol", true, IconSource::fallback},
        {"", true, IconSource::fallback},
        {"../icons/display", false, IconSource::fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol.toStdString());
        // Both branches are made std::function because the two lambdas have different types and
        // the conditional operator needs one.
        EXPECT_EQ(iconSource(c.symbol, c.themeInstalled ? std::function<bool(const QString&)>(withTheme) : noTheme),
                  c.expected);
    }
}

TEST(Icons, EverySymbolWeUseHasADrawingOfItsOwn)
{
    for (const QString& symbol : usedSymbols) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(hasBundledSymbol(symbol));
    }
}

TEST(Icons, EverySymbolRendersInTheAskedColourAndUnknownNamesStillShowAGlyph)
{
    const QColor color(200, 30, 60);
    QStringList symbols = usedSymbols;
    // An unknown name and the empty name are drawn too and must still give a visible glyph.
    symbols << "no.such.symbol" << "";
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        const QPixmap pm = symbolPixmap(symbol, 24, color);
        ASSERT_EQ(pm.size(), QSize(24, 24));
        const Ink ink = inkOf(pm, color);
        // More than 12 inked pixels and fewer than 432, three quarters of the 576 in a 24 × 24
        // pixmap.
        EXPECT_GT(ink.pixels, 12) << "nearly empty";
        EXPECT_LT(ink.pixels, 24 * 24 * 3 / 4) << "nearly a solid block";
        EXPECT_TRUE(ink.allInColor);

        const QIcon icon = symbolIcon(symbol);
        EXPECT_FALSE(icon.isNull());
        // Only the amount of the icon's ink is checked here; its colour per mode is checked in
        // IconColourFollowsTheRowState.
        EXPECT_GT(inkOf(icon.pixmap(QSize(16, 16)), palette(currentColorScheme()).text).pixels, 6);
    }
}

TEST(Icons, VariableSymbolsFillTheirPartsWithTheLevel)
{
    struct Case {
        QString symbol;
        double value;
        QString layer;
    };
    // speaker.wave.2 picks a layer by level: the bare speaker up to 0.01, one wave at 0.3 and 0.5,
    // and both waves at 0.8 and above. Levels outside the range act as the nearest end, so 7 is
    // full and −1 empty; NaN is empty too. A symbol without layers, sun.max, gives back its own
    // name.
    const Case cases[] = {
        {"speaker.wave.2", 0.0, "speaker"},
        {"speaker.wave.2", 0.01, "speaker"},
        {"speaker.wave.2", 0.3, "speaker.wave.1"},
        {"speaker.wave.2", 0.5, "speaker.wave.1"},
        {"speaker.wave.2", 0.8, "speaker.wave.2"},
        {"speaker.wave.2", 1.0, "speaker.wave.2"},
        {"speaker.wave.2", 7.0, "speaker.wave.2"},
        {"speaker.wave.2", -1.0, "speaker"},
        {"speaker.wave.2", std::nan(""), "speaker"},
        {"sun.max", 0.2, "sun.max"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbol.toStdString() << " " << c.value);
        EXPECT_EQ(variableSymbolLayer(c.symbol, c.value), c.layer);
    }
    // Fuller levels put more ink in the colour asked for.
    const QColor color(10, 20, 200);
    // Counts the inked pixels of the speaker drawn at a level; the count must grow strictly from 0
    // to 0.5 to 1.
    const auto fullInk = [&](double v) { return inkOf(variableSymbolPixmap("speaker.wave.2", v, 24, color), color).pixels; };
    EXPECT_LT(fullInk(0.0), fullInk(0.5));
    EXPECT_LT(fullInk(0.5), fullInk(1.0));
}

TEST(Icons, IconColourFollowsTheRowState)
{
    const Palette p = palette(currentColorScheme());
    // Normal, disabled and selected icons draw in the current palette's text, secondary text and
    // active text colours.
    const struct {
        QIcon::Mode mode;
        QColor color;
    } cases[] = {{QIcon::Normal, p.text}, {QIcon::Disabled, p.secondaryText}, {QIcon::Selected, p.activeText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        const Ink ink = inkOf(symbolIcon("gearshape").pixmap(QSize(24, 24), c.mode), c.color);
        EXPECT_GT(ink.pixels, 12);
        EXPECT_TRUE(ink.allInColor);
    }
}

TEST(Icons, HighDensityPixmapsHaveMorePixelsForTheSamePoints)
{
    // A device pixel ratio of 2 doubles the pixels to 32 × 32, while the pixmap still measures 16
    // × 16 points.
    const QPixmap pm = symbolPixmap("display", 16, Qt::black, 2.0);
    EXPECT_EQ(pm.size(), QSize(32, 32));
    EXPECT_EQ(pm.devicePixelRatio(), 2.0);
    EXPECT_EQ(pm.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(Springs, SettleOnTargetAndOnlyUnderDampedOnesOvershoot)
{
    struct Case {
        Spring spring;
        bool overshoots;
    };
    // All nine presets swing past 1; damping 1.0 and 1.6, critically damped and overdamped, must
    // not. A Spring is written as {response, damping}, the order the trace prints.
    const Case cases[] = {
        {springs::buttonLight, true},       {springs::buttonDim, true},      {springs::buttonActive, true},
        {springs::sliderValue, true},       {springs::sliderDragging, true}, {springs::sliderLabel, true},
        {springs::stepperPress, true},      {springs::stepperRelease, true}, {springs::popoverSections, true},
        {Spring{0.3, 1.0}, false},          {Spring{0.3, 1.6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spring.response << "/" << c.spring.damping);
        // Every spring starts at 0 at time 0.
        EXPECT_EQ(springValue(c.spring, 0), 0.0);
        const double settle = springSettlingTime(c.spring);
        EXPECT_GT(settle, 0.0);
        EXPECT_LT(settle, 3.0);
        double peak = 0;
        // Sampled every millisecond up to three times the settling time; from the settling time
        // on, every sample stays within 1e-3 of 1.
        for (double t = 0; t <= settle * 3; t += 0.001) {
            const double v = springValue(c.spring, t);
            peak = std::max(peak, v);
            if (t >= settle) {
                ASSERT_NEAR(v, 1.0, 1e-3) << "at " << t;
            }
        }
        // An overshooting spring must pass 1.0005, clear of rounding; the others never go above 1.
        if (c.overshoots)
            EXPECT_GT(peak, 1.0005);
        else
            EXPECT_LE(peak, 1.0);
    }
}

// The settling time found by stepping through time, a step of response / 200 at a time.
double steppedSettlingTime(Spring spring)
{
    // The response is floored at 1e-3 so that a zero response still steps forward. With response
    // 0.5, the step is 0.0025 and the cap 10.
    const double response = std::max(spring.response, 1e-3);
    const double cap = 20 * response;
    const double step = response / 200;
    double last = 0;
    // Keeps the last sampled time that is still more than 1e-3 away from 1. The spring counts as
    // settled one step later, but never later than the cap.
    for (double t = step; t <= cap; t += step) {
        if (std::abs(1 - springValue(spring, t)) > 1e-3)
            last = t;
    }
    return std::min(last + step, cap);
}

TEST(Springs, SettlingTimeAgreesWithSteppingThroughTime)
{
    // The list also holds zero damping and zero response, the two edge cases for the floor and the
    // cap.
    const Spring cases[] = {
        springs::buttonLight,   springs::buttonDim,    springs::buttonActive,   springs::sliderValue,
        springs::sliderDragging, springs::sliderLabel, springs::stepperPress,   springs::stepperRelease,
        springs::popoverSections,
        Spring{0.5, 0.2},  // rings for a long time
        Spring{0.5, 0.05}, // rings until the cap
        Spring{0.3, 1.0},  Spring{0.3, 1.6}, Spring{0.4, 0.0}, Spring{0.0, 0.8},
    };
    for (const Spring& spring : cases) {
        SCOPED_TRACE(testing::Message() << spring.response << "/" << spring.damping);
        const double exact = springSettlingTime(spring);
        const double stepped = steppedSettlingTime(spring);
        // Stepping lands up to one step after the moment the spring settles.
        const double step = std::max(spring.response, 1e-3) / 200;
        // The exact time may lie at most one step before the stepped one and never after it, with
        // 1e-9 allowed for floating-point error.
        EXPECT_LE(exact, stepped + 1e-9);
        EXPECT_GE(exact, stepped - step - 1e-9);
        EXPECT_EQ(springSettlingTime(spring), exact) << "the same answer every time";
    }
}

TEST_F(AnimationSwitch, AHiddenViewTakesItsValueAtOnceAndAShownOneAnimates)
{
    setAnimationsEnabled(true);
    QWidget view;
    view.resize(100, 40);
    // A hidden view takes the value at once and no animation is made, in both the spring form and
    // the duration-and-easing form.
    EXPECT_EQ(animate(&view, "minimumWidth", 80, springs::sliderValue), nullptr);
    EXPECT_EQ(view.minimumWidth(), 80);
    EXPECT_EQ(animate(&view, "minimumHeight", 30, 200, QEasingCurve::InOutQuad), nullptr);
    EXPECT_EQ(view.minimumHeight(), 30);
    // No animation object exists among the view's children.
    EXPECT_TRUE(view.findChildren<QAbstractAnimation*>().isEmpty());

    // Once shown, the same call returns an animation already running; it is stopped so it does not
    // run past the test.
    view.show();
    QAbstractAnimation* animation = animate(&view, "minimumWidth", 20, springs::sliderValue);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    animation->stop();
}

TEST_F(AnimationSwitch, OffSetsTheValueAtOnce)
{
    // With animations off, both forms set the property at once and return nullptr, even on an
    // object that is not a widget.
    setAnimationsEnabled(false);
    AnimatedThing thing;
    EXPECT_EQ(animate(&thing, "level", 100, springs::sliderValue), nullptr);
    EXPECT_EQ(thing.level, 100);
    EXPECT_EQ(animate(&thing, "level", 40, 300, QEasingCurve::InOutQuad), nullptr);
    EXPECT_EQ(thing.level, 40);
}

TEST_F(AnimationSwitch, OnFollowsTheSpringPastTheTargetAndEndsOnIt)
{
    setAnimationsEnabled(true);
    AnimatedThing thing;
    // Damping 0.5 is below 1, so the value should swing past 1000 before it rests.
    QAbstractAnimation* animation = animate(&thing, "level", 1000, Spring{0.3, 0.5});
    ASSERT_NE(animation, nullptr);
    // Driven by hand rather than by the animation timer.
    animation->pause();
    int peak = 0;
    // Sampled every 5 ms up to the animation's own duration, keeping the highest value seen.
    for (int ms = 0; ms <= animation->duration(); ms += 5) {
        animation->setCurrentTime(ms);
        peak = std::max(peak, thing.level);
    }
    EXPECT_GT(peak, 1000);
    animation->setCurrentTime(animation->duration());
    // At the full duration the property equals the target exactly.
    EXPECT_EQ(thing.level, 1000);
}

TEST_F(AnimationSwitch, ANewTargetReplacesTheRunningAnimation)
{
    setAnimationsEnabled(true);
    AnimatedThing thing;
    // A QPointer, because starting the second animation may delete the first as well as stop it.
    QPointer<QAbstractAnimation> first = animate(&thing, "level", 100, springs::sliderValue);
    ASSERT_TRUE(first);
    QAbstractAnimation* second = animate(&thing, "level", 0, springs::sliderValue);
    ASSERT_NE(second, nullptr);
    // Either way, the first one no longer drives the property.
    EXPECT_TRUE(!first || first->state() == QAbstractAnimation::Stopped);
    second->pause();
    second->setCurrentTime(second->duration());
    EXPECT_EQ(thing.level, 0);
}

TEST(Scheme, PalettesDifferAndStayReadable)
{
    const Palette light = palette(ColorScheme::light);
    const Palette dark = palette(ColorScheme::dark);
    EXPECT_NE(light.background, dark.background);
    EXPECT_NE(light.text, dark.text);
    // Contrast ratios on the 1-to-21 scale, black on white being 21: at least 7 for text, 4.5 for
    // secondary text and 3 for the accent against cards, in both schemes. Both palettes share one
    // card shadow.
    for (const Palette& p : {light, dark}) {
        EXPECT_GE(contrastRatio(p.text, p.background), 7.0);
        EXPECT_GE(contrastRatio(p.text, p.cardBackground), 7.0);
        EXPECT_GE(contrastRatio(p.secondaryText, p.background), 4.5);
        EXPECT_GE(contrastRatio(p.secondaryText, p.cardBackground), 4.5);
        EXPECT_GE(contrastRatio(p.accent, p.cardBackground), 3.0);
        EXPECT_EQ(p.cardShadow, QColor(0, 0, 0, 41));
    }
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

TEST(Scheme, TextOnTheAccentReadsInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const Palette p = palette(scheme);
        // Text on the accent reads at 4.5:1, and the accent itself stands at 3:1 against the
        // window.
        EXPECT_GE(contrastRatio(p.accentText, p.accent), 4.5);
        EXPECT_GE(contrastRatio(p.accent, p.background), 3.0) << "the button stands out of its window";
        // A chosen menu row and selected text wear the same accent.
        const QPalette q = qtPalette(scheme);
        // qtPalette's highlight is the accent, and its highlighted text reads on it at 4.5:1.
        EXPECT_EQ(q.color(QPalette::Highlight), p.accent);
        EXPECT_GE(contrastRatio(q.color(QPalette::HighlightedText), q.color(QPalette::Highlight)), 4.5);
    }
}

TEST(Scheme, EveryCallerSharesOnePalettePerScheme)
{
    // Equal cache keys show each call returns the same shared palette; a palette built anew would
    // get a key of its own.
    EXPECT_EQ(qtPalette(ColorScheme::light).cacheKey(), qtPalette(ColorScheme::light).cacheKey());
    EXPECT_EQ(qtPalette(ColorScheme::dark).cacheKey(), qtPalette(ColorScheme::dark).cacheKey());
    EXPECT_NE(qtPalette(ColorScheme::light).color(QPalette::Window), qtPalette(ColorScheme::dark).color(QPalette::Window));
}

class SchemeFromDefaults : public testing_support::CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // The global domain is reset before and after each test as well, so an appearance written
        // there does not leak.
        global().resetForTesting();
    }
    void TearDown() override
    {
        global().resetForTesting();
        CleanDefaultsTest::TearDown();
    }
    // global() names the global domain; standard() comes from the base fixture.
    platform::DefaultsDomain& global() { return platform::DefaultsDomain::named("NSGlobalDomain"); }
};

TEST_F(SchemeFromDefaults, DarkOnlyWhenTheAppearanceSaysDark)
{
    struct Case {
        QVariant user;
        QVariant global;
        ColorScheme expected;
    };
    // The standard domain wins over the global one, so Light there overrides a global Dark. Only
    // the exact string Dark counts: lower-case dark, the number 1 and no value at all give light.
    const Case cases[] = {
        {{}, {}, ColorScheme::light},
        {"Dark", {}, ColorScheme::dark},
        {{}, "Dark", ColorScheme::dark},
        {"Light", "Dark", ColorScheme::light},
        {"dark", {}, ColorScheme::light},
        {1, {}, ColorScheme::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user.toString().toStdString() << "/" << c.global.toString().toStdString());
        standard().setObject("AppleInterfaceStyle", c.user);
        global().setObject("AppleInterfaceStyle", c.global);
        EXPECT_EQ(currentColorScheme(), c.expected);
    }
}

TEST_F(SchemeFromDefaults, WatcherReportsEachChangeOnce)
{
    SchemeWatcher watcher;
    QSignalSpy spy(&watcher, &SchemeWatcher::changed);
    // Starts light, since the defaults are clean.
    EXPECT_EQ(watcher.scheme(), ColorScheme::light);

    standard().setObject("AppleInterfaceStyle", "Dark");
    // One change to dark gives one signal carrying the new scheme.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ColorScheme>(), ColorScheme::dark);
    // A key other than the appearance key emits nothing.
    standard().setObject("SomethingElse", true);
    EXPECT_EQ(spy.size(), 1);
    // Dark is set globally before it is removed from the standard domain, so the scheme never
    // leaves dark and nothing is emitted.
    global().setObject("AppleInterfaceStyle", "Dark");
    standard().removeObject("AppleInterfaceStyle");
    EXPECT_EQ(spy.size(), 1) << "still dark through the global domain";
    global().removeObject("AppleInterfaceStyle");
    // Only removing the last Dark changes the scheme, which gives the second signal.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<ColorScheme>(), ColorScheme::light);
}

// Open windows, alerts and menus follow a change of the appearance; read back from their palettes.
TEST_F(SchemeFromDefaults, OpenWindowsAlertsAndMenusFollowTheScheme)
{
    QWidget window(nullptr, Qt::Window);
    // followScheme makes the window's palette follow later appearance changes; the alert and the
    // menu are registered the same way.
    followScheme(&window);
    auto* child = new QPushButton(QStringLiteral("Cancel"), &window);
    window.show();
    QMessageBox alert;
    followScheme(&alert);
    alert.setText(QStringLiteral("Delete Preset"));
    alert.show();
    QMenu menu;
    followScheme(&menu);
    menu.addAction(QStringLiteral("Quit"));
    menu.popup(QPoint(10, 10));
    QPushButton prominent(QStringLiteral("Add Schedule"), &window);
    // A prominent button takes the accent as its button colour and accent text as its text colour.
    setProminent(&prominent, true);

    const auto expectScheme = [&](ColorScheme scheme) {
        const Palette p = palette(scheme);
        // The child button is checked too: it must follow its window without a followScheme call
        // of its own.
        for (const QWidget* widget : std::initializer_list<const QWidget*>{&window, child, &alert, &menu}) {
            SCOPED_TRACE(widget->metaObject()->className());
            EXPECT_EQ(widget->palette().color(QPalette::Window), p.background);
            EXPECT_EQ(widget->palette().color(QPalette::WindowText), p.text);
        }
        EXPECT_EQ(prominent.palette().color(QPalette::Button), p.accent);
        EXPECT_EQ(prominent.palette().color(QPalette::ButtonText), p.accentText);
    };
    // Lets pending events deliver the palettes before they are read.
    QCoreApplication::processEvents();
    expectScheme(ColorScheme::light);
    // There and back, twice: each switch reaches the windows already open.
    for (int round = 0; round < 2; ++round) {
        // Each write to the defaults is followed by processEvents so that the change reaches open
        // widgets before the check.
        standard().setObject("AppleInterfaceStyle", "Dark");
        QCoreApplication::processEvents();
        expectScheme(ColorScheme::dark);
        standard().removeObject("AppleInterfaceStyle");
        QCoreApplication::processEvents();
        expectScheme(ColorScheme::light);
    }
    menu.close();
}

// A widget wearing a style sheet of its own kept the palette it was first polished with, and so did its
// children: the popover's "Settings" stayed dark on dark. Each switch polishes them anew, hand-given
// colours of the children included, and a sheet made of the scheme's colours is made again.
TEST_F(SchemeFromDefaults, WidgetsWithAStyleSheetOfTheirOwnFollowEverySwitch)
{
    // The scheme is made the application's, starting from a light appearance.
    followSchemeInApplication();
    testing_support::setDarkAppearance(false);
    QWidget window(nullptr, Qt::Window);
    followScheme(&window);
    auto* layout = new QVBoxLayout(&window);
    auto* fixed = new QToolButton(&window);
    fixed->setText(QStringLiteral("Settings"));
    // A style sheet of its own that sets no colour: after each switch it must stay as written
    // while the button's text follows the scheme.
    fixed->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 4px; }"));
    layout->addWidget(fixed);
    auto* box = new QWidget(&window);
    box->setObjectName(QStringLiteral("Box"));
    // setSchemeStyleSheet takes a function of the scheme, and the sheet is made anew from it on
    // each switch, so it always names the current card colour.
    setSchemeStyleSheet(box, [](ColorScheme scheme) {
        return QStringLiteral("#Box { background: %1; }").arg(cssColor(palette(scheme).cardBackground));
    });
    layout->addWidget(box);
    auto* inside = new QVBoxLayout(box);
    auto* plain = new QLabel(QStringLiteral("Note"), box);
    inside->addWidget(plain);
    auto* secondary = new QLabel(QStringLiteral("Hint"), box);
    // followSchemeColors runs this callback on each switch, so the label's hand-set secondary
    // colour is redone for the new scheme.
    followSchemeColors(secondary, [secondary] {
        QPalette own = secondary->palette();
        own.setColor(QPalette::WindowText, palette(currentColorScheme()).secondaryText);
        secondary->setPalette(own);
    });
    inside->addWidget(secondary);
    window.show();
    // Dark, light and dark again cover both directions and a return to a scheme already seen.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ColorScheme::dark);
        QCoreApplication::processEvents();
        const Palette p = palette(scheme);
        EXPECT_EQ(fixed->styleSheet(), QStringLiteral("QToolButton { padding: 1px 4px; }"));
        EXPECT_EQ(fixed->palette().color(QPalette::ButtonText), p.text);
        EXPECT_EQ(plain->palette().color(QPalette::WindowText), p.text);
        EXPECT_EQ(secondary->palette().color(QPalette::WindowText), p.secondaryText);
        EXPECT_TRUE(box->styleSheet().contains(cssColor(p.cardBackground))) << box->styleSheet().toStdString();
        const QImage image = window.grab().toImage();
        // grab() returns device pixels, so the point 2 in from the box's corner is scaled by the
        // image's ratio.
        const QPoint inside = (box->geometry().topLeft() + QPoint(2, 2)) * image.devicePixelRatio();
        // The box is drawn in the card colour, not merely given a sheet that names it.
        EXPECT_EQ(image.pixelColor(inside).rgb(), p.cardBackground.rgb());
    }
    // The program's style back in light, as the next test expects to find it.
    testing_support::setDarkAppearance(false);
}

// The stock symbols of a dialog's OK, Save and Cancel are small pictures, blurred at a scale of 2: the
// program's dialogs show words alone.
TEST_F(SchemeFromDefaults, DialogButtonsShowNoStockSymbols)
{
    followSchemeInApplication();
    // Standard buttons made by a button box and by a message box, with the application's style in
    // place, carry no icon.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons.buttons()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(button->icon().isNull());
    }
    QMessageBox alert;
    alert.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    for (QAbstractButton* button : alert.buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
}

TEST_F(SchemeFromDefaults, WindowsOfOneSchemeShareTheStylesCacheKey)
{
    // The style caches its drawings under the palette's cache key: a window opened after another
    // must reuse them, not add its own. The programs make the scheme theirs at start.
    followSchemeInApplication();
    QCoreApplication::processEvents();
    // Each call builds, shows and destroys a window holding a button and returns the cache key of
    // that button's palette. The second window opens after the first is gone.
    const auto keyOfAButton = [] {
        QWidget window(nullptr, Qt::Window);
        followScheme(&window);
        QPushButton button(QStringLiteral("Save"), &window);
        window.show();
        return button.palette().cacheKey();
    };
    const qint64 first = keyOfAButton();
    EXPECT_EQ(keyOfAButton(), first);
}

TEST_F(SchemeFromDefaults, AProminentButtonIsFilledWithTheAccentExactly)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The second pass sets a dark appearance before its window is made, and processEvents lets
        // the change land first.
        if (dark)
            standard().setObject("AppleInterfaceStyle", "Dark");
        QCoreApplication::processEvents();
        QWidget window(nullptr, Qt::Window);
        followScheme(&window);
        QPushButton button(QStringLiteral("Create Preset"), &window);
        setProminent(&button, true);
        button.resize(140, 28);
        window.show();
        const QImage image = button.grab().toImage();
        // Sampled 6 pixels in from the left at half height, inside the button's fill.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        const Palette p = palette(dark ? ColorScheme::dark : ColorScheme::light);
        EXPECT_EQ(fill.rgb(), p.accent.rgb());
        // The button's text colour must read on the fill as it was actually drawn.
        EXPECT_GE(contrastRatio(p.accentText, fill), 4.5);
    }
}


// Controls that must be seen to be used stand at 3:1 against what is behind them, and a checked box
// wears the accent with a mark that reads on it. An unchecked box in dark was #2c2c2e edged in nearly
// the window colour (1.2:1); a scroll bar's handle was white on a white trough; an off switch's track
// stood at 1.6:1.
TEST_F(SchemeFromDefaults, CheckBoxesAndScrollBarHandlesStandOutOfTheirWindow)
{
    followSchemeInApplication();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // There from the other scheme, so the program's style hears of it whatever an earlier test left.
        testing_support::setDarkAppearance(!dark);
        testing_support::setDarkAppearance(dark);
        const Palette p = palette(dark ? ColorScheme::dark : ColorScheme::light);
        QWidget window(nullptr, Qt::Window);
        followScheme(&window);
        window.resize(300, 200);
        auto* off = new QCheckBox(QStringLiteral("Show"), &window);
        off->move(10, 10);
        auto* on = new QCheckBox(QStringLiteral("Show"), &window);
        on->setChecked(true);
        on->move(10, 50);
        auto* bar = new QScrollBar(Qt::Vertical, &window);
        bar->setRange(0, 1000);
        bar->setPageStep(200);
        bar->setGeometry(280, 0, 16, 200);
        auto* offSwitch = new Switch(QString(), &window);
        offSwitch->setGeometry(10, 100, 60, 30);
        window.show();
        const QImage image = window.grab().toImage();

        // The indicator's rectangle from the style is in the check box's coordinates; it is moved
        // into the window's, since the box is a direct child.
        const auto indicator = [&](QCheckBox* box) {
            QStyleOptionButton option;
            option.initFrom(box);
            return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
        };
        // testing_support::strongestContrast is given the unchecked box's area and the window
        // colour, and the box's edge must reach at least 3.
        const double unchecked = testing_support::strongestContrast(image, indicator(off), p.background);
        // RecordProperty writes the measured ratio into the test report for both schemes, whether
        // or not the check passes.
        RecordProperty(dark ? "dark unchecked box edge" : "light unchecked box edge", QString::number(unchecked, 'f', 2).toStdString());
        EXPECT_GE(unchecked, 3.0);
        const QRect checkedBox = indicator(on);
        // A pixel 3 in from the checked indicator's top-left corner is exactly the accent.
        EXPECT_EQ(image.pixelColor(checkedBox.left() + 3, checkedBox.top() + 3).rgb(), p.accent.rgb());
        EXPECT_GE(testing_support::strongestContrast(image, checkedBox, p.accent), 4.5) << "the mark on the accent";

        // The option is filled the way the scroll bar fills it for painting, so subControlRect
        // returns the handle where it was drawn; it is then moved into window coordinates.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->value();
        option.sliderValue = bar->value();
        option.subControls = QStyle::SC_All;
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                                 .translated(bar->pos());
        const QColor handleColour = image.pixelColor(handle.center());
        // With the value at 0 the handle sits at the top, so 40 pixels below its bottom lies bare
        // trough.
        const QColor trough = image.pixelColor(handle.center().x(), handle.bottom() + 40);
        // A switched-off switch: its track against the window and a card, and its knob on the track.
        const int middle = offSwitch->height() / 2;
        // The track is sampled 6 pixels in from the switch's right edge at half height.
        const QColor track = image.pixelColor(offSwitch->mapTo(&window, QPoint(offSwitch->width() - 6, middle)));
        // The formula takes the track to end ringRoom before the switch's right edge, and the off
        // knob to be trackHeight − 4 across and 2 in from the track's left end.
        const int knobCentre = offSwitch->width() - Switch::ringRoom - Switch::trackWidth + 2 + (Switch::trackHeight - 4) / 2;
        const QColor knob = image.pixelColor(offSwitch->mapTo(&window, QPoint(knobCentre, middle)));
        // The weaker of the track's contrasts, against the window and against a card, must reach
        // 3.
        const double trackRatio = std::min(contrastRatio(track, p.background), contrastRatio(track, p.cardBackground));
        RecordProperty(dark ? "dark switch off track" : "light switch off track", QString::number(trackRatio, 'f', 2).toStdString());
        EXPECT_GE(trackRatio, 3.0) << track.name().toStdString();
        EXPECT_GE(contrastRatio(knob, track), 3.0) << knob.name().toStdString() << " on " << track.name().toStdString();
        const double handleRatio = contrastRatio(handleColour, trough);
        RecordProperty(dark ? "dark scroll bar handle" : "light scroll bar handle", QString::number(handleRatio, 'f', 2).toStdString());
        EXPECT_GE(handleRatio, 3.0) << handleColour.name().toStdString() << " on " << trough.name().toStdString();
    }
}

// Without a compositor the see-through parts of a window show black: such a window is masked to its
// shape and paints it opaque; with one it stays translucent and unmasked. It follows a change while open.
TEST(WindowShapeTest, MaskedWithoutACompositorTranslucentWithOne)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(120, 80);
    // Compositing is forced on before the shape is made, so the window starts translucent and
    // unmasked.
    platform::compositing::setActiveForTesting(true);
    // The callback gives the window's shape, its rectangle with round corners of radius 24, built
    // from the current size so the mask follows resizes.
    auto* shape = new WindowShape(&window, [&window] {
        QPainterPath path;
        path.addRoundedRect(QRectF(window.rect()), 24, 24);
        return path;
    });
    window.show();
    // On, off and on again: the shape follows each change while the window is open.
    for (const bool composited : {true, false, true}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        platform::compositing::setActiveForTesting(composited);
        EXPECT_EQ(shape->opaque(), !composited);
        EXPECT_EQ(WindowShape::paintsOpaque(&window), !composited);
        EXPECT_EQ(window.mask().isEmpty(), composited);
        if (!composited) {
            // Corner pixels fall outside the rounding; the middle of the window and the middles of
            // its straight edges stay inside.
            const QRegion mask = window.mask();
            EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "a round corner is cut away";
            EXPECT_FALSE(mask.contains(QPoint(119, 79)));
            EXPECT_TRUE(mask.contains(QPoint(60, 40)));
            EXPECT_TRUE(mask.contains(QPoint(60, 0))) << "straight edges are kept whole";
            EXPECT_TRUE(mask.contains(QPoint(0, 40)));
        }
    }
    // A resize reshapes the mask.
    platform::compositing::setActiveForTesting(false);
    window.resize(200, 80);
    // x 180 lay outside the old 120-wide mask; after the resize it is inside.
    EXPECT_TRUE(window.mask().contains(QPoint(180, 40)));
    // nullopt drops the override and returns to real detection.
    platform::compositing::setActiveForTesting(std::nullopt);
    EXPECT_TRUE(platform::compositing::isActive()) << "offscreen counts as composited";
}

TEST(ColorFromHex, ReadsThreeSixAndEightDigitsAndNeverFails)
{
    struct Case {
        const char* text;
        int r, g, b;
    };
    // Every case, whatever its text, comes out with alpha 0.16. A three-digit text doubles each
    // digit, so abc gives aa, bb, cc, that is 170, 187, 204. Texts of a length colorFromHex cannot
    // use give the same colour as the empty text.
    const Case cases[] = {
        {"#303030", 48, 48, 48},
        {"303030", 48, 48, 48},
        {"##303030##", 48, 48, 48},
        {"#FFF", 255, 255, 255},
        {"abc", 170, 187, 204},
        {"#80FF0000", 255, 0, 0},  // the alpha byte is dropped
        {"#12345", 1, 1, 0},       // five characters
        {"", 1, 1, 0},
        {"GGGGGG", 0, 0, 0},       // six characters, no digit read
        {"30 30 30", 0, 0, 48},    // inner spaces stay; the scan stops at the first
        {"0x1234", 0, 18, 52},     // six characters counted, the prefix skipped
        {"#1234567890", 1, 1, 0},  // too long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor color = colorFromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(color, color.toRgb()); // an RGB colour: equality compares the colour model too
        EXPECT_NEAR(color.redF() * 255, c.r, 0.01);
        EXPECT_NEAR(color.greenF() * 255, c.g, 0.01);
        EXPECT_NEAR(color.blueF() * 255, c.b, 0.01);
        EXPECT_NEAR(color.alphaF(), 0.16, 0.001);
    }
}

TEST(ScreenFit, ContentGrowsUpToTheScreenLessItsMarginsThenScrolls)
{
    const QRect fullHD(0, 0, 1920, 1080);
    const QRect belowABar(0, 27, 1920, 1053);
    // The most height on offer is the free height less a margin above and below: 1080 − 16 = 1064,
    // 1053 − 16 = 1037 below a bar, and 600 − 16 = 584. Taller content is cut to that height and
    // scrolls, and a screen shorter than its margins gives 0. The width is left unchanged.
    const struct Case {
        QSize content;
        QRect available;
        int margin;
        QSize size;
        bool scrolls;
    } cases[] = {
        {{360, 700}, fullHD, 8, {360, 700}, false},
        {{360, 1064}, fullHD, 8, {360, 1064}, false},  // exactly the room there is
        {{360, 1065}, fullHD, 8, {360, 1064}, true},   // one point more
        {{360, 1128}, fullHD, 8, {360, 1064}, true},   // four displays' cards
        {{360, 5200}, fullHD, 8, {360, 1064}, true},   // sixteen
        {{360, 1128}, belowABar, 8, {360, 1037}, true}, // a bar takes room from the screen
        {{360, 1128}, fullHD, 0, {360, 1080}, true},
        {{780, 900}, QRect(0, 0, 800, 600), 8, {780, 584}, true},
        {{360, 1128}, QRect(), 8, {360, 1128}, false},  // no screen known: no limit
        {{360, 100}, QRect(0, 0, 800, 10), 8, {360, 0}, true}, // a screen smaller than its margins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content.height() << " on " << c.available.height());
        const ScreenFit fit = fitToScreen(c.content, c.available, c.margin);
        EXPECT_EQ(fit.size, c.size);
        EXPECT_EQ(fit.scrolls, c.scrolls);
    }
}

// A window enters centred in the free area; one larger than it (a small screen at scale 2) keeps its
// top-left edge, and with it its title bar, inside.
TEST(WindowEntrance, EndsCentredOrWithItsTopLeftInside)
{
    const QRect screen(0, 0, 1366, 768);
    const QRect belowABar(0, 30, 1366, 738);
    // 1366 − 1000 = 366 and 768 − 650 = 118 halve to 183, 59; below a bar, y is 30 + 44 = 74. Too
    // large both ways, the window keeps the area's top-left. Only taller: x is (683 − 600) / 2 =
    // 41 and y is 0. Only wider: x is the area's left, 100, and y is (384 − 300) / 2 = 42. With no
    // screen, the size is centred on 0, 0.
    const struct {
        QSize size;
        QRect available;
        QPoint origin;
    } cases[] = {
        {{1000, 650}, screen, {183, 59}},
        {{1000, 650}, belowABar, {183, 74}},
        {{1000, 650}, QRect(0, 0, 683, 384), {0, 0}},     // the settings window on 1366 x 768 at scale 2
        {{600, 650}, QRect(0, 0, 683, 384), {41, 0}},     // only taller: still centred across
        {{1000, 300}, QRect(100, 0, 683, 384), {100, 42}}, // only wider: still centred down
        {{1000, 650}, QRect(), {-500, -325}},             // no screen known: centred on the origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " in " << c.available.width() << "x"
                                        << c.available.height());
        EXPECT_EQ(centredOrigin(c.available, c.size), c.origin);
    }
}

// A window opens no larger than its screen's free area, its frame counted, and no smaller than its minimum.
TEST(WindowEntrance, OpensNoLargerThanItsScreen)
{
    const QRect fullHD(0, 0, 1920, 1080);
    const QRect fullHDAtTwo(0, 0, 960, 540);
    const QSize titleBar(2, 13);
    const QSize noFrame(0, 0);
    // The free area less the frame bounds the size: 540 − 13 = 527 under a title bar and 960 − 2 =
    // 958 across. The minimum outranks the area, so 700 × 500 opens even in a 683 × 384 area, and
    // a size equal to its minimum stays whole.
    const struct {
        const char* what;
        QSize size;
        QSize minimum;
        QRect available;
        QSize frame;
        QSize opens;
    } cases[] = {
        {"room enough", {740, 696}, {}, fullHD, titleBar, {740, 696}},
        {"the editor at scale 2, frame not known yet", {740, 696}, {}, fullHDAtTwo, noFrame, {740, 540}},
        {"the editor at scale 2 under a title bar", {740, 696}, {}, fullHDAtTwo, titleBar, {740, 527}},
        {"wider too", {1200, 696}, {}, fullHDAtTwo, titleBar, {958, 527}},
        {"Schedules on 1366 x 768 at scale 2: its minimum holds", {800, 600}, {700, 500}, QRect(0, 0, 683, 384), titleBar,
         {700, 500}},
        {"a fixed size stays", {900, 620}, {900, 620}, fullHDAtTwo, titleBar, {900, 620}},
        {"a free area below a bar", {740, 696}, {}, QRect(0, 32, 960, 508), noFrame, {740, 508}},
        {"no screen known", {740, 696}, {}, QRect(), noFrame, {740, 696}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openingSize(c.size, c.minimum, c.available, c.frame), c.opens);
    }
}

TEST(ElidedLabel, AsksForItsWholeTextButEndsInAnEllipsisWhenGivenLess)
{
    ElidedLabel label;
    label.setText(QStringLiteral("In sync with Built-in Retina Display"));
    // whole is the width of the full text, the width the label asks for.
    const int whole = label.sizeHint().width();
    // The least width is under a quarter of that, so the label can be squeezed well below its
    // text.
    EXPECT_LT(label.minimumSizeHint().width(), whole / 4);
    label.resize(whole, label.sizeHint().height());
    EXPECT_EQ(label.shownText(), label.text());
    // At half the width the text is cut at its end and keeps its start.
    label.resize(whole / 2, label.sizeHint().height());
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("…"))) << label.shownText().toStdString();
    EXPECT_TRUE(label.shownText().startsWith(QStringLiteral("In sync")));

    // A kept width holds the text whole up to it, so whatever sits beside it gives up room first.
    label.setKeptWidth(whole / 2);
    // setKeptWidth raises the least width to the kept width, but never past the whole text: 2 ×
    // whole gives whole.
    EXPECT_EQ(label.minimumSizeHint().width(), whole / 2);
    label.setKeptWidth(2 * whole);
    EXPECT_EQ(label.minimumSizeHint().width(), whole);
}

// A long name is cut where the label is told, whole in its tooltip; a name with line breaks shows on
// one line, whole while it fits; the least width is never the name's.
TEST(ElidedLabel, CutsLongNamesWhereToldKeepsLineBreaksOnOneLineAndTellsTheWholeNameInItsTooltip)
{
    const QString longName = QStringLiteral("Start ") + QString(200, QLatin1Char('x')) + QStringLiteral(" End");
    struct Case {
        const char* what;
        QString text;
        Qt::TextElideMode mode;
        int width; // 0: the label's own wish
        QString shown; // empty: the text cut short, checked by `starts` and `ends`
        bool starts;
        bool ends;
    };
    // Line breaks show as single spaces, CR LF as one and U+2029 as another. The long name is 200
    // x's between Start and End: cut at the end it keeps Start and loses End, cut in the middle it
    // keeps both.
    const Case cases[] = {
        {"short, at its width", QStringLiteral("Desk"), Qt::ElideRight, 0, QStringLiteral("Desk"), true, true},
        {"line break, at its width", QStringLiteral("Work\nDay"), Qt::ElideRight, 0, QStringLiteral("Work Day"), true, true},
        {"CR LF and a paragraph separator", QStringLiteral("A\r\nB\u2029C"), Qt::ElideMiddle, 0, QStringLiteral("A B C"), true, true},
        {"long, cut at the end", longName, Qt::ElideRight, 200, QString(), true, false},
        {"long, cut in the middle", longName, Qt::ElideMiddle, 200, QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElidedLabel label;
        label.setElideMode(c.mode);
        label.setText(c.text);
        label.show();
        const QSize wish = label.sizeHint();
        // Exactly one line tall, whatever the text.
        EXPECT_EQ(wish.height(), QFontMetrics(label.font()).height()) << "one line";
        EXPECT_LT(label.minimumSizeHint().width(), 60) << "a few letters, never the whole name";
        // A width of 0 in the table means the label's own wish.
        label.resize(c.width ? c.width : wish.width(), wish.height());
        const QString shown = label.shownText();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
            EXPECT_FALSE(label.isElided());
            // With the text whole, there is no tooltip.
            EXPECT_TRUE(label.toolTip().isEmpty()) << "nothing to tell";
            continue;
        }
        EXPECT_TRUE(label.isElided());
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shown), c.width);
        EXPECT_EQ(shown.startsWith(QStringLiteral("Start")), c.starts) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QStringLiteral("End")), c.ends) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("…")));
        // When the text is cut short, the tooltip holds the full text as given.
        EXPECT_EQ(label.toolTip(), c.text);
        // Given room again, the name is whole and the tooltip goes.
        label.resize(wish);
        EXPECT_FALSE(label.isElided());
        EXPECT_TRUE(label.toolTip().isEmpty());
    }

    // Set through QLabel, the tooltip follows when the label is drawn; one the owner set stays.
    ElidedLabel label;
    label.resize(120, 20);
    label.show();
    // Calling QLabel::setText through the base class skips ElidedLabel's own setText, yet the
    // tooltip is brought up to date when the label paints, which grab() forces.
    static_cast<QLabel&>(label).setText(longName);
    label.grab();
    EXPECT_EQ(label.toolTip(), longName);
    label.setToolTip(QStringLiteral("Mine"));
    label.setText(QStringLiteral("Short"));
    label.setText(longName);
    // A tooltip the owner set is kept through later texts, long or short.
    EXPECT_EQ(label.toolTip(), QStringLiteral("Mine"));
    // A name that looks like markup is shown as it is, not drawn as markup.
    ElidedLabel markup;
    markup.resize(60, 20);
    markup.show();
    markup.setText(QStringLiteral("<b>Bold</b> and a long tail of text"));
    // The markup reaches the tooltip escaped, so it shows as written.
    EXPECT_TRUE(markup.toolTip().contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt;"))) << markup.toolTip().toStdString();
}

#include "ToolkitTest.moc"

// An isolated name is cut inside its marks, which take no width and are never left open; the tooltip
// has the bare name.
TEST(ElidedLabel, CutsAnIsolatedNameInsideItsMarks)
{
    // U+2068 and U+2069, the first-strong isolate and pop directional isolate marks that
    // isolatedName puts around a name.
    const QChar fsi(0x2068);
    const QChar pdi(0x2069);
    // A right-to-left override followed by 150 letters, far wider than the 120 pixels allowed
    // below.
    const QString evil = QStringLiteral(u"\u202E") + QString(150, QLatin1Char('x'));
    const QFontMetrics metrics(QApplication::font());
    // The marks around an empty name have no width.
    EXPECT_EQ(metrics.horizontalAdvance(ui::isolatedName(QString())), 0) << "the marks draw nothing";
    struct Case {
        const char* what;
        QString text;
        Qt::TextElideMode mode;
        QString shownStart;
        QString shownEnd;
    };
    // Cut at the end, the ellipsis comes right before the closing mark; cut in the middle, the
    // name's tail does. Inside a longer text, the shown text ends with that text's own tail and
    // then a closing mark, so the isolate opened at the start is still closed.
    const Case cases[] = {
        {"isolated, cut at the end", ui::isolatedName(evil), Qt::ElideRight, QString(fsi) + QChar(0x202E), QStringLiteral("…") + pdi},
        {"isolated, cut in the middle", ui::isolatedName(evil), Qt::ElideMiddle, QString(fsi) + QChar(0x202E), QStringLiteral("x") + pdi},
        {"isolated inside a longer text", ui::isolatedName(evil) + QStringLiteral(" (currently connected)"), Qt::ElideMiddle,
         QString(fsi) + QChar(0x202E), QStringLiteral("nected)") + pdi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = ui::elidedName(c.text, metrics, 120, c.mode);
        EXPECT_TRUE(shown.startsWith(c.shownStart)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.shownEnd)) << shown.toStdString();
        EXPECT_EQ(shown.count(fsi), shown.count(pdi)) << "every isolate closed";
        EXPECT_TRUE(shown.contains(QStringLiteral("…")));
        EXPECT_LE(metrics.horizontalAdvance(shown), 120);
    }
    const QString shortName = ui::isolatedName(QStringLiteral("Desk"));
    EXPECT_EQ(ui::elidedName(shortName, metrics, 500), shortName) << "whole while it fits";
    ElidedLabel label;
    label.setText(ui::isolatedName(evil));
    label.resize(120, label.sizeHint().height());
    label.show();
    EXPECT_TRUE(label.isElided());
    // The tooltip holds the bare name, without the isolate marks.
    EXPECT_EQ(label.toolTip(), evil);
}

// A spring swings past its end: the knob may, the colours may not. Each frame of the swing printed
// "QColor::setAlphaF: invalid value" to the console.
TEST(Switch, AKnobPastItsEndDrawsInTheEndsColoursWithoutAWord)
{
    // Static so that the capture-less lambda, which converts to the QtMessageHandler function
    // pointer, can reach it; it is cleared in case the test runs again.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        warnings.append(message);
    });
    ui::Switch toggle(QStringLiteral("Enabled"));
    toggle.resize(toggle.sizeHint());
    // Knob positions 8% past each end, as a spring's swing gives.
    for (const qreal past : {1.08, -0.08}) {
        toggle.setKnobPosition(past);
        toggle.grab();
    }
    // withOpacity clamps the opacity: 1.3 gives full alpha and −0.1 none.
    EXPECT_EQ(withOpacity(QColor(0, 0, 0, 200), 1.3).alpha(), 255);
    EXPECT_EQ(withOpacity(QColor(0, 0, 0, 200), -0.1).alpha(), 0);
    // The earlier handler is put back before checking, so later tests log as before.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(Switch, ClicksAndKeysToggleItAndTheKnobRestsWhereTheStateSays)
{
    // With animations off for this scope, the knob lands on its end at once.
    AnimationsOff still;
    ui::Switch toggle(QStringLiteral("Enabled"));
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    EXPECT_TRUE(toggle.isCheckable());
    toggle.resize(toggle.sizeHint());
    // The hint includes room for the label as well as the track.
    EXPECT_GT(toggle.sizeHint().width(), ui::Switch::trackWidth) << "the label has room before the track";

    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.knobPosition(), 1.0);
    // Space toggles it from the keyboard.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Sent straight to the switch, a press and release of Space make one toggle; with the click
    // before it, that makes two toggled signals.
    QCoreApplication::sendEvent(&toggle, &press);
    QCoreApplication::sendEvent(&toggle, &release);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 2);

    // A state set quietly still shows once it is drawn.
    {
        // With signals blocked, setChecked changes the state without emitting toggled, yet once
        // the switch is drawn its knob rests at the checked end.
        const QSignalBlocker quiet(&toggle);
        toggle.setChecked(true);
    }
    toggle.grab();
    EXPECT_EQ(toggle.knobPosition(), 1.0);
}
