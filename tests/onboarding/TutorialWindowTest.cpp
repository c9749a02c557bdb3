/*
 * Checks the compact tutorial, whose view walks through three steps, welcome, disclaimer and
 * finish, inside a single TutorialWindow. The view runs an operation for each step and only moves
 * on when that operation reports success. Only the last step stores completion, sets the
 * keyboard-control flag, calls the close callback and starts a display discovery. The fixture
 * gives each test its own DisplayStore as the shared store, turns animations off, assumes a tray
 * and keeps an OnboardingWindows owner alive. Teardown deletes any open tutorial and waits for the
 * store's refresh before unhooking it.
 */
#include "platform/GuiApplication.h"

#include "onboarding/TutorialWindow.h"

#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingWindow.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "ui/Animation.h"
#include "ui/Scheme.h"

#include "TestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace onboarding;
using namespace testing_support;

namespace {

class TutorialTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        ui::setAnimationsEnabled(false);
        DisplayStore::setSharedForTesting(&store);
        // A desktop with a tray unless a test says otherwise.
        systemTrayAvailable() = [] { return true; };
    }
    void TearDown() override
    {
        // Deleting the window removes it at once. The refresh wait then lets any discovery started
        // by finishing end before the shared store is unset.
        if (TutorialWindow* window = TutorialWindow::current())
            delete window;
        waitForRefresh(store);
        DisplayStore::setSharedForTesting(nullptr);
        ui::setAnimationsEnabled(true);
        systemTrayAvailable() = trayAvailable;
        CleanDefaultsTest::TearDown();
    }
    bool completed() const { return SettingsKeys::onboardingCompleted().read(); }

    DisplayStore store;
    OnboardingWindows windows;
    // Members are built before SetUp, so this holds the tray check from before SetUp replaced it,
    // and TearDown restores it.
    const std::function<bool()> trayAvailable = systemTrayAvailable();
};

} // namespace

TEST_F(TutorialTest, WalksThreeStepsAndOnlyFinishCompletesOnboarding)
{
    int closes = 0;
    TutorialView view([&] { ++closes; });
    struct Expected {
        TutorialStepID id;
        const char* title;
        const char* button;
        bool accessory;
    };
    const Expected expected[] = {
        {TutorialStepID::welcome, "Lumivo", "Begin Setup", false},
        {TutorialStepID::disclaimer, "Disclaimer", "I Agree", true},
        {TutorialStepID::finish, "You're done", "Finish", true},
    };
    ASSERT_EQ(view.steps().size(), 3u);
    // Each pass checks the current step's title, button text and whether it has an accessory. It
    // confirms nothing is stored yet and the close callback has not run, then clicks; the third
    // click finishes.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].title);
        ASSERT_EQ(view.currentStepIndex(), i);
        const TutorialStep& step = view.currentStepView()->step();
        EXPECT_EQ(step.stepID, expected[i].id);
        EXPECT_EQ(step.title, expected[i].title);
        EXPECT_EQ(view.nextButton()->text(), expected[i].button);
        EXPECT_EQ(step.accessoryView != nullptr, expected[i].accessory);
        EXPECT_FALSE(completed());
        EXPECT_FALSE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());
        EXPECT_EQ(closes, 0);
        QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    }
    EXPECT_TRUE(completed());
    EXPECT_TRUE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());
    EXPECT_EQ(closes, 1);
    // The completion started the first discovery.
    EXPECT_TRUE(waitForRefresh(store));
    EXPECT_FALSE(store.connectedDisplays().empty());
}

TEST_F(TutorialTest, WithoutATrayTheLastStepSaysHowToOpenTheControls)
{
    // Without a tray, the finish step swaps its text and drops the menu-bar picture, leaving
    // accessoryView null.
    systemTrayAvailable() = [] { return false; };
    TutorialView view([] {});
    ASSERT_EQ(view.steps().size(), 3u);
    const TutorialStep& finish = view.steps()[2];
    EXPECT_EQ(finish.stepID, TutorialStepID::finish);
    EXPECT_EQ(finish.description, "Use Lumivo by starting it again, or from a launcher or keyboard shortcut that starts it!");
    EXPECT_EQ(finish.accessoryView, nullptr) << "no picture of a menu bar";
}

TEST_F(TutorialTest, AFailedStepStaysWhereItIs)
{
    TutorialView view([] {});
    int runs = 0;
    // setOperation replaces the action of step 0. The operation receives the view's components,
    // whose nextButton is the view's own, and reports back through done. done(false) keeps the
    // index and the button text, so handleNext runs the operation again, as the two runs show.
    view.setOperation(0, [&](TutorialComponents& components, QWidget*, std::function<void(bool)> done) {
        ++runs;
        EXPECT_EQ(components.nextButton, view.nextButton());
        done(false);
    });
    view.handleNext();
    view.handleNext();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(view.currentStepIndex(), 0);
    EXPECT_EQ(view.nextButton()->text(), "Begin Setup");
}

TEST_F(TutorialTest, DisclaimerLinkAndAccessoriesSurviveTheirStepViews)
{
    TutorialView view([] {});
    // The disclaimer label carries an https link and opens it by itself rather than through the
    // app's opener.
    EXPECT_TRUE(view.disclaimerLabel()->text().contains("href=\"https://"));
    EXPECT_TRUE(view.disclaimerLabel()->openExternalLinks());
    view.handleNext();
    // The accessory is held by a QPointer. After the view moves past its step and deferred deletes
    // run, the accessory still exists but is hidden, so the step view that showed it did not take
    // it along.
    QPointer<QWidget> disclaimer = view.currentStepView()->step().accessoryView;
    view.handleNext();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(disclaimer.isNull()) << "the accessory is made once per tutorial";
    EXPECT_FALSE(disclaimer->isVisible());
}

TEST_F(TutorialTest, OneWindowAtATimeAndANewOneAfterClosing)
{
    TutorialWindow::showTutorialWindow();
    QPointer<TutorialWindow> first = TutorialWindow::current();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // The window opens at a fixed 500 × 632.
    EXPECT_EQ(first->size(), QSize(500, 632));
    first->view()->handleNext();

    // A second call while the first window is visible returns that same window, still at step 1.
    TutorialWindow::showTutorialWindow();
    EXPECT_EQ(TutorialWindow::current(), first.data());
    EXPECT_EQ(first->view()->currentStepIndex(), 1) << "a visible tutorial is left as it is";

    first->close();
    // Closing schedules a delete, and sending deferred deletes carries it out now. Closing early
    // stores nothing, and the next call builds a fresh window at step 0.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(completed());
    TutorialWindow::showTutorialWindow();
    ASSERT_NE(TutorialWindow::current(), nullptr);
    EXPECT_NE(TutorialWindow::current(), first.data());
    EXPECT_EQ(TutorialWindow::current()->view()->currentStepIndex(), 0);
}

TEST_F(TutorialTest, FinishingClosesAndForgetsTheWindow)
{
    TutorialWindow::showTutorialWindow();
    QPointer<TutorialWindow> window = TutorialWindow::current();
    ASSERT_TRUE(window);
    // Three clicks run every step. The window is forgotten at once, but the object itself only
    // goes after the deferred delete.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(window->view()->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(completed());
    EXPECT_EQ(TutorialWindow::current(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(TutorialTest, ButtonKeepsTheGreyOfTheSchemeItWasMadeIn)
{
    // The grey is read when the button is made, so after the Dark key is removed it keeps the dark
    // grey. The last check shows the two schemes' greys differ, which is what gives the comparison
    // meaning.
    standard().setObject("AppleInterfaceStyle", "Dark");
    TutorialButton button(QStringLiteral("Next"));
    EXPECT_EQ(button.backgroundColor(), TutorialButton::backgroundColor(ui::ColorScheme::dark));
    standard().removeObject("AppleInterfaceStyle");
    EXPECT_EQ(button.backgroundColor(), TutorialButton::backgroundColor(ui::ColorScheme::dark));
    EXPECT_NE(TutorialButton::backgroundColor(ui::ColorScheme::light), TutorialButton::backgroundColor(ui::ColorScheme::dark));
}
