/*
 * Drives the on-screen level indicator through its panel manager and its view widget, on virtual
 * time. One test renders the view widget in the light and the dark scheme and checks its geometry,
 * pixel colours and contrast. The others present views to display ids through the shared manager
 * and check four things: one panel per display, where it is placed, its one-second hold and fade,
 * and its mask without a compositor. The shared manager keeps its panels across tests, so the
 * fixture clears them and flushes deferred deletions after each test.
 */
#include "platform/GuiApplication.h"

#include "input/ModernOSD.h"
#include "platform/Compositing.h"
#include "ui/Animation.h"
#include "ui/EffectsView.h"
#include "ui/Scheme.h"

#include "SymbolInk.h"
#include "TestSupport.h"

#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace testing_support;

namespace {

class IndicatorTest : public VirtualTimeTest {
protected:
    // The shared manager holds its panels beyond the test. Clearing them and then flushing
    // deferred deletes destroys them before the next test builds its own, and the base teardown
    // runs last.
    void TearDown() override
    {
        ModernOSDManager::shared().clearPanels();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VirtualTimeTest::TearDown();
    }
    // Held for each test's whole life. The fade test switches animations on itself and off again
    // before it ends.
    ui::AnimationsOff still;
};

// Converts to ARGB32 so pixelColor reports the alpha the tests check, such as zero at the
// transparent corners.
QImage render(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b)
{
    // Sums the absolute red, green and blue differences and ignores alpha, so the result runs from
    // 0 to 765; black against white gives 765.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QColor at(const QImage& image, QPointF p)
{
    // Rounds the fractional point to the nearest pixel with toPoint before sampling.
    return image.pixelColor(p.toPoint());
}

} // namespace

TEST_F(IndicatorTest, RendersItsPartsInBothSchemes)
{
    // fillWidth is the expected fill in pixels: the 288-pixel track times current over maximum, so
    // 72 of 100 gives 207.36. The case that leaves out the track never reads it.
    struct Case {
        const char* name;
        OSDView view;
        double fillWidth;
        QStringList words;
    };
    const Case cases[] = {
        {"brightness", {QStringLiteral("sun.max"), 72, 100, false, false, 12}, 288 * 0.72, {"Lumivo"}},
        {"empty", {QStringLiteral("sun.min"), 0, 100, false, false, 12}, 0, {"Lumivo"}},
        {"full", {QStringLiteral("speaker.wave.2"), 100, 100, false, false, 12}, 288, {"Lumivo"}},
        {"extra brightness", {QStringLiteral("sun.max"), 40, 100, true, false, 12}, 288 * 0.4, {"Lumivo", "Ultra", "Bright"}},
        {"samsung", {QStringLiteral("speaker.wave.2"), 30, 100, false, true, 12}, 0, {"Lumivo", "Samsung", "Smart"}},
    };
    // Setting the key to Dark switches the scheme, and an empty QVariant removes it for light. The
    // key is cleared again after the loop so later tests start in light.
    for (const char* appearance : {"Light", "Dark"}) {
        standard().setObject(QStringLiteral("AppleInterfaceStyle"), appearance == std::string("Dark") ? QStringLiteral("Dark") : QVariant());
        // Palette and backdrop are read after the scheme changes, so each pass compares against
        // its own colours.
        const ui::Palette colors = ui::palette(ui::currentColorScheme());
        const QColor backdrop = ui::materialColor(ui::Material::hudWindow, ui::currentColorScheme());
        for (const Case& c : cases) {
            const std::string what = std::string(appearance) + " " + c.name;
            OSDViewWidget w;
            w.setView(c.view);
            const QImage image = render(w);
            const QRectF bounds(QPointF(0, 0), QSizeF(w.size()));

            // Nothing is cut off, and the corners around the pills show what lies behind the panel.
            for (const QRectF& part : {w.levelPillRect(), w.labelPillRect(), w.symbolRect(), w.trackRect(), w.numberRect()})
                EXPECT_TRUE(part.isEmpty() || bounds.contains(part)) << what;
            // The pixel at (0, 0) lies outside the rounded pills, so it must be fully transparent.
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << what;
            EXPECT_TRUE(w.labelPillRect().top() >= w.levelPillRect().bottom()) << what;
            EXPECT_NEAR(w.labelPillRect().center().x(), w.width() / 2.0, 1) << what;
            EXPECT_EQ(w.levelPillRect().height(), 60) << what;

            // The symbol is drawn.
            bool symbolInk = false;
            const QRectF symbol = w.symbolRect();
            // Scans the symbol's rectangle column by column and stops at the first pixel more than
            // 120 away from the backdrop.
            for (int x = int(symbol.left()); x < int(symbol.right()) && !symbolInk; ++x)
                for (int y = int(symbol.top()); y < int(symbol.bottom()) && !symbolInk; ++y)
                    symbolInk = distance(image.pixelColor(x, y), backdrop) > 120;
            EXPECT_TRUE(symbolInk) << what;

            QStringList words;
            for (const auto& [word, bold] : w.labelWords())
                words.append(word);
            EXPECT_EQ(words, c.words) << what;

            // When the view's isSamsungSmartDisplay flag is set, the track and number rectangles
            // are empty, so the track, fill and number checks are skipped for that case.
            if (c.view.isSamsungSmartDisplay) {
                EXPECT_TRUE(w.trackRect().isEmpty()) << what << ": symbol only";
                EXPECT_TRUE(w.numberRect().isEmpty()) << what;
                continue;
            }
            EXPECT_NEAR(w.trackRect().width(), 288, 0.5) << what;
            EXPECT_EQ(w.trackRect().height(), 12) << what;
            EXPECT_NEAR(w.fillRect().width(), c.fillWidth, 0.5) << what;
            // Expected colours are composited as drawn: the track colour over the backdrop, then
            // the fill over that composited track.
            const QColor track = over(w.trackColor(), backdrop);
            const QColor fill = over(w.fillColor(), track);
            // Skips the empty case, whose fill is 0 pixels wide and has no centre of its own to
            // sample.
            if (c.fillWidth > 4) {
                EXPECT_LT(distance(at(image, w.fillRect().center()), fill), 24) << what << ": the fill";
            }
            // The sample point sits 4 pixels inside the track's right end. A fill of 280 or more
            // would cover it, as in the full case (288), so that case is skipped.
            if (c.fillWidth < 280) {
                const QPointF empty(w.trackRect().right() - 4, w.trackRect().center().y());
                EXPECT_LT(distance(at(image, empty), track), 24) << what << ": the empty part of the track";
            }
            // Fill, track and number stand out from what is behind them.
            EXPECT_GE(ui::contrastRatio(fill, track), 2.0) << what;
            EXPECT_GE(ui::contrastRatio(colors.text, backdrop), 4.5) << what;
            bool numberInk = false;
            const QRectF number = w.numberRect();
            // Looks for any pixel within 60 of the text colour inside the number's rectangle; the
            // loop ends at the first hit.
            for (int x = int(number.left()); x < int(number.right()) && !numberInk; ++x)
                for (int y = int(number.top()); y < int(number.bottom()) && !numberInk; ++y)
                    numberInk = distance(image.pixelColor(x, y), colors.text) < 60;
            EXPECT_TRUE(numberInk) << what << ": the number";
        }
    }
    standard().setObject(QStringLiteral("AppleInterfaceStyle"), QVariant());
}

TEST_F(IndicatorTest, OnePanelPerDisplayHeldOneSecondAfterTheLastChange)
{
    useMachine(fourDisplayMachine("arm64"));
    ModernOSDManager& osd = ModernOSDManager::shared();
    OSDView view{QStringLiteral("sun.max"), 60, 100, false, false, 12};

    // Three presentations 300 ms apart raise the level from 60 to 70 on the same panel.
    osd.present(2, view);
    OSDPanel* panel = osd.panel(2);
    ASSERT_TRUE(panel);
    for (int step = 1; step <= 2; ++step) {
        clock.advance(300ms);
        view.currentProgress += 5;
        osd.present(2, view);
    }
    EXPECT_EQ(osd.panel(2), panel) << "updated in place";
    EXPECT_EQ(panel->viewWidget()->view().currentProgress, 70u);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowOpacity(), 1.0);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // placement centres a 400-pixel-wide panel and leaves 140 pixels below it, which the next two
    // lines check as plain arithmetic.
    EXPECT_EQ(panel->geometry(), OSDPanel::placement(screen, 120)) << "on the primary screen of the simulated machine";
    EXPECT_EQ(panel->geometry().left() + 200, screen.left() + screen.width() / 2);
    EXPECT_EQ(panel->geometry().bottom() + 1, screen.bottom() + 1 - 140);

    // The last change came 600 ms after the first, and the hold counts from that change. So the
    // panel is still up 999 ms later, and the next millisecond hides it with no fade, since
    // animations are off.
    clock.advance(999ms);
    EXPECT_TRUE(panel->isVisible()) << "the hold restarts with every change";
    clock.advance(1ms);
    EXPECT_FALSE(panel->isVisible());

    // A second display gets its own panel.
    osd.present(3, view);
    ASSERT_TRUE(osd.panel(3));
    EXPECT_NE(osd.panel(3), panel);
}

TEST_F(IndicatorTest, PlacementKeepsItsPlaceOnEachScreen)
{
    struct Case {
        QRect screen;
        QRect expected;
    };
    // Worked: a screen 1512 wide gives left 756 - 200 = 556 and bottom 982 - 140 = 842, so top
    // 722. The second screen gives left 1512 + 1280 - 200 = 2592 and top -300 + 1440 - 140 - 120 =
    // 880.
    const Case cases[] = {
        {{0, 0, 1512, 982}, {556, 722, 400, 120}},
        {{1512, -300, 2560, 1440}, {2592, 880, 400, 120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OSDPanel::placement(c.screen, 120), c.expected);
}

TEST_F(IndicatorTest, ADisplayWithoutAScreenShowsNothingAndRefreshDropsThePanels)
{
    // Display 2 has no screen, so its panel is made but never shown; display 1, built in, gets a
    // visible panel.
    useMachine(R"({"displays": [{"id": 1, "builtIn": true}, {"id": 2, "vendor": 4268, "model": 1, "screen": {"NSScreenNumber": null}}]})");
    ModernOSDManager& osd = ModernOSDManager::shared();
    const OSDView view{QStringLiteral("sun.min"), 10, 100, false, false, 12};
    osd.present(2, view);
    ASSERT_TRUE(osd.panel(2));
    EXPECT_FALSE(osd.panel(2)->isVisible());

    osd.present(1, view);
    QPointer<OSDPanel> shown = osd.panel(1);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    // clearPanels drops the lookup at once, while the QPointer is checked only after deferred
    // deletions are flushed.
    osd.clearPanels();
    EXPECT_FALSE(osd.panel(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown) << "the old panels go with the old display list";
    // After clearing, the next presentation for the display builds a fresh panel.
    osd.present(1, view);
    EXPECT_TRUE(osd.panel(1) && osd.panel(1)->isVisible()) << "made again on its next use";
}

TEST_F(IndicatorTest, APresentationDuringTheFadeKeepsThePanel)
{
    // Animations are needed for the fade to take time. They are switched off again at the end so
    // later tests run without them.
    ui::setAnimationsEnabled(true);
    useMachine(fourDisplayMachine("arm64"));
    ModernOSDManager& osd = ModernOSDManager::shared();
    const OSDView view{QStringLiteral("sun.min"), 10, 100, false, false, 12};
    osd.present(1, view);
    OSDPanel* panel = osd.panel(1);
    // Once the one-second hold has run out, the fade has begun.
    clock.advance(1s);
    EXPECT_TRUE(panel->isFading());
    // Presenting mid-fade stops the fade, restores full opacity and schedules a new hold on the
    // same panel.
    osd.present(1, view);
    EXPECT_FALSE(panel->isFading());
    EXPECT_EQ(panel->windowOpacity(), 1.0);
    EXPECT_TRUE(panel->fadeScheduled());
    EXPECT_TRUE(panel->isVisible());
    ui::setAnimationsEnabled(false);
}

// On a desktop without a compositor the space around the pills would show black: the panel is masked to
// the pills and paints them opaque. With a compositor it stays translucent, unmasked.
TEST_F(IndicatorTest, MaskedToItsPillsWithoutACompositor)
{
    // Each pass builds its own panel with compositing forced on or off. After the loop, nullopt
    // hands the choice back to real detection.
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        platform::compositing::setActiveForTesting(composited);
        OSDPanel panel;
        // Only symbol and level are given; the other view fields take their defaults.
        panel.setContent({QStringLiteral("sun.max"), 60});
        const OSDViewWidget& view = *panel.viewWidget();
        const QPoint levelCentre = view.levelPillRect().center().toPoint();
        const QPoint labelCentre = view.labelPillRect().center().toPoint();
        const QImage image = render(panel);
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0) << "nothing drawn outside the pills";
        if (composited) {
            EXPECT_TRUE(panel.mask().isEmpty());
            continue;
        }
        const QRegion mask = panel.mask();
        EXPECT_TRUE(mask.contains(levelCentre));
        EXPECT_TRUE(mask.contains(labelCentre));
        EXPECT_FALSE(mask.contains(QPoint(2, 2)));
        // The top-left corner of the level pill's rectangle lies outside its rounded end, so the
        // mask must leave it out.
        EXPECT_FALSE(mask.contains(view.levelPillRect().topLeft().toPoint())) << "the pill's round end";
        EXPECT_FALSE(mask.contains(QPoint(2, labelCentre.y()))) << "beside the label pill";
        // Every pixel the mask shows is opaque, the pills' edges included.
        EXPECT_EQ(testing_support::translucentPixels(image, mask), 0);

        // A badge widens the label pill; the mask follows.
        const double narrow = view.labelPillRect().width();
        // Setting the fourth field to true adds label words, as in the first test's
        // extra-brightness case, and that widens the label pill.
        panel.setContent({QStringLiteral("sun.max"), 60, 100, true});
        ASSERT_GT(view.labelPillRect().width(), narrow);
        // A point 4 pixels inside the widened pill's left edge, on the label's centre line, must
        // fall inside the updated mask.
        EXPECT_TRUE(panel.mask().contains(QPoint(int(view.labelPillRect().left()) + 4, labelCentre.y())));
    }
    platform::compositing::setActiveForTesting(std::nullopt);
}
