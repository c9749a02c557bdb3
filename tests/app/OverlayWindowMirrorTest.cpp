// Overlay windows shown on the desktop where one of its screens shows the display.
#include "platform/GuiApplication.h"

#include "app/OverlayWindowMirror.h"
#include "platform/Compositing.h"
#include "platform/OverlayWindows.h"

#include "TestSupport.h"

#include <QScreen>

using namespace testing_support;
namespace windows = platform::windows;

namespace {

// Fixture with two simulated displays: display 4, whose real screen is "DP-1", and display 5 on
// "HDMI-2". The mirror is installed so that windows made through platform::windows reach it, and
// its lookup resolves only "DP-1" to a screen.
class OverlayWindowMirrorTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        useMachine(R"({"displays": [
            {"id": 4, "vendor": 1507, "bounds": {"x": 1000, "y": 500, "width": 1920, "height": 1080}, "realScreen": "DP-1"},
            {"id": 5, "vendor": 4268, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 500}, "realScreen": "HDMI-2"}]})");
        windows::setMirror(mirror);
    }
    void TearDown() override
    {
        // Each test may force the compositing state, so the override is cleared before the next
        // test reads the real state.
        platform::compositing::setActiveForTesting(std::nullopt);
        windows::setMirror(nullptr);
        CleanDefaultsTest::TearDown();
    }
    // Makes a window the way the display store makes an overlay: in simulated desktop coordinates,
    // fully transparent, click-through and at the overlay level.
    static windows::WindowID dimmer(uint32_t displayID, const QRect& frame)
    {
        windows::WindowSpec windowOptions;
        windowOptions.displayID = displayID;
        windowOptions.frame = frame;
        windowOptions.alpha = 0.0;
        windowOptions.ignoresMouse = true;
        windowOptions.level = windows::overlayLevel;
        return windows::create(windowOptions);
    }
    // What the window draws, alpha included: the same everywhere it draws.
    static QColor fillOf(QWidget* widget) { return widget->grab(QRect(0, 0, 1, 1)).toImage().pixelColor(0, 0); }
    // The offscreen desktop's one screen stands for "DP-1"; no screen is called anything else.
    std::shared_ptr<OverlayWindowMirror> mirror = std::make_shared<OverlayWindowMirror>([](const QString& name) {
        return name == QLatin1String("DP-1") ? QGuiApplication::primaryScreen() : nullptr;
    });
};

} // namespace

TEST_F(OverlayWindowMirrorTest, PlacesFramesRelativeToTheScreen)
{
    struct Case {
        QRect frame, simulated, real, expected;
    };
    // A frame is moved from the simulated display's bounds onto its real screen. In the third case
    // the frame starts 960,540 past the simulated origin 1000,500, half of 1920x1080, so on a
    // 1920x1080 screen at 0,0 it lands at 960,540. In the first case the real screen is twice the
    // size, so the frame doubles. The second case keeps a one-pixel frame one pixel at the real
    // origin 100,200.
    const std::vector<Case> cases{
        {QRect(1000, 500, 1920, 1080), QRect(1000, 500, 1920, 1080), QRect(0, 0, 3840, 2160), QRect(0, 0, 3840, 2160)},
        {QRect(1000, 500, 1, 1), QRect(1000, 500, 1920, 1080), QRect(100, 200, 960, 540), QRect(100, 200, 1, 1)},
        {QRect(1960, 1040, 960, 540), QRect(1000, 500, 1920, 1080), QRect(0, 0, 1920, 1080), QRect(960, 540, 960, 540)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverlayWindowMirror::placed(c.frame, c.simulated, c.real), c.expected);
}

TEST_F(OverlayWindowMirrorTest, ADisplayShownOnTheDesktopGetsARealClickThroughWindow)
{
    const windows::WindowID shown = dimmer(4, QRect(1000, 500, 1920, 1080));
    // Display 5's real screen "HDMI-2" resolves to no screen, so the mirror keeps no widget for
    // it.
    const windows::WindowID unseen = dimmer(5, QRect(0, 0, 1000, 500));
    windows::orderFront(shown);
    windows::orderFront(unseen);
    windows::setAlpha(shown, 0.6);

    QWidget* widget = mirror->widget(shown);
    ASSERT_TRUE(widget);
    EXPECT_FALSE(mirror->widget(unseen)) << "no desktop screen shows that display";
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowTransparentForInput);
    // Its colour with the opacity in its alpha channel, in a window that has one: no compositor draws a
    // shadow beneath such a window, which would darken the screen further.
    EXPECT_TRUE(widget->testAttribute(Qt::WA_TranslucentBackground));
    // The window's own opacity stays at 1.0 because the 0.6 is carried in the fill's alpha
    // channel.
    EXPECT_EQ(widget->windowOpacity(), 1.0);
    const QColor fill = fillOf(widget);
    EXPECT_EQ(fill.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(fill.alphaF(), 0.6, 0.01);
    // The frame covers all of display 4, so the widget covers the whole screen standing for
    // "DP-1".
    EXPECT_EQ(widget->geometry(), QGuiApplication::primaryScreen()->geometry());

    windows::close(shown);
    EXPECT_FALSE(mirror->widget(shown));
}

TEST_F(OverlayWindowMirrorTest, AWindowWithNothingToDimIsNotMapped)
{
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited);
        platform::compositing::setActiveForTesting(composited);
        // As the display store makes it at start: shown, fully transparent.
        const windows::WindowID id = dimmer(4, QRect(1000, 500, 1920, 1080));
        windows::orderFront(id);
        // At alpha 0 the widget may not exist yet or may exist hidden; either way nothing is
        // mapped.
        EXPECT_FALSE(mirror->widget(id) && mirror->widget(id)->isVisible());
        windows::setAlpha(id, 0.3);
        ASSERT_TRUE(mirror->widget(id));
        EXPECT_TRUE(mirror->widget(id)->isVisible());
        windows::setAlpha(id, 0.0);
        EXPECT_FALSE(mirror->widget(id)->isVisible()) << "brightness 100 again";
        windows::close(id);
    }
}

TEST_F(OverlayWindowMirrorTest, WithoutACompositorTheWindowIsDrawnAsLinesAndNeverWhole)
{
    const windows::WindowID id = dimmer(4, QRect(1000, 500, 1920, 1080));
    windows::orderFront(id);
    struct Case {
        double alpha;
        int level;
    };
    // Alpha maps to sixteenths of rows: 0.25 × 16 gives 4 and 0.8 × 16 = 12.8 gives 13. An alpha
    // of 0.01 gives 0, which leaves nothing to draw.
    for (const Case c : {Case{0.01, 0}, Case{0.25, 4}, Case{0.5, 8}, Case{0.8, 13}, Case{1.0, 15}}) {
        SCOPED_TRACE(c.alpha);
        // Set on every pass because the first pass would otherwise start from the real compositing
        // state.
        platform::compositing::setActiveForTesting(false);
        windows::setAlpha(id, c.alpha);
        QWidget* widget = mirror->widget(id);
        if (c.level == 0) {
            EXPECT_FALSE(widget && widget->isVisible()) << "too faint for a single line";
            continue;
        }
        ASSERT_TRUE(widget);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(fillOf(widget).alpha(), 255) << "X draws no opacity without a compositor";
        EXPECT_EQ(widget->mask(), OverlayWindowMirror::lines(widget->size(), c.level));
        EXPECT_NE(widget->mask(), QRegion(widget->rect())) << "never drawn whole";

        // A compositor starts: see-through again; it stops: lines again.
        platform::compositing::setActiveForTesting(true);
        // Under a compositor the mask is cleared and the fill's alpha carries the opacity again.
        EXPECT_TRUE(widget->mask().isEmpty());
        EXPECT_NEAR(fillOf(widget).alphaF(), c.alpha, 0.01);
        EXPECT_TRUE(widget->isVisible());
        platform::compositing::setActiveForTesting(false);
        EXPECT_EQ(widget->mask(), OverlayWindowMirror::lines(widget->size(), c.level));
        EXPECT_EQ(fillOf(widget).alpha(), 255);
    }
}

TEST_F(OverlayWindowMirrorTest, LinesTakeTheirShareOfEveryBandOfRows)
{
    struct Case {
        double opacity;
        int level;
    };
    // The cases pin the mapping: 0.04 × 16 = 0.64 gives 1 while 0.03 gives 0, and 1.0 gives 15,
    // not 16. Values below zero and NaN give 0, and values above one give 15.
    for (const Case c : {Case{-1, 0}, Case{0.0, 0}, Case{0.03, 0}, Case{0.04, 1}, Case{0.5, 8}, Case{0.96, 15},
                         Case{1.0, 15}, Case{7.0, 15}, Case{std::nan(""), 0}})
        EXPECT_EQ(OverlayWindowMirror::lineLevel(c.opacity), c.level) << c.opacity;

    // 7x3 and 1x1 have no full band of 16 rows, so only the bound on the leftover rows applies to
    // them.
    for (const QSize size : {QSize(1366, 768), QSize(7, 3), QSize(1, 1), QSize(40, 100)}) {
        for (int level = 0; level <= 15; ++level) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " level " << level);
            const QRegion lines = OverlayWindowMirror::lines(size, level);
            EXPECT_TRUE(QRegion(QRect(QPoint(), size)).contains(lines.boundingRect()) || lines.isEmpty());
            int rows = 0;
            for (int y = 0; y < size.height(); ++y) {
                // A row counts as whole only if the region covers every pixel of it, and as none
                // only if the region touches none of it.
                const bool whole = lines.intersected(QRect(0, y, size.width(), 1)) == QRegion(0, y, size.width(), 1);
                const bool none = !lines.intersects(QRect(0, y, size.width(), 1));
                EXPECT_TRUE(whole || none) << "row " << y << " is taken whole or not at all";
                rows += whole ? 1 : 0;
            }
            // Every full band of 16 rows has exactly `level` of them; the first row darkens first.
            const int bands = size.height() / 16;
            EXPECT_GE(rows, bands * level);
            // For 40x100 at level 8 there are 6 full bands and 4 leftover rows, so the taken rows
            // must number 48 to 48 + min(8, 4) = 52.
            EXPECT_LE(rows, bands * level + std::min(level, size.height() % 16));
            // Row 0 is taken exactly when the level is above zero.
            EXPECT_EQ(lines.contains(QPoint(0, 0)), level > 0);
            // Adjacent taken rows may merge into one rectangle, so 768 rows allow at most 385
            // rectangles.
            EXPECT_LE(lines.rectCount(), (size.height() + 1) / 2 + 1) << "a few hundred rectangles at most";
        }
    }
}
