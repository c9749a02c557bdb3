/*
 * Drives the onboarding window end to end: the content widget's pages and step bar, the shared
 * window controller, the hint that points at the status item after finishing, and the keyboard
 * path through every page. The fixture swaps the URL opener for one that records links and keeps
 * animations off through ui::AnimationsOff. It also holds an OnboardingWindows owner, without
 * which the controller shows nothing. Timed behaviour is checked against a VirtualClock installed
 * as the shared clock. settle() waits briefly so queued page changes and deferred releases run
 * before the next check.
 */
#include "platform/GuiApplication.h"

#include "SymbolInk.h"
#include "TestSupport.h"

#include "core/SettingsKeys.h"
#include "onboarding/DiscoveryPage.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/Clock.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/UrlOpener.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <chrono>

using namespace onboarding;
using testing_support::CleanDefaultsTest;

namespace {

class OnboardingWindowTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        openedLinks.clear();
        ui::urlOpener() = [this](const QUrl& url) { openedLinks.push_back(url); };
    }
    void TearDown() override
    {
        // The window is closed and settled first, since a hint can only appear after the window is
        // gone. Any hint is then closed and settled too, before the opener and the defaults are
        // restored.
        if (auto* controller = OnboardingWindowController::shared())
            controller->window()->close();
        settle();
        if (auto* hint = OnboardingWindowController::currentHint())
            hint->close();
        settle();
        ui::urlOpener() = desktopOpener;
        CleanDefaultsTest::TearDown();
    }
    // Lets queued page changes and releases run.
    static void settle() { QTest::qWait(80); }

    // Returns the current page cast to Page, or null when another kind of page is up. Tests use it
    // both to check which page shows and to reach that page's buttons.
    template <typename Page>
    Page* pageOf(OnboardingContent* content)
    {
        return qobject_cast<Page*>(content->page());
    }

    // Members are built before SetUp runs, so animations are already off and desktopOpener
    // captures the opener that SetUp then replaces.
    ui::AnimationsOff animationsOff;
    std::vector<QUrl> openedLinks;
    const ui::UrlOpener desktopOpener = ui::urlOpener();
    // Kept in an optional so a test can reset it to end the owner and then emplace a new one.
    // in_place builds it from the start.
    std::optional<OnboardingWindows> windows{std::in_place};
};

TEST_F(OnboardingWindowTest, ButtonsWalkThroughTheSteps)
{
    struct Case {
        bool answeredBefore;
        std::vector<OnboardingStep> visited;
    };
    for (const Case& c : std::vector<Case>{
             {false, {OnboardingStep::start, OnboardingStep::disclaimer, OnboardingStep::discovery}},
             {true, {OnboardingStep::start, OnboardingStep::disclaimer, OnboardingStep::finish}},
         }) {
        // The answer is written before the content is built; with it, Agree leads to finish, and
        // without it, to discovery.
        SettingsKeys::appDiscoverySourceReported().write(c.answeredBefore);
        // The end callback is empty, since no pass here reaches the end of onboarding.
        OnboardingContent content([] {});
        std::vector<OnboardingStep> visited{content.currentStep()};
        ASSERT_TRUE(pageOf<StartPage>(&content));
        // A click queues the page change, so settle() has to run before the step and the page are
        // read.
        pageOf<StartPage>(&content)->beginButton()->click();
        settle();
        visited.push_back(content.currentStep());
        ASSERT_TRUE(pageOf<DisclaimerPage>(&content));
        pageOf<DisclaimerPage>(&content)->agreeButton()->click();
        settle();
        visited.push_back(content.currentStep());
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(content.stepBar()->currentStep(), content.currentStep());
        // The finish page shows only when the question was answered beforehand. Otherwise the
        // discovery page is up.
        EXPECT_EQ(c.answeredBefore, pageOf<FinishPage>(&content) != nullptr);
        // Agreeing stores nothing.
        EXPECT_FALSE(SettingsKeys::onboardingCompleted().read());
        EXPECT_TRUE(openedLinks.empty());
    }
}

// Answering the discovery question takes its step out of later runs, never out of the bar of this one.
TEST_F(OnboardingWindowTest, TheStepBarKeepsItsStepsForTheWholeRun)
{
    for (const bool answeredBefore : {false, true}) {
        SCOPED_TRACE(answeredBefore);
        SettingsKeys::appDiscoverySourceReported().write(answeredBefore);
        OnboardingContent content([] {});
        const std::vector<OnboardingStep> steps = content.stepBar()->steps();
        EXPECT_EQ(steps.size(), answeredBefore ? 3u : 4u);
        // lastPill is the final pill's right edge while it is still upcoming. At finish that pill
        // is current and gains its title, so it may only grow; it must not end more than a pixel
        // short of where it was.
        const double lastPill = content.stepBar()->pillRect(int(steps.size()) - 1).right();
        content.advance();
        content.advance();
        if (!answeredBefore) {
            ASSERT_EQ(content.currentStep(), OnboardingStep::discovery);
            // The page's answer is stored before the onboarding moves on.
            SettingsKeys::appDiscoverySourceReported().write(true);
            content.advance();
        }
        ASSERT_EQ(content.currentStep(), OnboardingStep::finish);
        EXPECT_EQ(content.stepBar()->steps(), steps);
        EXPECT_GT(content.stepBar()->pillRect(int(steps.size()) - 1).right(), lastPill - 1); // still drawn, now titled
        // Asking for one past the last index gives an empty rect, so the bar draws no extra pill.
        EXPECT_TRUE(content.stepBar()->pillRect(int(steps.size())).isEmpty());
    }
}

TEST_F(OnboardingWindowTest, DisclaimerLinkOpensThePageWithoutAgreeing)
{
    OnboardingContent content([] {});
    // showStep jumps straight to a page without walking through the earlier ones.
    content.showStep(OnboardingStep::disclaimer);
    auto* page = pageOf<DisclaimerPage>(&content);
    ASSERT_TRUE(page);
    // The click goes through the recorded opener: exactly one URL, equal to disclaimerLink(), is
    // recorded, and the step does not move.
    page->linkButton()->click();
    settle();
    EXPECT_EQ(openedLinks, std::vector<QUrl>{disclaimerLink()});
    EXPECT_EQ(content.currentStep(), OnboardingStep::disclaimer);
}

// The link is drawn in the blue of the scheme of the moment, also after a switch while the page is shown.
TEST_F(OnboardingWindowTest, TheDisclaimerLinkTakesTheBlueOfASchemeSwitchedWhileOpen)
{
    OnboardingContent content([] {});
    content.showStep(OnboardingStep::disclaimer);
    content.show();
    auto* page = pageOf<DisclaimerPage>(&content);
    ASSERT_TRUE(page);
    // ink renders the link button offscreen into a transparent image and reads back, through
    // symbolInk, the colour its glyphs are drawn in. That colour is compared as its hex name so
    // that failures read clearly.
    const auto ink = [page] {
        QWidget* link = page->linkButton();
        QImage drawn(link->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        link->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        return testing_support::symbolInk(QPixmap::fromImage(drawn)).name().toStdString();
    };
    EXPECT_EQ(ink(), linkColor(ui::ColorScheme::light).name().toStdString());
    // Setting AppleInterfaceStyle to Dark in the standard defaults switches the scheme, and
    // processEvents lets the change reach the page before the link is drawn again. Removing the
    // key brings back light.
    standard().setObject(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ink(), linkColor(ui::ColorScheme::dark).name().toStdString());
    standard().removeObject(QStringLiteral("AppleInterfaceStyle"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ink(), linkColor(ui::ColorScheme::light).name().toStdString());
}

TEST_F(OnboardingWindowTest, FinishCompletesOnceAndDiscovers)
{
    int finished = 0;
    bool completedBeforeFinish = false;
    // The callback records whether completion was already stored when it ran, which checks that
    // the setting is written before the callback.
    FinishPage page([&] {
        ++finished;
        completedBeforeFinish = SettingsKeys::onboardingCompleted().read();
    });
    // A click followed by a direct finish() still runs the callback only once.
    page.finishButton()->click();
    page.finish();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(completedBeforeFinish);
    EXPECT_TRUE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());
    // Finishing also starts a display refresh; the test waits for it to end and expects at least
    // one display.
    ASSERT_TRUE(testing_support::waitForRefresh(DisplayStore::shared()));
    EXPECT_FALSE(DisplayStore::shared().connectedDisplays().empty());
}

// With a tray the last page points at its icon and shows where it is; without one it says how Lumivo's panel is
// opened instead, and leaves the picture of the menu bar out.
TEST_F(OnboardingWindowTest, TheLastPageSaysHowToOpenTheControlsWithOrWithoutATray)
{
    // The tray check can be replaced. The one in place beforehand is saved here and put back after
    // both passes.
    const std::function<bool()> available = systemTrayAvailable();
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        systemTrayAvailable() = [tray] { return tray; };
        FinishPage page({});
        QStringList texts;
        // The text of every label on the page is collected, so the instruction is found wherever
        // the page puts it. openControlsText and showsMenuBarPicture follow the same tray check.
        for (QLabel* label : page.findChildren<QLabel*>())
            texts.append(label->text());
        const QString menuBar = QStringLiteral("Use Lumivo by clicking the icon on the menu bar!");
        const QString again =
            QStringLiteral("Use Lumivo by starting it again, or from a launcher or keyboard shortcut that starts it!");
        EXPECT_EQ(texts.contains(menuBar), tray);
        EXPECT_EQ(texts.contains(again), !tray);
        EXPECT_EQ(openControlsText(), tray ? menuBar : again);
        EXPECT_EQ(showsMenuBarPicture(), tray);
    }
    systemTrayAvailable() = available;
}

TEST_F(OnboardingWindowTest, ClosingEarlyStoresNothingAndTheNextWindowStartsOver)
{
    // The first showShared builds the controller and its window. Minimum and maximum sizes match,
    // so the 900 × 630 size is fixed.
    OnboardingWindowController::showShared();
    auto* controller = OnboardingWindowController::shared();
    ASSERT_TRUE(controller);
    OnboardingWindow* window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumivo Setup"));
    EXPECT_EQ(window->size(), QSize(900, 630));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // One advance moves from start to disclaimer. The check after the second showShared reads that
    // step back, proving the same window was reused.
    window->content()->advance();
    settle();
    // Shown again while on screen: the same window with its progress.
    OnboardingWindowController::showShared();
    EXPECT_EQ(OnboardingWindowController::shared(), controller);
    EXPECT_EQ(controller->window()->content()->currentStep(), OnboardingStep::disclaimer);

    // Closing before finishing drops the controller, makes no hint and leaves completion false.
    // The next showShared therefore builds a new window at start.
    window->close();
    settle();
    EXPECT_FALSE(OnboardingWindowController::shared());
    EXPECT_FALSE(OnboardingWindowController::currentHint());
    EXPECT_FALSE(SettingsKeys::onboardingCompleted().read());

    OnboardingWindowController::showShared();
    ASSERT_TRUE(OnboardingWindowController::shared());
    EXPECT_EQ(OnboardingWindowController::shared()->window()->content()->currentStep(), OnboardingStep::start);
}

TEST_F(OnboardingWindowTest, FinishClosesTheWindowAndPointsAtTheStatusItem)
{
    // The status item is reported at x 400, y 0 with a size of 24 × 24. The 220 × 92 hint is
    // expected 6 below the item's bottom edge, at y 30.
    OnboardingWindowController::statusItemGeometry() = [] { return std::optional<QRect>(QRect(400, 0, 24, 24)); };
    OnboardingWindowController::showShared();
    OnboardingContent* content = OnboardingWindowController::shared()->window()->content();
    content->showStep(OnboardingStep::finish);
    auto* page = pageOf<FinishPage>(content);
    ASSERT_TRUE(page);
    // Clicking Finish stores completion and closes the window. qWaitFor then polls for the hint
    // for up to 5000 ms.
    page->finishButton()->click();
    // The hint follows the close after a short delay, which a busy machine can stretch.
    EXPECT_TRUE(QTest::qWaitFor([] { return OnboardingWindowController::currentHint() != nullptr; }, 5000));
    EXPECT_TRUE(SettingsKeys::onboardingCompleted().read());
    EXPECT_FALSE(OnboardingWindowController::shared());
    MenuBarHint* hint = OnboardingWindowController::currentHint();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->size(), QSize(220, 92));
    EXPECT_EQ(hint->geometry().top(), 24 + 6);
    // The geometry source is cleared, and the display refresh started by finishing is waited for,
    // so nothing from this test is still running when the next one begins.
    OnboardingWindowController::statusItemGeometry() = nullptr;
    ASSERT_TRUE(testing_support::waitForRefresh(DisplayStore::shared()));
}

// The hint under the status item comes from macOS 14 on; on 13 finishing only closes the window.
TEST_F(OnboardingWindowTest, FinishPointsAtTheStatusItemFromOS14On)
{
    using namespace std::chrono_literals;
    const struct {
        int os;
        bool hint;
    } cases[] = {{13, false}, {14, true}, {15, true}, {26, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        // useMachine sets the reported OS version from a small JSON object, for example
        // {"osVersion": 14}.
        testing_support::useMachine(QByteArray(R"({"osVersion": )") + QByteArray::number(c.os) + "}");
        platform::VirtualClock clock;
        platform::Clock::setShared(&clock);
        OnboardingWindowController::statusItemGeometry() = [] { return std::optional<QRect>(QRect(400, 0, 24, 24)); };
        OnboardingWindowController::showShared();
        OnboardingWindowController::finishOnboarding();
        settle();
        EXPECT_FALSE(OnboardingWindowController::shared());
        // The hint's delay only runs when the virtual clock is advanced. 10 s is past the last
        // status item lookup at 8050 ms, so a missing hint on 13 is final.
        clock.advance(10s);
        EXPECT_EQ(OnboardingWindowController::currentHint() != nullptr, c.hint);
        if (MenuBarHint* hint = OnboardingWindowController::currentHint())
            hint->close();
        settle();
        OnboardingWindowController::statusItemGeometry() = nullptr;
        // The shared clock is cleared at the end of each pass, before that pass's clock goes out
        // of scope.
        platform::Clock::setShared(nullptr);
    }
}

// Ending the owner, as the quit teardown does, closes whatever onboarding still shows, mid-animation too.
TEST_F(OnboardingWindowTest, EndingTheOwnerTakesItsWindowsAlong)
{
    // Animations are switched on so the owner ends while the window's animations may be running.
    // The QPointer shows whether the window object was destroyed.
    ui::setAnimationsEnabled(true);
    OnboardingWindowController::showShared();
    ASSERT_TRUE(OnboardingWindowController::shared());
    QPointer<OnboardingWindow> window = OnboardingWindowController::shared()->window();
    // Resetting the optional destroys the owner, and the window pointer is null at once, without
    // any event processing.
    windows.reset();
    EXPECT_FALSE(window);
    EXPECT_FALSE(OnboardingWindowController::shared());
    OnboardingWindowController::showShared();
    EXPECT_FALSE(OnboardingWindowController::shared()) << "nothing is shown without an owner";
    // A fresh owner is put back so TearDown works with one as usual.
    windows.emplace();
}

TEST_F(OnboardingWindowTest, FinishWithoutAWindowDoesNothing)
{
    // With no window shown, finishing makes no hint, even after the settle wait.
    OnboardingWindowController::finishOnboarding();
    settle();
    EXPECT_FALSE(OnboardingWindowController::currentHint());
}

// The status item can turn up after the window has gone: the hint looks for it every 0.1 s, 50 ms after the
// close, for at most 81 attempts.
TEST_F(OnboardingWindowTest, HintWaitsForTheStatusItem)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::milliseconds itemAppearsAt; // from the close; negative: never
        bool geometryKnown;
        std::chrono::milliseconds shownAt; // negative: never shown
        bool underItem;
    };
    // Lookups start 50 ms after the close and repeat every 100 ms. An item that appears at 3000 ms
    // is therefore found at 3050 ms, and the last lookup falls at 50 + 80 × 100 = 8050 ms, so an
    // item appearing at 8100 ms misses it. If no lookup ever finds an item, no hint is shown. If
    // the item is found but its rect is empty, the hint appears after the final lookup, placed by
    // the screen instead of the item.
    const Case cases[] = {
        {"item there at once", 0ms, true, 50ms, true},
        {"item comes up late", 3000ms, true, 3050ms, true},
        {"item comes up at the last attempt", 8050ms, true, 8050ms, true},
        {"item comes up too late", 8100ms, true, -1ms, false},
        {"no status item at all", -1ms, true, -1ms, false},
        {"desktop never tells where the item is", 0ms, false, 8050ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualClock clock;
        platform::Clock::setShared(&clock);
        const auto closedAt = clock.now();
        // The geometry source reads the virtual clock, so the item only turns up once the test has
        // advanced far enough. closedAt is taken before the window opens, but the virtual clock
        // only moves when advanced, so it equals the close time.
        OnboardingWindowController::statusItemGeometry() = [&]() -> std::optional<QRect> {
            if (c.itemAppearsAt < 0ms || clock.now() - closedAt < c.itemAppearsAt)
                return std::nullopt;
            return c.geometryKnown ? QRect(400, 0, 24, 24) : QRect();
        };
        OnboardingWindowController::showShared();
        OnboardingWindowController::finishOnboarding();
        settle();
        EXPECT_FALSE(OnboardingWindowController::shared());

        if (c.shownAt >= 0ms) {
            // Stopping 1 ms before the expected time shows the hint is not early, and the final 1
            // ms shows it arrives on time.
            clock.advance(c.shownAt - 1ms);
            EXPECT_FALSE(OnboardingWindowController::currentHint());
            clock.advance(1ms);
            MenuBarHint* hint = OnboardingWindowController::currentHint();
            ASSERT_TRUE(hint);
            if (c.underItem) {
                EXPECT_EQ(hint->geometry().top(), 24 + 6);
                // Under the item, the hint is centred on it: the centre x of the rect is 411, and
                // 411 minus half of 220 gives 301.
                EXPECT_EQ(hint->x(), QRect(400, 0, 24, 24).center().x() - 220 / 2);
            } else {
                const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
                // Without a usable rect, the 220-wide hint sits 12 in from the right edge of the
                // primary screen's available area.
                EXPECT_EQ(hint->x(), area.right() - 220 - 12);
            }
            hint->close();
            settle();
        }
        // Another 20 s shows that no second hint turns up, neither after one was closed nor after
        // the lookups gave up.
        clock.advance(20s);
        EXPECT_FALSE(OnboardingWindowController::currentHint());

        OnboardingWindowController::statusItemGeometry() = nullptr;
        platform::Clock::setShared(nullptr);
    }
}

// A step change springs the pills and stretches the connector from where the bar was; the symbols swap and
// bounce only on systems that have those effects. Driven to its end, the bar looks as it would without animation.
TEST_F(OnboardingWindowTest, StepBarAnimatesToTheNextStep)
{
    // For each OS version the bar is built twice. With animations off it records where the pills
    // and the connector settle. Then it is built animated, and every animation, once driven to its
    // end, must match those still values.
    for (const int os : {13, 14, 15}) {
        SCOPED_TRACE(os);
        testing_support::useMachine(QByteArray(R"({"osVersion": )") + QByteArray::number(os) + "}");
        std::vector<QRectF> still;
        double stillConnector = 0;
        {
            ui::AnimationsOff off;
            StepBar bar;
            bar.setCurrentStep(OnboardingStep::disclaimer);
            EXPECT_FALSE(bar.symbolEffectRunning());
            for (int i = 0; i < 4; ++i)
                still.push_back(bar.pillRect(i));
            stillConnector = bar.connectorLength(0);
        }
        // With disclaimer current and no animation, the first connector measures 18 × 1.12 =
        // 20.16, against 18 before the change.
        EXPECT_DOUBLE_EQ(stillConnector, 18 * 1.12);

        ui::setAnimationsEnabled(true);
        StepBar bar;
        bar.show(); // a view nobody sees does not animate
        const double upcomingWidth = bar.pillRect(1).width();
        bar.setCurrentStep(OnboardingStep::disclaimer);
        EXPECT_EQ(bar.symbolEffectRunning(), os >= 14);
        // Nothing has moved yet: the disclaimer pill still has no title and the connector its short length.
        EXPECT_DOUBLE_EQ(bar.pillRect(1).width(), upcomingWidth);
        EXPECT_LT(upcomingWidth, still[1].width());
        EXPECT_DOUBLE_EQ(bar.connectorLength(0), 18);

        const auto animations = bar.findChildren<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly);
        // OS 13 gets 2 direct child animations, and 14 on get 4, in line with the symbol effects
        // that only run from 14.
        EXPECT_EQ(animations.size(), os >= 14 ? 4 : 2);
        for (QAbstractAnimation* animation : animations) {
            // Each animation is paused and set to its duration, which drives it to its end without
            // any real time passing.
            animation->pause();
            animation->setCurrentTime(animation->duration());
        }
        EXPECT_FALSE(bar.symbolEffectRunning());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bar.pillRect(i), still[i]) << i;
        EXPECT_DOUBLE_EQ(bar.connectorLength(0), stillConnector);
    }
}

// The finish page's glow breathes between 0.9 and 1.08, 1.5 s each way; still pictures show it at its widest.
TEST_F(OnboardingWindowTest, FinishGlowBreathes)
{
    {
        ui::AnimationsOff off;
        FinishPage still({});
        still.show();
        // With animations off, the glow sits at its widest, 1.08.
        EXPECT_DOUBLE_EQ(still.glow()->glowScale(), 1.08);
    }
    ui::setAnimationsEnabled(true);
    FinishPage page({});
    page.show();
    CelebrationGlow* glow = page.glow();
    // Animated, the glow starts at 0.9 and loops forever, as a loopCount of −1 shows. It is back
    // within 0.001 of 0.9 at 2999 ms, so one loop, there and back, takes 3000 ms.
    EXPECT_DOUBLE_EQ(glow->glowScale(), 0.9);
    auto* breathing = glow->findChild<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(breathing);
    EXPECT_EQ(breathing->loopCount(), -1);
    breathing->pause();
    breathing->setCurrentTime(750);
    EXPECT_GT(glow->glowScale(), 0.9);
    EXPECT_LT(glow->glowScale(), 1.08);
    breathing->setCurrentTime(1500);
    EXPECT_DOUBLE_EQ(glow->glowScale(), 1.08);
    breathing->setCurrentTime(2999);
    EXPECT_NEAR(glow->glowScale(), 0.9, 1e-3);
}

} // namespace

// From the keyboard alone: Enter presses each page's main button, Tab reaches the link, the tiles and the
// buttons with the ring, Space chooses a tile, and Enter stays put while "Continue" waits for an answer.
TEST_F(OnboardingWindowTest, TheKeyboardWalksThroughOnboarding)
{
    int finished = 0;
    OnboardingWindow window([&] { ++finished; });
    window.show();
    // The window is made active so key clicks reach the focus widget. key() sends each key to
    // whatever has focus, or to the window if nothing does, then settles.
    QApplication::setActiveWindow(&window);
    OnboardingContent* content = window.content();
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, k, modifiers);
        settle();
    };
    const auto focused = [] { return QApplication::focusWidget(); };

    key(Qt::Key_Return);
    ASSERT_EQ(content->currentStep(), OnboardingStep::disclaimer) << "Enter pressed \"Begin Setup\"";
    auto* disclaimer = pageOf<DisclaimerPage>(content);
    ASSERT_TRUE(disclaimer);
    // The first Tab lands on the link, which shows the focus ring. Return there opens the link and
    // leaves the step alone.
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), disclaimer->linkButton());
    EXPECT_TRUE(ui::showsFocusRing(disclaimer->linkButton()));
    key(Qt::Key_Return);
    EXPECT_EQ(openedLinks, std::vector<QUrl>{disclaimerLink()}) << "Enter on the link opens it, not the page's button";
    EXPECT_EQ(content->currentStep(), OnboardingStep::disclaimer);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), disclaimer->agreeButton());
    // Space on the focused Agree button presses it and moves to discovery.
    key(Qt::Key_Space);
    ASSERT_EQ(content->currentStep(), OnboardingStep::discovery);

    auto* discovery = pageOf<DiscoveryPage>(content);
    ASSERT_TRUE(discovery);
    key(Qt::Key_Return);
    EXPECT_EQ(content->currentStep(), OnboardingStep::discovery) << "nothing chosen yet: \"Continue\" waits";
    // Tab visits every tile in the order of the grid, then "Continue" once it can be pressed.
    for (const DiscoverySource source : allDiscoverySources()) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), discovery->tile(source)) << discoverySourceTitle(source).toStdString();
        EXPECT_TRUE(ui::showsFocusRing(discovery->tile(source)));
    }
    // From the last tile, two Backtabs reach the third tile from the end. Space chooses it, which
    // enables Continue, so three Tabs pass the last two tiles and land on Continue.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), discovery->tile(DiscoverySource::reddit));
    key(Qt::Key_Space);
    EXPECT_EQ(discovery->choice().selected, DiscoverySource::reddit);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), discovery->continueButton()) << "after the last tile, now that it can be pressed";
    // One Backtab returns to the last tile, the other source. Choosing it from the keyboard adds a
    // free-answer field and moves focus into it.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Space);
    ASSERT_EQ(discovery->choice().selected, DiscoverySource::other);
    ASSERT_TRUE(discovery->freeAnswerField());
    EXPECT_EQ(focused(), static_cast<QWidget*>(discovery->freeAnswerField())) << "chosen from the keyboard, the field takes the typing";
    // keyClicks types straight into the field, then Return from the field submits the answer.
    QTest::keyClicks(discovery->freeAnswerField(), QStringLiteral("A podcast"));
    key(Qt::Key_Return);
    ASSERT_EQ(content->currentStep(), OnboardingStep::finish) << "Enter in the field pressed \"Continue\"";

    auto* finish = pageOf<FinishPage>(content);
    ASSERT_TRUE(finish);
    EXPECT_EQ(focused(), finish->finishButton()) << "the keyboard lands on the new page's button";
    // Return on the focused Finish button runs the window's callback exactly once.
    key(Qt::Key_Return);
    EXPECT_EQ(finished, 1);
}
