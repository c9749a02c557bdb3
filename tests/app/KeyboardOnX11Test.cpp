// The panel, the settings window and onboarding from the keyboard alone, on a real X server without a
// window manager (a private Xvfb), with keys that the server itself makes (XTEST) and that reach the
// window that has the server's focus, as a person's keys do.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "PanelOnX11Test.h"
#include "XTestInput.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/PopoverSections.h"
#include "app/PresetsSection.h"
#include "app/StatusItem.h"
#include "core/SettingsKeys.h"
#include "onboarding/DiscoveryPage.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingWindow.h"
#include "panel/DisplayControl.h"
#include "panel/NeoSlider.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetStore.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "ui/KeyboardFocus.h"
#include "ui/UrlOpener.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Adds to PanelOnX11Test a way to walk the focus chain with real Tab presses that the X server
// makes.
class KeyboardOnX11Test : public PanelOnX11Test {
protected:
    // Tabs until `reached` holds for the focused widget, at most `most` times; the widget, or none.
    template <typename Widget>
    Widget* tabTo(const std::function<bool(Widget*)>& reached, int most)
    {
        // Each press goes through the X server, and the event loop gets one pass to take it before
        // the focus is read.
        for (int i = 0; i < most; ++i) {
            input->key(xkeys::tab);
            QCoreApplication::processEvents();
            // qobject_cast gives null for a focused widget of another type, so `reached` is only
            // ever called with a Widget.
            if (auto* w = qobject_cast<Widget*>(QApplication::focusWidget()); w && reached(w))
                return w;
        }
        // Reached after `most` presses without a match; the callers assert on the null.
        return nullptr;
    }
};

} // namespace

TEST_F(KeyboardOnX11Test, TabAndSpaceRunAPresetFromThePanel)
{
    Preset night;
    night.name = QStringLiteral("Night");
    // The preset is added before the panel opens, so the panel has a button for it.
    PresetStore::shared().addPreset(night);
    int activations = 0;
    // Destroying `context` at the end of the test disconnects the lambda, which holds references
    // to this test's locals.
    QObject context;
    // Only activations are counted, and the connection is made after addPreset, so adding the
    // preset counts for nothing.
    QObject::connect(&PresetStore::shared(), &PresetStore::onChange, &context, [&](PresetChangeType change) {
        activations += change == PresetChangeType::presetActivated ? 1 : 0;
    });
    FloatingPanel* panel = openPanel();

    // The first Tab goes to the first control as the panel reads: the settings button of its header.
    input->key(xkeys::tab);
    // Any tool button holding the focus shows the first Tab has arrived, and tabTo starts from
    // there.
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QToolButton*>(QApplication::focusWidget()); }, 5000));
    // From the header button, a preset must be within three more Tabs.
    PresetButton* preset = tabTo<PresetButton>([](PresetButton*) { return true; }, 3);
    ASSERT_TRUE(preset) << "Tab reaches the preset";
    EXPECT_TRUE(ui::showsFocusRing(preset));
    input->key(xkeys::space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000)) << "Space ran it";
    input->key(xkeys::enter);
    // Enter gives a second activation without closing the panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 5000)) << "and so did Enter";
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), preset) << "the focus stays where it was";
}

TEST_F(KeyboardOnX11Test, AnArrowKeyMovesAFocusedSliderAndTheMonitorReceivesTheLevel)
{
    openPanel();
    // Up to forty Tabs, because the panel's other controls may come before this one.
    NeoSlider* slider = tabTo<NeoSlider>(
        [](NeoSlider* s) {
            // Walks up to the nearest DisplayControl and decides there, accepting only the
            // brightness slider of the card for display 2.
            for (QWidget* w = s; w; w = w->parentWidget())
                if (auto* card = qobject_cast<DisplayControl*>(w))
                    return card->display()->id() == 2 && card->slider(SliderRowKind::brightness) == s;
            return false;
        },
        40);
    ASSERT_TRUE(slider) << "Tab reaches the DELL monitor's brightness";
    // The test measures from the monitor's own value: from 50, for instance, Right gives 51 and
    // the two Lefts then give 49.
    const int before = SimMachine::current().monitor(2)->vcp(0x10)->current;
    input->key(xkeys::right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return SimMachine::current().monitor(2)->vcp(0x10)->current == before + 1; }, 5000));
    input->key(xkeys::left);
    // Two Lefts after one Right leave it one below where it began, so each press moves exactly one
    // step.
    input->key(xkeys::left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return SimMachine::current().monitor(2)->vcp(0x10)->current == before - 1; }, 5000));
    // The store's display agrees with the monitor.
    EXPECT_EQ(connected(2)->brightness(), before - 1);
    EXPECT_EQ(QApplication::focusWidget(), slider);
}

TEST_F(KeyboardOnX11Test, TheArrowKeysChangeTheSettingsPaneAndEnterOpensASearchResult)
{
    settings::SettingsWindows windows;
    settings::NewSettingsWindowController::showShared();
    settings::SettingsWindow* window = settings::NewSettingsWindowController::shared()->window();
    // With no window manager to give focus, the window has to be active before the server's keys
    // can reach it.
    ASSERT_TRUE(activeSoon(window));
    settings::SidebarContainer* sidebar = window->sidebar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->selectedTitle() == QStringLiteral("General"); }, 5000));

    // The keys start on the panes.
    QWidget* rows = sidebar->sidebar()->rowsFocusWidget();
    // Down would go elsewhere if the rows did not hold the focus first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->hasFocus(); }, 5000));
    // General, Down to Presets, Down to Schedules, Up back to Presets: the panes in the sidebar's
    // order.
    input->key(xkeys::down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->selectedTitle() == QStringLiteral("Presets"); }, 5000));
    input->key(xkeys::down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->selectedTitle() == QStringLiteral("Schedules"); }, 5000));
    input->key(xkeys::up);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->selectedTitle() == QStringLiteral("Presets"); }, 5000));
    // The detail pane follows the selection.
    EXPECT_EQ(sidebar->detail()->currentTitle(), QStringLiteral("Presets"));

    // Shift+Tab reaches the search field, whose down arrow brings the keys back to the results.
    input->key(xkeys::tab, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->searchField()->hasFocus(); }, 5000));
    // Typing "about" narrows the sidebar to a single row, which the next line waits for.
    input->type(QStringLiteral("about"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->sidebar()->rows().size() == 1; }, 5000));
    // Down in the search field moves the focus to the results.
    input->key(xkeys::down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->hasFocus(); }, 5000));
    input->key(xkeys::enter);
    // Enter shows the one result's pane.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->shownTitle() == QStringLiteral("About"); }, 5000));
    window->close();
}

TEST_F(KeyboardOnX11Test, TabReachesOnboardingSButtonsAndTilesAndEnterPressesTheDefault)
{
    onboarding::OnboardingWindows windows;
    onboarding::OnboardingWindowController::showShared();
    onboarding::OnboardingWindow* window = onboarding::OnboardingWindowController::shared()->window();
    ASSERT_TRUE(activeSoon(window));
    onboarding::OnboardingContent* content = window->content();
    // Waits up to 5 s for the step and returns false on a timeout; the callers assert on it.
    const auto at = [content](onboarding::OnboardingStep step) {
        return QTest::qWaitFor([&] { return content->currentStep() == step; }, 5000);
    };
    // The step's page once it is shown: the step changes before its page takes the place of the last one.
    const auto shownPage = [content]<typename Page>(Page*) {
        Page* page = nullptr;
        QTest::qWaitFor([&] { return (page = qobject_cast<Page*>(content->page())) != nullptr; }, 5000);
        return page;
    };

    input->key(xkeys::tab);
    // The null pointer argument only picks the page type for shownPage.
    auto* start = shownPage(static_cast<onboarding::StartPage*>(nullptr));
    ASSERT_TRUE(start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->beginButton()->hasFocus(); }, 5000));
    EXPECT_TRUE(ui::showsFocusRing(start->beginButton()));
    // Enter presses the begin button, the page's default.
    input->key(xkeys::enter);
    ASSERT_TRUE(at(onboarding::OnboardingStep::disclaimer));

    auto* disclaimer = shownPage(static_cast<onboarding::DisclaimerPage*>(nullptr));
    ASSERT_TRUE(disclaimer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer->agreeButton()->hasFocus(); }, 5000))
        << "the keyboard lands on the new page's button";
    input->key(xkeys::tab);
    // From the agree button, Tab wraps round to the link.
    EXPECT_TRUE(QTest::qWaitFor([&] { return disclaimer->linkButton()->hasFocus(); }, 5000)) << "Tab goes round to the link";
    EXPECT_TRUE(ui::showsFocusRing(disclaimer->linkButton()));
    input->key(xkeys::enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 5000)) << "Enter on the link opens it";
    // Opening the link leaves the step where it was.
    EXPECT_EQ(content->currentStep(), onboarding::OnboardingStep::disclaimer);
    input->key(xkeys::tab, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer->agreeButton()->hasFocus(); }, 5000));
    // Space on the agree button moves on to discovery.
    input->key(xkeys::space);
    ASSERT_TRUE(at(onboarding::OnboardingStep::discovery));

    auto* discovery = shownPage(static_cast<onboarding::DiscoveryPage*>(nullptr));
    ASSERT_TRUE(discovery);
    input->key(xkeys::enter);
    QTest::qWait(100);
    // With no source chosen, Enter leaves the step unchanged after 100 ms.
    EXPECT_EQ(content->currentStep(), onboarding::OnboardingStep::discovery) << "\"Continue\" waits for an answer";
    // Two Tabs land first on the search tile and then on the ai tile.
    for (const onboarding::DiscoverySource source : {onboarding::DiscoverySource::search, onboarding::DiscoverySource::ai}) {
        input->key(xkeys::tab);
        EXPECT_TRUE(QTest::qWaitFor([&] { return discovery->tile(source)->hasFocus(); }, 5000));
        EXPECT_TRUE(ui::showsFocusRing(discovery->tile(source)));
    }
    // Space selects the tile that has the focus, the ai tile.
    input->key(xkeys::space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return discovery->choice().selected == onboarding::DiscoverySource::ai; }, 5000));
    // With a choice made, Enter now presses "Continue".
    input->key(xkeys::enter);
    ASSERT_TRUE(at(onboarding::OnboardingStep::finish)) << "Enter pressed \"Continue\"";

    auto* finish = shownPage(static_cast<onboarding::FinishPage*>(nullptr));
    ASSERT_TRUE(finish);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finish->finishButton()->hasFocus(); }, 5000));
    input->key(xkeys::enter);
    EXPECT_TRUE(QTest::qWaitFor([] { return SettingsKeys::onboardingCompleted().read(); }, 5000)) << "Enter pressed \"Finish\"";
}

int main(int argc, char** argv)
{
    // Every test in this file runs on one private X server at 1366x768x24.
    return runOnPrivateXServer(argc, argv, "1366x768x24", [] { return RUN_ALL_TESTS(); });
}
