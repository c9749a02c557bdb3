/*
 * Exercises the status item's floating panel and the root view it hosts, using GoogleTest fixtures
 * built on RootViewStoreTest. The PopoverTest fixture builds a StatusItem in one of two ways:
 * around a bare sized widget (makeItem), or through makeMenuBarExtra over the fixture's display
 * store (openPopover). The pointer is pinned at (300, 10) so the panel always opens on the same
 * screen. Tests drive the panel with toggleWindow, synthetic clicks and keys, and screen-change
 * signals, and wait for asynchronous outcomes with waitFor. Between rounds they advance the
 * fixture's clock, so that a toggle is not taken for the click that just closed the panel. The
 * later tests cover the root view: its list of parts, one card per display, following the colour
 * scheme, transitions, scrolling with many displays, shared widths and keyboard focus order.
 */
#include "platform/GuiApplication.h"

#include "RootViewStoreTest.h"
#include "SymbolInk.h"
#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "app/ApplicationBus.h"
#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/PopoverSection.h"
#include "app/PopoverSections.h"
#include "app/PresetsSection.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "onboarding/OnboardingWindow.h"
#include "panel/DisplayControl.h"
#include "panel/SyncControls.h"
#include "presets/PresetStore.h"
#include "ui/Animation.h"
#include "ui/ElidedLabel.h"
#include "ui/KeyboardFocus.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"
#include "ui/Transitions.h"

#include <QAbstractAnimation>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Discovery reads monitors on a thread of its own; the limit only guards against a hang.
bool waitFor(const std::function<bool()>& condition)
{
    // qWaitFor keeps processing events and polls the condition until it holds or 10000 ms pass,
    // and returns whether it held. Callers wrap the result in ASSERT or EXPECT, so a timeout
    // becomes a failure instead of a stuck run.
    return QTest::qWaitFor(condition, 10000);
}

// Adds the status item and a second window to the store fixture. The three helpers below all leave
// their result in `item`, so each test works on at most one panel at a time.
class PopoverTest : public RootViewStoreTest {
protected:
    // The item and the extra window are destroyed first, while the base fixture's store still
    // exists. The telemetry sink and the AppDelegate hooks are cleared because tests install
    // lambdas that capture locals of the test body by reference.
    void TearDown() override
    {
        item.reset();
        other.reset();
        TelemetryStore::shared().setSink(nullptr);
        AppDelegate::hooks() = {};
        RootViewStoreTest::TearDown();
    }
    // A status item whose panel shows a plain widget of the given size.
    StatusItem& makeItem(QSize contentSize = QSize(200, 120))
    {
        // Replacing `item` destroys any status item, and so any panel, left over from an earlier
        // call in the same test.
        item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        // The panel takes its size from this minimum. The placement test shows a 200 × 100 content
        // giving a 200 × 100 panel.
        content->setMinimumSize(contentSize);
        item->panel()->setContent(content);
        // A fixed pointer position makes placement, and the screen the panel opens on, the same on
        // every run.
        item->setPointerProvider([] { return QPoint(300, 10); });
        return *item;
    }
    QWidget& otherWindow()
    {
        // A separate top-level window at (800, 400). It lies away from the panel opened under
        // (300, 10), so clicks on it and its activation come from outside the panel.
        other = std::make_unique<QWidget>();
        other->setWindowTitle(QStringLiteral("Another window"));
        other->resize(200, 200);
        other->move(800, 400);
        other->show();
        return *other;
    }
    void refreshStore()
    {
        // Discovery runs off the main thread, so the store has to be polled until it reports it
        // has finished.
        store->refreshDisplays();
        // A failed ASSERT inside a void helper only returns from the helper, so the calling test
        // carries on with whatever the store holds at that point.
        ASSERT_TRUE(waitFor([this] { return !store->isRefreshing(); }));
    }
    // The application's popover over the store, opened under the pointer; none when it did not show.
    RootView* openPopover()
    {
        // Builds the same status item the application uses, with the store's root view inside its
        // panel.
        item = makeMenuBarExtra(*store);
        item->setPointerProvider([] { return QPoint(300, 10); });
        item->toggleWindow();
        // Returns nullptr on a timeout, so callers can ASSERT_TRUE on the result before they
        // dereference it.
        if (!waitFor([this] { return item->panel()->isVisible(); }))
            return nullptr;
        // findChild searches recursively, so this finds the RootView however deeply the panel
        // nests it.
        return item->panel()->findChild<RootView*>();
    }
    // Checking visibility alone is not enough: during a fade-out the panel is still visible but no
    // longer open, as the fade test shows. Both must hold.
    bool panelOpen() const { return item->panel()->isVisible() && item->panel()->isOpen(); }
    // A panel that is fading out counts as neither open nor gone.
    bool panelGone() const { return !item->panel()->isVisible(); }

    std::unique_ptr<StatusItem> item;
    std::unique_ptr<QWidget> other;
};

} // namespace

TEST_F(PopoverTest, TheItemTogglesThePanelWhichBecomesTheKeyWindow)
{
    StatusItem& statusItem = makeItem();
    // The first toggle must both show the panel and make it the active window, so it receives keys
    // without a further click.
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return statusItem.panel()->isActiveWindow(); }));
    EXPECT_TRUE(panelOpen());
    EXPECT_TRUE(statusItem.panel()->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Checked without waiting: with animations left off, a toggle that closes the panel hides it
    // at once.
    statusItem.toggleWindow();
    EXPECT_TRUE(panelGone());
    // Opening again right after a toggle closed the panel works without advancing the clock.
    statusItem.toggleWindow();
    EXPECT_TRUE(waitFor([&] { return panelOpen() && statusItem.panel()->isActiveWindow(); }));
}

TEST_F(PopoverTest, UntilOnboardingIsFinishedOpeningThePanelBringsTheSetupWindowBack)
{
    using onboarding::OnboardingWindowController;
    const onboarding::OnboardingWindows windows;
    // The hook tells AppDelegate how to show the setup window. TearDown clears it again.
    AppDelegate::hooks().showOnboardingWindow = [] { OnboardingWindowController::showShared(); };
    StatusItem& statusItem = makeItem();
    // When this callback returns true, the toggle opens the setup window instead, and the panel
    // stays hidden (checked in the loop below).
    statusItem.setOpensInstead([] { return AppDelegate::showOnboardingIfUnfinished(); });
    // The check holds only while the shared controller exists, its window is visible, and that
    // window carries the setup title.
    const auto setupShown = [] {
        const OnboardingWindowController* controller = OnboardingWindowController::shared();
        return controller && controller->window()->isVisible()
            && controller->window()->windowTitle() == QStringLiteral("Lumivo Setup");
    };

    // Shown at launch, then closed early.
    ASSERT_TRUE(AppDelegate::showOnboardingIfUnfinished());
    ASSERT_TRUE(waitFor(setupShown));
    OnboardingWindowController::shared()->window()->close();
    // Closing the setup window drops the shared controller, so the next toggle has to create it
    // again.
    ASSERT_TRUE(waitFor([] { return !OnboardingWindowController::shared(); }));

    // Opening the panel (a click on the item, or starting Lumivo again) brings it back instead.
    for (int round = 0; round < 2; ++round) {
        statusItem.toggleWindow();
        EXPECT_TRUE(waitFor(setupShown)) << round;
        QCoreApplication::processEvents();
        EXPECT_TRUE(panelGone()) << round;
    }
    // Opening the setup window instead of the panel starts no display discovery, so the store
    // stays empty and idle.
    EXPECT_FALSE(store->isRefreshing());
    EXPECT_TRUE(store->connectedDisplays().isEmpty());

    // Once it is finished, the panel opens.
    SettingsKeys::onboardingCompleted().write(true);
    EXPECT_FALSE(AppDelegate::showOnboardingIfUnfinished());
    statusItem.toggleWindow();
    EXPECT_TRUE(waitFor([&] { return panelOpen(); }));
}

TEST_F(PopoverTest, AClickAnywhereElseClosesThePanelAndAClickInsideDoesNot)
{
    StatusItem& statusItem = makeItem();
    QWidget& elsewhere = otherWindow();
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return statusItem.panel()->isActiveWindow(); }));

    // Through the window system, as a person's click comes.
    QTest::mouseClick(statusItem.panel()->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panelOpen());

    // Both buttons must close the panel; a right click elsewhere is not ignored.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(button);
        // The previous round closed the panel, so it is reopened before each press.
        if (!panelOpen()) {
            statusItem.toggleWindow();
            ASSERT_TRUE(waitFor([&] { return panelOpen(); }));
        }
        // Press and release are sent separately to the other window, as a real click arrives.
        QTest::mousePress(elsewhere.windowHandle(), button, {}, QPoint(20, 20));
        QTest::mouseRelease(elsewhere.windowHandle(), button, {}, QPoint(20, 20));
        EXPECT_TRUE(waitFor([&] { return panelGone(); }));
        // Moves past the short time after a close in which a toggle is ignored, so the next
        // round's toggle opens the panel.
        clock.advance(1s);
    }
}

TEST_F(PopoverTest, EscapeOrAPressThatReachesThePanelFromOutsideItClosesIt)
{
    StatusItem& statusItem = makeItem();
    FloatingPanel* panel = statusItem.panel();
    // Escape, wherever the focus is in the panel, and a press outside that comes to the panel's own
    // window, as it does while the panel holds the pointer.
    const std::function<void()> closers[] = {
        [&] { QTest::keyClick(panel, Qt::Key_Escape); },
        [&] { QTest::keyClick(panel->content(), Qt::Key_Escape); },
        [&] { QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(-30, 40)); },
        [&] { QTest::mouseClick(panel->windowHandle(), Qt::RightButton, {}, QPoint(panel->width() + 5, 10)); },
    };
    // Each closer gets its own round, and the trace index shows which one failed.
    for (size_t i = 0; i < std::size(closers); ++i) {
        SCOPED_TRACE(i);
        statusItem.toggleWindow();
        ASSERT_TRUE(waitFor([&] { return panel->isActiveWindow(); }));
        closers[i]();
        EXPECT_TRUE(waitFor([&] { return panelGone(); }));
        // Moves the clock past the short time after a close, so the next round's toggle is not
        // ignored.
        clock.advance(1s);
    }
    // Other keys and presses inside leave it open.
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return panel->isActiveWindow(); }));
    // Only a bare Escape closes the panel: with Shift held it stays open, and neither does Return
    // close it.
    QTest::keyClick(panel, Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(panel, Qt::Key_Return);
    // (5, 5) lies inside the panel, so this press must not count as one from outside.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panelOpen());
}

TEST_F(PopoverTest, AnotherWindowBecomingActiveClosesThePanelAndTheClickThatDidItDoesNotReopenIt)
{
    StatusItem& statusItem = makeItem();
    QWidget& elsewhere = otherWindow();
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return statusItem.panel()->isActiveWindow(); }));

    // Activation moving to another window alone closes the panel, without any click being sent.
    elsewhere.activateWindow();
    ASSERT_TRUE(waitFor([&] { return panelGone(); }));
    // The click on the item that took the activation arrives right after: the panel stays closed.
    clock.advance(100ms);
    statusItem.toggleWindow();
    EXPECT_TRUE(panelGone());
    // A later click opens it.
    clock.advance(1s);
    statusItem.toggleWindow();
    EXPECT_TRUE(waitFor([&] { return panelOpen(); }));
}

TEST_F(PopoverTest, AMenuOpenedFromThePanelLeavesItOpen)
{
    // The store is filled first, so the root view has cards and a settings button to click.
    refreshStore();
    item = makeMenuBarExtra(*store);
    item->setPointerProvider([] { return QPoint(300, 10); });
    item->toggleWindow();
    ASSERT_TRUE(waitFor([&] { return item->panel()->isActiveWindow(); }));
    auto* root = item->panel()->findChild<RootView*>();
    ASSERT_TRUE(root);
    // The settings menu opens as a popup window of its own. Neither its opening nor its closing
    // may count as activation leaving the panel.
    QTest::mouseClick(root->settingsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return root->settingsMenu()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panelOpen());
    root->settingsMenu()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panelOpen());
}

TEST_F(PopoverTest, TheFadeTakesAFractionOfASecondAndAClickDuringItOpensThePanelAgain)
{
    // Without this, dismissal hides the panel at once and no fade ever runs.
    ui::setAnimationsEnabled(true);
    StatusItem& statusItem = makeItem();
    FloatingPanel* panel = statusItem.panel();
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return panel->isActiveWindow(); }));
    // With animations on, closing starts a fade instead of hiding: the panel is still visible and
    // reports it is fading.
    statusItem.toggleWindow();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isFading());

    // A toggle during the fade cancels it: the panel is open again at full opacity.
    statusItem.toggleWindow();
    EXPECT_TRUE(panelOpen());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);

    statusItem.toggleWindow();
    // The fade is found as a running animation among the panel's children. If more than one were
    // running, the last one found would be kept.
    QAbstractAnimation* fade = nullptr;
    for (QAbstractAnimation* a : panel->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running)
            fade = a;
    ASSERT_TRUE(fade);
    // The fade lasts 300 ms.
    EXPECT_EQ(fade->totalDuration(), 300);
    // Jumping to the end finishes the fade without waiting for real time.
    fade->setCurrentTime(fade->totalDuration());
    EXPECT_TRUE(waitFor([&] { return panelGone(); }));
    // Opacity goes back to 1 after the hide, so the next opening does not start out transparent.
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0); // ready for the next opening
}

TEST_F(PopoverTest, ThePanelFollowsItsContentsSizeKeepingItsTopEdge)
{
    StatusItem& statusItem = makeItem(QSize(200, 100));
    // With the item's rectangle given, the panel is placed under the item, not under the pointer.
    statusItem.setItemGeometryProvider([] { return QRect(400, 4, 24, 22); });
    statusItem.toggleWindow();
    FloatingPanel* panel = statusItem.panel();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    // The top is 6 below the item's bottom edge: 4 + 22 + 6 = 32. The left edge sits at 398, two
    // left of the item's.
    EXPECT_EQ(panel->geometry(), QRect(398, 32, 200, 100));

    // Growing the content grows the panel in place: the top-left corner stays at (398, 32).
    panel->content()->setMinimumSize(260, 180);
    EXPECT_TRUE(waitFor([&] { return panel->geometry() == QRect(398, 32, 260, 180); })) << panel->geometry().height();

    // Opened above the item (a tray at the bottom), the bottom edge stays.
    statusItem.dismissWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // An item 24 above the bottom of the available area, as a tray at the bottom of the screen
    // would place it, leaves no room below, so the panel opens above it.
    statusItem.setItemGeometryProvider([screen] { return QRect(400, screen.bottom() - 24, 24, 22); });
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    const int bottom = panel->geometry().bottom();
    // QRect::bottom() is top + height - 1. A panel whose last row ends 6 above the item's top at
    // screen.bottom() - 24 therefore has bottom() one less again.
    EXPECT_EQ(bottom, screen.bottom() - 24 - 6 - 1); // 6 points clear of the item
    // The panel shrinks from 180 to 100, keeping its bottom edge, so its top moves down.
    panel->content()->setMinimumSize(260, 100);
    EXPECT_TRUE(waitFor([&] { return panel->geometry().height() == 100; }));
    EXPECT_EQ(panel->geometry().bottom(), bottom);
}

namespace {

// Content that asks for a size and takes whatever it is given.
class SizedContent : public QWidget {
public:
    // Tests change this value and then call updateGeometry, so the layout reads the new hint.
    QSize wanted{200, 100};
    // There is no minimum size, so the panel may give this widget less than it asks for, and it
    // must scroll when it does.
    QSize sizeHint() const override { return wanted; }
};

} // namespace

TEST_F(PopoverTest, ThePanelTakesTheHeightLimitOfTheScreenItOpensOn)
{
    item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
    auto* content = new SizedContent;
    // 900 is taller than the available height, so the panel has to be capped.
    content->wanted = QSize(360, 900);
    item->panel()->setContent(content);
    item->setPointerProvider([] { return QPoint(300, 10); });
    item->toggleWindow();
    FloatingPanel* panel = item->panel();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    // Opened on the (800 × 600) screen under the pointer: its free area less the margins.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->screenArea(), screen);
    // The cap is the screen's available height less one screenMargin above and one below.
    EXPECT_EQ(panel->height(), screen.height() - 2 * FloatingPanel::screenMargin);
    // The content gets the capped height, not the 900 it asked for, and the panel reports that it
    // scrolls.
    EXPECT_EQ(content->height(), panel->height());
    EXPECT_TRUE(panel->contentScrolls());
    EXPECT_TRUE(screen.contains(panel->geometry()));

    // On a taller screen the content gets its whole height; on a lower one less again.
    panel->setScreenArea(QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(waitFor([&] { return panel->height() == 900; }));
    EXPECT_EQ(content->height(), 900);
    EXPECT_FALSE(panel->contentScrolls());
    // 400 - 2 × screenMargin = 384, so the margin works out to 8 per edge.
    panel->setScreenArea(QRect(0, 0, 1280, 400));
    EXPECT_TRUE(waitFor([&] { return panel->height() == 384; }));
    EXPECT_EQ(content->height(), 384);

    // A screen change while it is open applies the limit of the screen it is on.
    QScreen* primary = QGuiApplication::primaryScreen();
    // The signal makes the panel read the area of the screen it is on again, replacing the
    // overridden one.
    Q_EMIT primary->availableGeometryChanged(primary->availableGeometry());
    EXPECT_TRUE(waitFor([&] { return panel->screenArea() == screen; }));
    EXPECT_EQ(panel->height(), screen.height() - 2 * FloatingPanel::screenMargin);

    // Content that shrinks below the limit is shown whole again.
    content->wanted = QSize(360, 300);
    content->updateGeometry();
    EXPECT_TRUE(waitFor([&] { return panel->height() == 300; }));
    EXPECT_FALSE(panel->contentScrolls());
}

namespace {

// Content that, like the cards, renders only once it comes on screen.
class RendersWhenShown : public SizedContent {
protected:
    // Every show, not only the first, resets the hint to 340 × 420. The content is sized by what
    // it has just shown.
    void showEvent(QShowEvent* event) override
    {
        SizedContent::showEvent(event);
        // The new hint differs from SizedContent's 200 × 100 default, so a panel placed from the
        // hint before showing would have the wrong size.
        wanted = QSize(340, 420);
        updateGeometry();
    }
};

} // namespace

TEST_F(PopoverTest, ThePanelIsPlacedFromItsLaidOutSizeAndStaysOnTheScreenAsItGrows)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint middle = screen.center();
    const struct {
        const char* where;
        QPoint pointer;
    } cases[] = {{"centre", middle}, {"top left", screen.topLeft()}, {"bottom right", screen.bottomRight()},
                 {"low in the middle", QPoint(middle.x(), screen.bottom() - 20)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
        auto* content = new RendersWhenShown;
        item->panel()->setContent(content);
        // Captures the loop's case by reference. The item is reset before the iteration ends, so
        // the lambda never outlives `c`.
        item->setPointerProvider([&c] { return c.pointer; });
        FloatingPanel* panel = item->panel();
        item->toggleWindow();
        // Not waited for: toggleWindow shows the panel before it returns.
        ASSERT_TRUE(panel->isVisible());
        // Placed by the size the content took on screen, at once.
        EXPECT_EQ(panel->size(), QSize(340, 420));
        // The position must be exactly what panelPlacement computes from the pointer, the screen
        // and the shown size, with no item rectangles.
        EXPECT_EQ(panel->pos(), panelPlacement({QRect(), QRect(), c.pointer, screen, QSize(340, 420)}).topLeft);
        EXPECT_TRUE(screen.contains(panel->geometry())) << panel->y();

        // Growing past the screen's edge moves it back onto the screen; the height rule caps it.
        content->wanted = QSize(360, 2000);
        content->updateGeometry();
        EXPECT_TRUE(waitFor([&] { return panel->height() == screen.height() - 2 * FloatingPanel::screenMargin; }));
        EXPECT_TRUE(screen.contains(panel->geometry())) << panel->y();
        // Growing from the capped size down to 500 must also stay inside the screen for every
        // pointer case.
        content->wanted = QSize(360, 500);
        content->updateGeometry();
        EXPECT_TRUE(waitFor([&] { return panel->height() == 500; }));
        EXPECT_TRUE(screen.contains(panel->geometry())) << panel->y();
        item.reset();
    }
}

TEST_F(PopoverTest, AScreenChangeMovesTheOpenPanelUnderTheItemAgain)
{
    StatusItem& statusItem = makeItem(QSize(200, 100));
    // A variable captured by reference, so changing it later moves the item as the provider
    // reports it.
    QRect itemPlace(400, 4, 24, 22);
    statusItem.setItemGeometryProvider([&itemPlace] { return itemPlace; });
    statusItem.toggleWindow();
    ASSERT_TRUE(waitFor([&] { return statusItem.panel()->isVisible(); }));
    // The same rule as in the size test: 400 - 2 horizontally, and 4 + 22 + 6 vertically.
    EXPECT_EQ(statusItem.panel()->pos(), QPoint(398, 32));

    // The arrangement changed and the item with it.
    itemPlace = QRect(500, 4, 24, 22);
    QScreen* screen = QGuiApplication::primaryScreen();
    Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
    EXPECT_TRUE(waitFor([&] { return statusItem.panel()->pos() == QPoint(498, 32); }));

    // A closed panel stays where it is.
    statusItem.dismissWindow();
    itemPlace = QRect(100, 4, 24, 22);
    Q_EMIT screen->geometryChanged(screen->geometry());
    QCoreApplication::processEvents();
    EXPECT_EQ(statusItem.panel()->pos(), QPoint(498, 32));
}

TEST_F(PopoverTest, ActivateOnTheBusTogglesThePanel)
{
    StatusItem& statusItem = makeItem();
    // A random suffix keeps the service name distinct from any running copy of the application and
    // from other runs.
    const QString service = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    // The first handler ignores forwarded arguments. Only activation matters here.
    ApplicationBus bus([](const QStringList&, bool) {}, service);
    bus.setActivateHandler([&statusItem] { statusItem.toggleWindow(); });
    // Registration has to succeed, or the helper's call would find nothing under this name.
    ASSERT_EQ(bus.registerOnBus(), ApplicationBus::Registration::registered);
    // Starts the helper named by OPEN_CALLER with the service name and "activate", and returns its
    // exit code.
    const auto activate = [&service] {
        QProcess caller;
        caller.start(QStringLiteral(OPEN_CALLER), {service, QStringLiteral("activate")});
        // Events are processed while waiting, so this process can handle the bus call the helper
        // makes to it while the helper is still running.
        while (caller.state() != QProcess::NotRunning) {
            caller.waitForFinished(10);
            QCoreApplication::processEvents();
        }
        return caller.exitCode();
    };
    ASSERT_EQ(activate(), 0);
    EXPECT_TRUE(waitFor([&] { return panelOpen(); }));
    // The clock moves past the short time after a change, so the second activation counts as a new
    // toggle and closes the panel.
    clock.advance(1s);
    ASSERT_EQ(activate(), 0);
    EXPECT_TRUE(waitFor([&] { return panelGone(); }));
}

// The root view.

namespace {

// Reduces the root's items to their part kinds, so the tests compare the order of the view's rows,
// not the widgets.
QList<popover::RootPart> parts(const RootView& root)
{
    QList<popover::RootPart> out;
    for (const popover::RootItem& i : root.items())
        out.append(i.part);
    return out;
}

// Builds the machine description the fake discovery reads: one display per name, with id, model
// and serial all equal to the index plus 2. Two names give displays 2 and 3, and sixteen give 2 to
// 17.
QByteArray machineWith(const QStringList& names)
{
    QByteArray displays;
    for (int i = 0; i < names.size(); ++i) {
        if (i)
            displays += ",";
        // .arg(int) fills every %1 first, then .arg(QString) fills %2. The name goes through a
        // one-element JSON array with its brackets cut off, so it arrives quoted and escaped,
        // markup and ampersands included.
        displays += QStringLiteral(R"({"id": %1, "vendor": 4268, "model": %1, "serial": %1, "productName": %2, "ddc": {}})")
                        .arg(i + 2)
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{names[i]}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))
                        .toUtf8();
    }
    // The displays are joined with commas inside the array, so an empty list gives an empty array.
    return R"({"architecture": "x86_64", "displays": [)" + displays + "]}";
}

} // namespace

TEST_F(PopoverTest, SectionsFollowTheVisibleInMenuChoices)
{
    // Replaces the two sections with labels, so their place in the part list can be checked
    // without building the real sections.
    RootView::hooks().makePresetsSection = [](QWidget* parent) { return new QLabel(QStringLiteral("presets"), parent); };
    RootView::hooks().makeGlobalControls = [](QWidget* parent) { return new QLabel(QStringLiteral("toggles"), parent); };
    refreshStore();
    RootView root(*store);
    using P = popover::RootPart;
    // The base fixture's default machine gives four displays, so there are four cards after the
    // header and the two sections.
    EXPECT_EQ(parts(root), (QList<P>{P::header, P::presets, P::globalControls, P::card, P::card, P::card, P::card}));

    // The menu action writes the setting and drops the presets part. The drop is waited for
    // because it may run through a removal transition.
    root.runMenuAction(QString::fromLatin1(popover::menu::togglePresets));
    EXPECT_FALSE(SettingsKeys::showPresetsInMenuBarPopover().read());
    EXPECT_TRUE(waitFor([&] { return parts(root).size() == 6; }));
    EXPECT_EQ(parts(root), (QList<P>{P::header, P::globalControls, P::card, P::card, P::card, P::card}));

    root.runMenuAction(QString::fromLatin1(popover::menu::toggleGlobalControls));
    EXPECT_TRUE(waitFor([&] { return parts(root).size() == 5; }));
    const QList<QLabel*> labels = root.findChildren<QLabel*>();
    // findChildren also finds hidden widgets, so the label's absence shows the section was
    // deleted, not just hidden.
    EXPECT_TRUE(std::none_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == QLatin1String("toggles"); }));

    // The menu's check rows show the choices.
    QMenu* menu = root.settingsMenu();
    for (QAction* action : menu->findChildren<QAction*>()) {
        if (action->objectName() == QLatin1String(popover::menu::togglePresets)) {
            // A checked row is shown by its icon: with presets hidden, the row has none.
            EXPECT_TRUE(action->icon().isNull());
        }
    }
    root.runMenuAction(QString::fromLatin1(popover::menu::togglePresets));
    EXPECT_TRUE(waitFor([&] { return parts(root).size() == 6; }));
    // The menu is fetched again after the change, before its rows are read.
    root.settingsMenu();
    bool checked = false;
    for (QAction* action : menu->findChildren<QAction*>())
        if (action->objectName() == QLatin1String(popover::menu::togglePresets))
            checked = !action->icon().isNull();
    EXPECT_TRUE(checked);
}

TEST_F(PopoverTest, WithoutDisplaysTheNoticeAndItsRefreshButton)
{
    // The machine has a single display, id 2. Unplugging it before the refresh leaves the store
    // with none.
    auto machine = useMachine(machineWith({QStringLiteral("DELL U2720Q")}));
    machine->unplug(2);
    refreshStore();
    RootView root(*store);
    // With no displays, the notice is the only part: no header and no cards.
    EXPECT_EQ(parts(root), QList<popover::RootPart>{popover::RootPart::noDisplays});
    auto* refresh = root.findChild<QPushButton*>(QStringLiteral("RefreshButton"));
    ASSERT_TRUE(refresh);
    auto* notice = root.findChild<QWidget*>(QStringLiteral("NoDisplaysNotice"));
    // The notice keeps at least 312 of width, so the panel does not shrink to the short text.
    EXPECT_GE(notice->minimumWidth(), 312);

    machine->plug(2);
    waitFor([this] { return !store->isRefreshing() && !store->connectedDisplays().isEmpty(); });
    // After the display comes back, the list is emptied by hand, so the notice and its button are
    // shown again for the click below.
    store->setConnectedDisplays({});
    QCoreApplication::processEvents();
    ASSERT_TRUE(root.findChild<QPushButton*>(QStringLiteral("RefreshButton")));
    QTest::mouseClick(root.findChild<QPushButton*>(QStringLiteral("RefreshButton")), Qt::LeftButton);
    // The refresh button starts discovery, which finds display 2 again and brings back a card and
    // the header.
    EXPECT_TRUE(waitFor([&] { return root.cardFor(2) != nullptr; }));
    EXPECT_EQ(parts(root).front(), popover::RootPart::header);
}

// The open panel follows a switch of the scheme on the program's own palette: no copy of its own, so
// its controls share the style's cache key with every other window.
TEST_F(PopoverTest, TheOpenPanelFollowsTheSchemeOnTheProgramsPalette)
{
    useMachine(machineWith({QStringLiteral("DELL U2720Q")}));
    refreshStore();
    RootView* root = openPopover();
    ASSERT_TRUE(root);
    const QList<popover::PopoverSection*> sections = root->findChildren<popover::PopoverSection*>();
    // Both schemes are checked in turn, so a palette that only happened to match one scheme would
    // fail.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark);
        // A new window that follows the scheme, with a plain child, gives the palette any widget
        // inheriting from the application should have.
        QWidget window(nullptr, Qt::Window);
        ui::followScheme(&window);
        QWidget plain(&window);
        const ui::Palette colours = ui::palette(scheme);
        std::vector<QWidget*> views{root};
        views.insert(views.end(), sections.begin(), sections.end());
        for (const QWidget* view : views) {
            SCOPED_TRACE(view->metaObject()->className());
            // No explicit palette on the root or its sections: each inherits the application's.
            EXPECT_FALSE(view->testAttribute(Qt::WA_SetPalette));
            EXPECT_EQ(view->palette().color(QPalette::Window), colours.background);
            EXPECT_EQ(view->palette().color(QPalette::WindowText), colours.text);
            // An equal cache key means the same palette data, not just equal colours.
            EXPECT_EQ(view->palette().cacheKey(), plain.palette().cacheKey());
        }
    }
}

// The header's "Settings" wears a style sheet of its own, which kept the text colour it was first
// polished with: after a switch the word stood at 1:1 on the new backdrop until a restart.
TEST_F(PopoverTest, TheHeadersSettingsLabelReadsAfterEverySwitchOfTheScheme)
{
    useMachine(machineWith({QStringLiteral("DELL U2720Q")}));
    refreshStore();
    RootView* root = openPopover();
    ASSERT_TRUE(root);
    auto* button = root->findChild<QToolButton*>(QStringLiteral("SettingsButton"));
    ASSERT_TRUE(button);
    // Switching back to dark catches a label that keeps the colour it had at its first switch.
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark);
        QCoreApplication::processEvents();
        const ui::Palette colours = ui::palette(scheme);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), colours.text);
        QWidget* panel = button->window();
        // The button's rectangle in the panel's coordinates, so the grab shows the button as drawn
        // over its real backdrop.
        const QRect place(button->mapTo(panel, QPoint(0, 0)), button->size());
        const QImage image = panel->grab(place).toImage().convertToFormat(QImage::Format_ARGB32);
        // The word, right of the gear, against the backdrop it stands on.
        const QColor backdrop = image.pixelColor(image.width() - 1, 0);
        // The word's area starts 6 after the gear icon and runs to the button's right edge.
        const QRect word(button->iconSize().width() + 6, 0, image.width() - button->iconSize().width() - 6, image.height());
        // strongestContrast measures the best contrast between pixels in the word's area and the
        // backdrop, so anti-aliased edges do not pull the result down.
        const double ratio = testing_support::strongestContrast(image, word, backdrop);
        // The measured ratio is recorded with the results for each scheme, whether or not the
        // check passes.
        RecordProperty(scheme == ui::ColorScheme::dark ? "dark" : "light", QString::number(ratio, 'f', 2).toStdString());
        // A ratio of at least 4.5 is required in both schemes.
        EXPECT_GE(ratio, 4.5);
    }
}

TEST_F(PopoverTest, CardsFollowTheStoreOrderAndShowNamesAsPlainText)
{
    // The first name holds markup and an ampersand. It must be shown literally, so the label has
    // to be plain text.
    const QStringList names{QStringLiteral("<b>Studio</b> & Co"), QStringLiteral("DELL U2720Q"), QStringLiteral("Side")};
    useMachine(machineWith(names));
    refreshStore();
    RootView root(*store);
    ASSERT_EQ(store->connectedDisplays().size(), 3);
    // A view lays itself out once shown.
    root.show();
    QCoreApplication::processEvents();
    int lastY = -1;
    for (const DisplayPtr& display : store->connectedDisplays()) {
        QWidget* card = root.cardFor(display->id());
        ASSERT_TRUE(card);
        auto* label = card->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), display->name());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        root.adjustSize();
        // Each card must lie strictly below the one before, in the order the store lists the
        // displays.
        EXPECT_GT(card->y(), lastY);
        lastY = card->y();
    }

    // A refresh makes new display objects: the cards stay and show them.
    QWidget* first = root.cardFor(store->connectedDisplays().front()->id());
    refreshStore();
    QCoreApplication::processEvents();
    EXPECT_EQ(root.cardFor(store->connectedDisplays().front()->id()), first);
}

TEST_F(PopoverTest, OpeningSendsTheUsageSignalAndRefreshesOnlyWhenDisplaysChanged)
{
    // Telemetry is only sent with this setting on.
    SettingsKeys::analyticsEnabledPreference().write(true);
    QStringList signalsSent;
    TelemetryStore::shared().setSink([&](const QString& name, const TelemetryStore::Parameters&) { signalsSent.append(name); });
    refreshStore();
    int refreshes = 0;
    QObject counting; // ends the connection with the count it writes to
    // Counts the store's finished refreshes from here on, so the initial refreshStore above is not
    // counted.
    QObject::connect(store.get(), &DisplayStore::refreshFinished, &counting, [&refreshes] { ++refreshes; });
    item = makeMenuBarExtra(*store);
    item->setPointerProvider([] { return QPoint(300, 10); });

    // An ASSERT inside this lambda only leaves the lambda. The clock moves forward so the next
    // toggle is not ignored.
    const auto openAndClose = [this] {
        item->toggleWindow();
        ASSERT_TRUE(waitFor([this] { return item->panel()->isActiveWindow(); }));
        ASSERT_TRUE(waitFor([this] { return !store->isRefreshing(); }));
        item->toggleWindow();
        clock.advance(1s);
    };
    openAndClose();
    openAndClose();
    // Each opening sends one show_popover signal. The displays have not changed, so no opening
    // starts a refresh.
    EXPECT_EQ(signalsSent.count(QStringLiteral("show_popover")), 2);
    EXPECT_EQ(refreshes, 0);

    // The displays changed since the last refresh (the list no longer matches the screens).
    store->setConnectedDisplays(store->connectedDisplays().mid(1));
    openAndClose();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(store->connectedDisplays().size(), 4);
    EXPECT_EQ(signalsSent.count(QStringLiteral("show_popover")), 3);
}

TEST_F(PopoverTest, AViewThatLeavesFadesBeforeItGoesAndGoesAtOnceWithAnimationsOff)
{
    QWidget parent;
    parent.resize(200, 200);
    parent.show();
    QPointer<QWidget> leaving = new QWidget(&parent);
    leaving->show();
    // With animations off, removal deletes the widget at once, so the QPointer is already null.
    ui::removeWithTransition(leaving, ui::popoverSectionTransition());
    EXPECT_TRUE(leaving.isNull());

    ui::setAnimationsEnabled(true);
    leaving = new QWidget(&parent);
    leaving->show();
    ui::removeWithTransition(leaving, ui::popoverSectionTransition());
    ASSERT_FALSE(leaving.isNull());
    // While it fades out, the widget lets clicks through to whatever lies under it.
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents)); // takes no clicks on its way out
    auto* effect = qobject_cast<ui::TransitionEffect*>(leaving->graphicsEffect());
    ASSERT_TRUE(effect);
    auto* fade = effect->findChild<QAbstractAnimation*>();
    ASSERT_TRUE(fade);
    // Finishing the fade schedules the widget's deletion. Flushing DeferredDelete events runs it
    // now.
    fade->setCurrentTime(fade->totalDuration());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(leaving.isNull());

    // Arriving: drawn by an effect while it moves in, then by itself again.
    QPointer<QWidget> arriving = new QWidget(&parent);
    arriving->show();
    // Insertion puts a transition effect on the widget only for the length of the move. At its end
    // the effect is removed, so the widget paints itself again.
    ui::playInsertion(arriving, ui::moveInFromTop(0));
    auto* arrival = qobject_cast<ui::TransitionEffect*>(arriving->graphicsEffect());
    ASSERT_TRUE(arrival);
    auto* slide = arrival->findChild<QAbstractAnimation*>();
    ASSERT_TRUE(slide);
    slide->setCurrentTime(slide->totalDuration());
    EXPECT_EQ(arriving->graphicsEffect(), nullptr);
}

// Sixteen displays give ids 2 to 17 and cards well over 1600 tall, far more than the screen holds.
TEST_F(PopoverTest, WithSixteenDisplaysThePanelStopsAtTheScreenAndScrollsBelowTheHeader)
{
    QStringList names;
    for (int i = 0; i < 16; ++i)
        names.append(QStringLiteral("Monitor %1").arg(i + 1));
    useMachine(machineWith(names));
    refreshStore();
    ASSERT_EQ(store->connectedDisplays().size(), 16);
    RootView* root = openPopover();
    ASSERT_TRUE(root);
    FloatingPanel* panel = item->panel();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel stops at the height cap, while the root's own hint stays larger.
    ASSERT_TRUE(waitFor([&] { return panel->height() == screen.height() - 2 * FloatingPanel::screenMargin; }))
        << panel->height();
    EXPECT_TRUE(screen.contains(panel->geometry()));
    EXPECT_GT(root->sizeHint().height(), 16 * 100);
    EXPECT_EQ(root->height(), panel->height());
    EXPECT_TRUE(root->scrolls());
    auto* bar = root->findChild<QScrollBar*>(QStringLiteral("PopoverScrollBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // The bar runs in the margin, clear of the cards.
    EXPECT_GE(bar->geometry().left(), root->cardFor(2)->mapTo(root, QPoint(root->cardFor(2)->width(), 0)).x() - ui::cardShadowRadius);

    auto* header = root->findChild<QWidget*>(QStringLiteral("PopoverHeader"));
    ASSERT_TRUE(header);
    const QPoint headerPlace = header->mapTo(root, QPoint(0, 0));
    // The header sits 12 below the root's top, the same 12 used as the left inset in the width
    // test.
    EXPECT_EQ(headerPlace.y(), 12);

    // The last card's Control Mode button lies below the panel's edge until the content is scrolled.
    auto* last = qobject_cast<DisplayControl*>(root->cardFor(17));
    ASSERT_TRUE(last);
    CardButton* controlMode = last->button(DisplayControlButtonType::controlMode);
    ASSERT_TRUE(controlMode);
    QWidget* viewport = root->scrollArea()->viewport();
    const auto shown = [&] {
        const QRect place(controlMode->mapTo(viewport, QPoint(0, 0)), controlMode->size());
        return viewport->rect().contains(place);
    };
    EXPECT_FALSE(shown());
    // The wheel scrolls, although the area's own bar is hidden.
    QWheelEvent wheel(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(root->scrollArea()->verticalScrollBar()->value(), 0);
    // The visible custom bar mirrors the scroll area's own hidden bar, and setting it scrolls the
    // area.
    EXPECT_EQ(bar->value(), root->scrollArea()->verticalScrollBar()->value());
    bar->setValue(bar->maximum());
    EXPECT_TRUE(shown());
    // The header stayed where it was.
    EXPECT_EQ(header->mapTo(root, QPoint(0, 0)), headerPlace);
    EXPECT_TRUE(header->isVisible());
}

TEST_F(PopoverTest, SectionsAndCardsShareOneWidthInEverySyncState)
{
    // Adds the real sections: two, going by the count of six parts below.
    installPopoverSections();
    const QString longName = QStringLiteral("Studio display on the left of the desk, by the window");
    useMachine(machineWith({QStringLiteral("DELL U2720Q"), longName, QStringLiteral("Side")}));
    refreshStore();
    RootView* root = openPopover();
    ASSERT_TRUE(root);
    FloatingPanel* panel = item->panel();
    const int width = ui::popoverSectionWidth();
    const int panelWidth = panel->width();
    // The panel is the section width plus 12 on each side.
    EXPECT_EQ(panelWidth, width + 24);

    // The visible left edge and width of each section and card, in the root's coordinates.
    const auto edges = [&] {
        QList<std::pair<int, int>> out;
        for (const char* name : {"PopoverHeader"})
            if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(name)))
                out.append({w->mapTo(root, QPoint(0, 0)).x(), w->width()});
        for (auto* section : root->findChildren<popover::PopoverSection*>())
            out.append({section->mapTo(root, QPoint(0, 0)).x(), section->width()});
        for (const DisplayPtr& d : store->connectedDisplays()) {
            QWidget* card = root->cardFor(d->id());
            // A card draws itself inside the room it keeps for its shadow.
            out.append({card->mapTo(root, QPoint(0, 0)).x() + ui::cardShadowRadius, card->width() - 2 * ui::cardShadowRadius});
        }
        return out;
    };
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        QCoreApplication::processEvents();
        const auto all = edges();
        // One header, two sections and three cards.
        EXPECT_EQ(all.size(), 6); // the header, two sections, three cards
        for (const auto& [left, w] : all) {
            EXPECT_EQ(left, 12);
            EXPECT_EQ(w, width);
        }
        EXPECT_EQ(panel->width(), panelWidth);
        EXPECT_EQ(root->sizeHint().width(), panelWidth);
    };
    check("no sync");
    // Each display becomes the sync host in turn, and the widths are checked in every state.
    for (const DisplayPtr& host : store->connectedDisplays()) {
        store->syncDisplays(host);
        ASSERT_TRUE(waitFor([&] { return host->syncState() == DisplaySyncState::syncHost; }));
        check(qPrintable(host->name()));
    }
    // The client cards name the long host: the label is cut short, not the card widened.
    const DisplayPtr longHost = store->connectedDisplays()[1];
    store->syncDisplays(longHost);
    ASSERT_TRUE(waitFor([&] { return longHost->syncState() == DisplaySyncState::syncHost; }));
    check("long host");
    // Display 0 is now a client of the long-named host, so its sync button names that host.
    auto* client = qobject_cast<DisplayControl*>(root->cardFor(store->connectedDisplays()[0]->id()));
    auto* label = client->syncButton()->findChild<ui::ElidedLabel*>(QStringLiteral("SyncLabel"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("…"))) << label->shownText().toStdString();
    // A card named by the long name keeps its width too, its title cut short.
    auto* named = qobject_cast<DisplayControl*>(root->cardFor(longHost->id()));
    auto* title = named->findChild<ui::ElidedLabel*>(QStringLiteral("CardTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("…"))) << title->shownText().toStdString();
    // Syncing from the same host again ends the sync, leaving all cards unsynced.
    store->syncDisplays(longHost);
    check("sync ended");
}

TEST_F(PopoverTest, PreferencesAndPresetsOpenTheOlderWindowBeforeSystem14)
{
    const struct {
        int osVersion;
        QStringList opened; // after "Preferences", then "Presets"
    } cases[] = {
        {12, {"legacy", "legacy"}},
        {13, {"legacy", "legacy"}},
        {14, {"settings", "section Presets"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osVersion);
        // A machine with only an OS version and no displays. The root view decides the window from
        // the version the store reports.
        useMachine(QByteArray(R"({"architecture": "arm64", "osVersion": )") + QByteArray::number(c.osVersion)
                   + R"(, "displays": []})");
        QStringList opened;
        RootView::hooks().showLegacyPreferences = [&opened] { opened.append(QStringLiteral("legacy")); };
        RootView::hooks().showSettings = [&opened] { opened.append(QStringLiteral("settings")); };
        RootView::hooks().showSettingsSection = [&opened](const QString& title) { opened.append(QStringLiteral("section ") + title); };
        RootView root(*store);
        root.runMenuAction(QString::fromLatin1(popover::menu::preferences));
        root.runMenuAction(QString::fromLatin1(popover::menu::presets));
        EXPECT_EQ(opened, c.opened);
        // The hooks are reset each round, since they capture this round's `opened`.
        RootView::hooks() = {};
    }
}

// Tab goes through the panel as it reads, header first, section by section and card by card, brings what it
// reaches into view below the header and stays inside the panel; a reopened panel starts afresh.
TEST_F(PopoverTest, TabGoesThroughThePanelAsItReadsAndBringsEachControlIntoView)
{
    // Twelve displays make the body scroll, so bringing focus into view can be checked.
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(QStringLiteral("Monitor %1").arg(i + 1));
    useMachine(machineWith(names));
    refreshStore();
    installPopoverSections();
    // A saved preset gives the presets section a button to Tab to.
    Preset night;
    night.name = QStringLiteral("Night");
    PresetStore::shared().addPreset(night);
    RootView* root = openPopover();
    ASSERT_TRUE(root);
    FloatingPanel* panel = item->panel();
    ASSERT_TRUE(waitFor([&] { return panel->isActiveWindow(); }));
    ASSERT_TRUE(root->scrolls());
    QWidget* viewport = root->scrollArea()->viewport();

    // Where a control stands in the panel's reading order: the header, then the rows top to bottom.
    const auto rowPlace = [root](QWidget* w) {
        for (; w && w != root; w = w->parentWidget()) {
            if (w->objectName() == QLatin1String("PopoverHeader"))
                return -1;
            if (w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("PopoverBody"))
                return w->y();
        }
        return -2;
    };
    // Sends Tab, or Shift+Backtab when going back, to whatever widget holds the focus now.
    const auto tab = [](bool forward = true) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    };

    tab();
    EXPECT_EQ(QApplication::focusWidget(), root->settingsButton()) << "the first Tab goes to the header";
    int lastPlace = -1;
    int stops = 1;
    bool presetSeen = false;
    // 400 stops is only a limit for a cycle that never comes back to the header. The loop ends
    // when focus wraps to the settings button.
    for (; stops < 400; ++stops) {
        tab();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        ASSERT_EQ(focus->window(), panel) << "Tab stays inside the panel";
        if (focus == root->settingsButton())
            break;
        presetSeen = presetSeen || qobject_cast<PresetButton*>(focus);
        const int place = rowPlace(focus);
        // Places must never decrease, so focus moves down the body row by row and never jumps
        // back.
        ASSERT_GE(place, lastPlace) << "in reading order: " << focus->metaObject()->className();
        lastPlace = place;
        EXPECT_TRUE(ui::showsFocusRing(focus));
        if (viewport->isAncestorOf(focus)) {
            // Any stop inside the scroll area must have been scrolled fully into the viewport.
            const QRect shown(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
            EXPECT_TRUE(viewport->rect().contains(shown)) << "brought into view: " << focus->metaObject()->className();
        }
    }
    EXPECT_TRUE(presetSeen);
    // More than 12 × 3 = 36 stops means each card offered at least three.
    EXPECT_GT(stops, 12 * 3) << "every card's controls are stops";
    EXPECT_LT(stops, 400) << "Tab came round to the header";
    tab(false);
    // Going back from the header wraps to a control in the last row reached going forward.
    EXPECT_EQ(rowPlace(QApplication::focusWidget()), lastPlace) << "Shift+Tab from the header goes to the last card";

    // Closed and opened again: no control holds the focus, and no ring shows until Tab brings one.
    item->toggleWindow();
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
    item->toggleWindow();
    ASSERT_TRUE(waitFor([&] { return panel->isActiveWindow(); }));
    // On reopening, focus rests on the root itself, and no keyboard focus change is flagged, so no
    // focus ring is drawn.
    EXPECT_EQ(QApplication::focusWidget(), root);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_KeyboardFocusChange));
    tab();
    EXPECT_EQ(QApplication::focusWidget(), root->settingsButton());
    // Return on the focused settings button opens its menu, as a click would.
    QTest::keyClick(root->settingsButton(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return root->settingsMenu()->isVisible(); })) << "Enter opens the settings menu";
    root->settingsMenu()->hide();
}
