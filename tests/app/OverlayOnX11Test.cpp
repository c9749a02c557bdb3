// Software dimming of a virtual display that a real screen shows, on a private X server (Xvfb): what
// the screen's pixels show with no compositing manager, and with one (xcompmgr) starting and stopping.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "TestSupport.h"

#include "app/OverlayWindowMirror.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SoftwareControl.h"
#include "platform/Compositing.h"
#include "platform/OverlayWindows.h"

#include <QScreen>
#include <QTest>

using namespace testing_support;

namespace {

// How the screen looks, row by row.
struct Rows {
    int black = 0; // rows of black pixels only
    int white = 0; // rows of white pixels only
    int other = 0;
    int grey = -1; // the one grey level every pixel shows, or -1
};

Rows screenRows()
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    Rows rows;
    std::optional<int> grey;
    bool oneGrey = true;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        bool black = true;
        bool white = true;
        for (int x = 0; x < image.width(); ++x) {
            const int level = qGray(line[x]);
            black = black && level == 0;
            white = white && level == 255;
            if (!grey)
                grey = level;
            oneGrey = oneGrey && std::abs(level - *grey) <= 2;
        }
        (black ? rows.black : white ? rows.white : rows.other)++;
    }
    rows.grey = oneGrey && grey ? *grey : -1;
    return rows;
}

class OverlayOnX11Test : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        SoftwareControlStore::setSharedForTesting(&software);
        // A virtual display (dimmed by a window over its screen) shown by the server's one screen.
        const QString screen = QGuiApplication::primaryScreen()->name();
        useMachine(QStringLiteral(R"({"displays": [
            {"id": 1, "builtIn": true, "main": true, "vendor": 1552, "model": 1, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
            {"id": 5, "vendor": 4268, "model": 5, "productName": "Sidecar", "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46",
             "info": {"kCGDisplayIsVirtualDevice": true}, "bounds": {"x": 1512, "y": 0, "width": 1920, "height": 1080},
             "realScreen": "%1"}]})").arg(screen).toUtf8());
        platform::windows::setMirror(mirror);
        // Everything under the overlay is white.
        backdrop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        backdrop->setAutoFillBackground(true);
        QPalette white = backdrop->palette();
        white.setColor(QPalette::Window, Qt::white);
        backdrop->setPalette(white);
        backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(backdrop.get()));
        ASSERT_TRUE(QTest::qWaitFor([] { return screenRows().white == 768; }, 5000));
    }
    void TearDown() override
    {
        OwnStoreTest::TearDown();
        platform::windows::setMirror(nullptr);
        mirror.reset();
        backdrop.reset();
        SoftwareControlStore::setSharedForTesting(nullptr);
    }
    // The display store finds the virtual display in `mode`, and dims it in software to its saved level.
    DisplayPtr startWith(DisplayType mode, int savedBrightness)
    {
        Display probe(5, QStringLiteral("probe"), DisplayType::external, QStringLiteral("GPU"), 0, 0, 0);
        editPreference(probe, [&](DisplayPreference& record) {
            record.preferredControlMode = mode;
            record.lastKnownSoftwareControlBrightness = savedBrightness;
        });
        DisplayStore& s = installStore();
        installSoftwareControl(s);
        refreshAndWait(s);
        return connected(5);
    }
    // Waits until the screen shows the rows `expected` says, and gives what it shows then.
    static Rows settle(const std::function<bool(const Rows&)>& expected)
    {
        Rows rows;
        // What it shows when time runs out is what the caller checks.
        (void)QTest::qWaitFor([&] {
            rows = screenRows();
            return expected(rows);
        }, 5000);
        return rows;
    }

    SoftwareControlStore software;
    std::shared_ptr<OverlayWindowMirror> mirror = std::make_shared<OverlayWindowMirror>();
    std::unique_ptr<QWidget> backdrop;
};

} // namespace

TEST_F(OverlayOnX11Test, WithoutACompositorTheScreenIsDimmedByLinesAndNeverBlack)
{
    ASSERT_FALSE(platform::compositing::isActive()) << "the private server runs no compositing manager";
    const DisplayPtr display = startWith(DisplayType::software, 100);
    ASSERT_TRUE(display);
    // At 100 % there is nothing to dim: the screen stays as it is.
    QTest::qWait(300);
    EXPECT_EQ(screenRows().white, 768);

    struct Case {
        int brightness;
        int blackRows; // 768 rows in bands of 16, so many of each band
    };
    for (const Case c : {Case{50, 8 * 48}, Case{75, 4 * 48}, Case{0, 15 * 48}, Case{100, 0}}) {
        SCOPED_TRACE(c.brightness);
        display->setBrightness(c.brightness);
        const Rows rows = settle([&](const Rows& r) { return r.black == c.blackRows && r.white == 768 - c.blackRows; });
        EXPECT_EQ(rows.black, c.blackRows);
        EXPECT_EQ(rows.white, 768 - c.blackRows) << "every other row shows what lies under the overlay";
    }
}

TEST_F(OverlayOnX11Test, AVirtualDisplayInDDCModeLeavesItsScreenAlone)
{
    // As after a restart: the store makes the overlay for the virtual display and shows it, fully
    // transparent, whatever the display's mode.
    ASSERT_TRUE(startWith(DisplayType::external, 40));
    ASSERT_EQ(software.controllers.count(5), 1u);
    QTest::qWait(300);
    EXPECT_EQ(screenRows().white, 768);
}

TEST_F(OverlayOnX11Test, ACompositorStartingAndStoppingWhileDimmedSwitchesBetweenTranslucentAndLines)
{
    const DisplayPtr display = startWith(DisplayType::software, 50);
    ASSERT_TRUE(display);
    EXPECT_EQ(settle([](const Rows& r) { return r.black == 8 * 48; }).black, 8 * 48);
    {
        DesktopProgram compositor(QStringLiteral("xcompmgr"));
        ASSERT_TRUE(compositor.started());
        ASSERT_TRUE(QTest::qWaitFor([] { return platform::compositing::isActive(); }, 10000));
        // Half-transparent black over white: one grey, no lines.
        const Rows rows = settle([](const Rows& r) { return r.grey >= 120 && r.grey <= 136; });
        EXPECT_GE(rows.grey, 120);
        EXPECT_LE(rows.grey, 136);
        EXPECT_EQ(rows.black, 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return !platform::compositing::isActive(); }, 10000));
    const Rows rows = settle([](const Rows& r) { return r.black == 8 * 48 && r.white == 768 - 8 * 48; });
    EXPECT_EQ(rows.black, 8 * 48) << "lines again, not black";
    EXPECT_EQ(rows.white, 768 - 8 * 48);
}

// A compositor that draws shadows (xcompmgr -c) laid one beneath the whole overlay, so the screen showed
// darker than asked: 32 % at a dimming of 50, 28 % at the first step from 100. The level shown is the
// level asked, within 3 points, the first dimming after a start included.
void expectLevelsAsked(Display& display)
{
    for (const int brightness : {99, 30, 50, 70, 100}) {
        SCOPED_TRACE(brightness);
        display.setBrightness(brightness);
        // White under black at the asked opacity.
        const double asked = 100.0 - brightness;
        const auto shown = [](const Rows& r) { return r.grey < 0 ? -1.0 : 100.0 * (1.0 - r.grey / 255.0); };
        Rows rows;
        (void)QTest::qWaitFor([&] {
            rows = screenRows();
            return rows.grey >= 0 && std::abs(shown(rows) - asked) <= 3.0;
        }, 5000);
        ASSERT_GE(rows.grey, 0) << "one level over the whole screen, no shadow's edge; rows black " << rows.black
                                << ", white " << rows.white << ", other " << rows.other;
        EXPECT_NEAR(shown(rows), asked, 3.0);
    }
}

TEST_F(OverlayOnX11Test, UnderACompositorThatDrawsShadowsTheScreenShowsTheLevelAsked)
{
    DesktopProgram compositor(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
    ASSERT_TRUE(compositor.started());
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::compositing::isActive(); }, 10000));
    const DisplayPtr display = startWith(DisplayType::software, 100);
    ASSERT_TRUE(display);
    expectLevelsAsked(*display);
}

// The same compositor started while the overlay is hidden, under a window made since (as the overlay lies
// under Lumivo's own first window, made after it): shown again, it casts no shadow either.
TEST_F(OverlayOnX11Test, UnderACompositorThatDrawsShadowsStartedWhileTheOverlayIsHiddenTheScreenShowsTheLevelAsked)
{
    const DisplayPtr display = startWith(DisplayType::software, 100);
    ASSERT_TRUE(display);
    display->setBrightness(50);
    ASSERT_EQ(settle([](const Rows& r) { return r.black == 8 * 48; }).black, 8 * 48);
    display->setBrightness(100);
    ASSERT_EQ(settle([](const Rows& r) { return r.white == 768; }).white, 768);
    QWidget above(nullptr, Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    above.winId();
    DesktopProgram compositor(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
    ASSERT_TRUE(compositor.started());
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::compositing::isActive(); }, 10000));
    expectLevelsAsked(*display);
}

int main(int argc, char** argv)
{
    return runOnPrivateXServer(argc, argv, "1366x768x24", [] { return RUN_ALL_TESTS(); });
}
