// Overlay windows shown on the desktop where one of its screens shows the display.
#include "platform/GuiApplication.h"

#include "app/OverlayWindowMirror.h"
#include "platform/OverlayWindows.h"

#include "TestSupport.h"

#include <QScreen>

using namespace testing_support;
namespace windows = platform::windows;

namespace {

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
        windows::setMirror(nullptr);
        CleanDefaultsTest::TearDown();
    }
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
    EXPECT_NEAR(widget->windowOpacity(), 0.6, 0.01);
    EXPECT_EQ(widget->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(Qt::black));

    windows::close(shown);
    EXPECT_FALSE(mirror->widget(shown));
}
