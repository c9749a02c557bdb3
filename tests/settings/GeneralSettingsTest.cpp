// The General pane, seen through the settings keys and what each change does to the machine.
#include "platform/GuiApplication.h"

#include "TestSupport.h"
#include "UnwritableSettings.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "core/UltraBrightControl.h"
#include "platform/LaunchAtLogin.h"
#include "platform/UpdateManager.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/GeneralSettingsView.h"
#include "ui/Animation.h"
#include "ui/Switch.h"

#include <QLabel>
#include <QToolButton>

using namespace settings;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// A MacBook Pro panel (1) and a Pro Display XDR (6), both able to show extra brightness.
constexpr const char* generalMachine = R"({"architecture": "arm64", "platformModel": "Mac14,10", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 1, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
     "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}, "gamma": {"max": 0.9, "gamma": 2.2},
     "edr": {"headroom": 3, "potentialHeadroom": 16}, "nativeBrightness": {"level": 1.0}},
    {"id": 6, "vendor": 1552, "model": 44592, "productName": "Pro Display XDR", "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46",
     "bounds": {"x": 1512, "y": 0, "width": 3008, "height": 1692}, "gamma": {"max": 0.8, "gamma": 2.0},
     "edr": {"headroom": 2, "potentialHeadroom": 4}, "nativeBrightness": {"level": 1.0}}]})";

// Adds to OwnUltraBrightTest the two-display machine, a telemetry sink that records signal names
// into sent, and an alert presenter that returns answer as the chosen button.
class GeneralPaneTest : public OwnUltraBrightTest {
protected:
    void SetUp() override
    {
        OwnUltraBrightTest::SetUp();
        useMachine(generalMachine);
        // Stdout is captured around the first refresh and the capture discarded, keeping the
        // refresh's output out of the test log.
        testing::internal::CaptureStdout();
        refreshAndWait(installStore());
        testing::internal::GetCapturedStdout();
        TelemetryStore::shared().setSink([this](const QString& signal, const TelemetryStore::Parameters&) { sent.append(signal); });
        // Cleared so every test counts only its own alerts.
        platform::alerts::clearShownAlerts();
        platform::alerts::setPresenter([this](const platform::alerts::Alert&) { return answer; });
        // Every test starts with automatic update checks on, and the first switch row turns them
        // off.
        UpdateManager::shared().updater().automaticallyChecksForUpdates = true;
    }
    void TearDown() override
    {
        // The view goes first, before the login item, presenter and sink it may reach are reset.
        // The login item has no settings key for the store reset to undo.
        view.reset();
        LaunchAtLogin::shared().setEnabled(false);
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        TelemetryStore::shared().setSink(nullptr);
        OwnUltraBrightTest::TearDown();
    }
    // Each call replaces the previous view, so a test can change a key and then open the pane
    // again to see it read afresh.
    GeneralSettingsView& open()
    {
        view = std::make_unique<GeneralSettingsView>();
        view->resize(760, 600);
        view->show();
        return *view;
    }
    // Finds a child by object name. A missing widget is a non-fatal failure and returns null, so
    // callers ASSERT before using it.
    template <typename W = ui::Switch>
    W* find(const char* name) const
    {
        W* widget = view->findChild<W*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static platform::sim::SimGammaTable table(uint32_t id) { return SimMachine::current().screenOutput().curve(id).table; }
    // Counts the simulated on-screen windows over one display; the tests read one such window as
    // that display's extra-brightness overlay.
    static size_t windowsOver(uint32_t id)
    {
        size_t count = 0;
        // Adding the comparison adds 1 for each window over the display.
        for (const auto& w : SimMachine::current().screenOutput().windows())
            count += w.displayID == id;
        return count;
    }

    ui::AnimationsOff animationsOff;
    std::unique_ptr<GeneralSettingsView> view;
    QStringList sent;
    int answer = 1;
};

TEST_F(GeneralPaneTest, EachSwitchStoresItsKeyAndDoesWhatItSays)
{
    // before runs ahead of opening the pane to set up state; effect checks what the first click
    // did to the machine.
    struct Row {
        const char* control;
        const SettingsKey<bool>* key; // none: the login item
        bool initially;
        std::function<void()> before;
        std::function<void(const std::string& what)> effect;
    };
    platform::sim::SimGammaTable panel, xdr;
    const auto nothingElse = [](const std::string&) {};
    const std::vector<Row> rows{
        {"updatesCheckEnabled", &SettingsKeys::updatesCheckEnabled(), true, {},
         [](const std::string& what) { EXPECT_FALSE(UpdateManager::shared().updater().automaticallyChecksForUpdates) << what; }},
        {"launchAtLogin", nullptr, false, {}, [](const std::string& what) { EXPECT_TRUE(LaunchAtLogin::shared().isEnabled()) << what; }},
        {"analyticsEnabled", &SettingsKeys::analyticsEnabledPreference(), true, [] { TelemetryStore::shared().startClient(); },
         [this](const std::string& what) { EXPECT_EQ(sent, QStringList{"telemetry_disabled"}) << what; }},
        {"smoothTransitionsEnabled", &SettingsKeys::sliderDebounceEnabledForAppleSilicon(), true, {}, nothingElse},
        {"modernOSDEnabled", &SettingsKeys::enableModernOSD(), true, {}, nothingElse},
        // Off restores every boosted table: the XDR lost its overlay but kept a scaled table.
        {"ultraBrightEnabled", &SettingsKeys::isUltraBrightEnabled(), true,
         [&] {
             panel = table(1);
             xdr = table(6);
             // Both displays are boosted, then the XDR's overlay entry is dropped, so only its
             // scaled gamma table carries the boost. Turning Ultra Bright off must still restore
             // it.
             control->setLevel(1, 100);
             control->setLevel(6, 100);
             control->overlayWindowControllers.erase(6);
             // Confirms the boost really changed the XDR's table, so the later equality proves a
             // restore.
             ASSERT_NE(table(6), xdr);
         },
         [&](const std::string& what) {
             EXPECT_EQ(table(1), panel) << what;
             EXPECT_EQ(table(6), xdr) << what;
             // Restoring leaves no boosted table recorded and no overlay window on either display.
             EXPECT_TRUE(control->gammaTables.empty()) << what;
             EXPECT_EQ(windowsOver(1) + windowsOver(6), 0u) << what;
         }},
        {"ultraBrightOnlyOnBuiltIn", &SettingsKeys::ultraBrightOnlyOnBuiltIn(), false,
         [&] { ASSERT_EQ(windowsOver(6), 1u); },
         [&](const std::string& what) {
             EXPECT_EQ(windowsOver(6), 0u) << what << ": the external display loses its extra brightness";
             EXPECT_EQ(windowsOver(1), 1u) << what;
         }},
        {"showPresetsInMenuBarPopover", &SettingsKeys::showPresetsInMenuBarPopover(), true, {}, nothingElse},
        {"showGlobalControlsInMenuBarPopover", &SettingsKeys::showGlobalControlsInMenuBarPopover(), true, {}, nothingElse},
    };
    for (const Row& row : rows) {
        const std::string what = row.control;
        // Run before open() so the pane reads the state the row set up.
        if (row.before)
            row.before();
        open();
        ui::Switch* control = find(row.control);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->isChecked(), row.initially) << what;
        // Cleared so only signals from this row's click are compared.
        sent.clear();
        control->click();
        EXPECT_EQ(control->isChecked(), !row.initially) << what;
        if (row.key) {
            EXPECT_EQ(row.key->read(), !row.initially) << what << ": stored at once";
        }
        row.effect(what);
        // Back as it was, for the next row.
        control->click();
        if (row.key) {
            EXPECT_EQ(row.key->read(), row.initially) << what;
        }
    }
}

TEST_F(GeneralPaneTest, TheStepperKeepsVisiblePresetsWithinOneToTwenty)
{
    open();
    auto* stepper = find<Stepper>("maxVisiblePresets");
    ASSERT_TRUE(stepper);
    EXPECT_EQ(stepper->label()->text(), QStringLiteral("Presets shown upfront: 5"));
    // From the starting value 5, one step up stores 6 at once.
    stepper->upButton()->click();
    EXPECT_EQ(SettingsKeys::presetsShownUpfront().read(), 6);
    // Thirty steps each way go past the range, so the stored value stops at 1 and then at 20.
    for (int i = 0; i < 30; ++i)
        stepper->stepBy(-1);
    EXPECT_EQ(SettingsKeys::presetsShownUpfront().read(), 1);
    for (int i = 0; i < 30; ++i)
        stepper->stepBy(1);
    EXPECT_EQ(SettingsKeys::presetsShownUpfront().read(), 20);
    EXPECT_EQ(stepper->label()->text(), QStringLiteral("Presets shown upfront: 20"));
}

TEST_F(GeneralPaneTest, ExtraBrightnessForBuiltInsOnlyWaitsForUltraBright)
{
    SettingsKeys::ultraBrightOnlyOnBuiltIn().write(true);
    open();
    ui::Switch* builtInOnly = find("ultraBrightOnlyOnBuiltIn");
    EXPECT_TRUE(builtInOnly->isEnabled());
    // Written straight to the key while the pane is open; the dependent switch follows without
    // reopening.
    SettingsKeys::isUltraBrightEnabled().write(false);
    EXPECT_FALSE(builtInOnly->isEnabled());
    EXPECT_TRUE(builtInOnly->isChecked()) << "greyed out with its stored value";
    // Clicking Ultra Bright back on enables the dependent switch again.
    find("ultraBrightEnabled")->click();
    EXPECT_TRUE(builtInOnly->isEnabled());
}

TEST_F(GeneralPaneTest, MonitorReadsAreSwitchedOnOnlyThroughTheWarning)
{
    struct Case {
        const char* what;
        int answer; // -1: the alert could not be shown
        bool requested;
    };
    const std::vector<Case> cases{{"I understand", 0, true}, {"Cancel", 1, false}, {"no alert", -1, false}};
    for (const Case& c : cases) {
        // Reset each case so the request flag shows only this case's answer.
        SettingsKeys::shouldTryReadingDDCValuesOnce().write(false);
        testing::internal::CaptureStdout();
        refreshAndWait(*store); // what an earlier case asked for is done
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(store->needsRefresh()) << c.what;
        const QList<DisplayPtr> displays = store->connectedDisplays();
        answer = c.answer;
        platform::alerts::clearShownAlerts();
        open();
        ui::Switch* reading = find("ddcReadEnabled");
        // Clicking on opens the warning instead of storing the option.
        reading->click();
        ASSERT_EQ(platform::alerts::shownAlerts().size(), 1u) << c.what;
        const platform::alerts::Alert alert = platform::alerts::shownAlerts().front();
        EXPECT_EQ(alert.messageText, QStringLiteral("DDC Read Warning"));
        // The informative text has three paragraphs separated by blank lines.
        EXPECT_EQ(alert.informativeText.split(QStringLiteral("\n\n")).size(), 3);
        EXPECT_EQ(alert.buttons, (QStringList{"I understand", "Cancel"}));
        EXPECT_FALSE(reading->isChecked()) << c.what << ": the switch shows the stored option, still off";
        EXPECT_FALSE(SettingsKeys::ddcReadValuesEnabled().read()) << c.what;
        EXPECT_EQ(SettingsKeys::shouldTryReadingDDCValuesOnce().read(), c.requested) << c.what;
        // Only a confirmed warning marks the store as needing a rebuild.
        EXPECT_EQ(store->needsRefresh(), c.requested) << c.what;
        EXPECT_EQ(store->connectedDisplays(), displays) << c.what << ": the displays stay until the rebuild";
    }

    // The rebuild reads the monitors and the option shows on without further input; off then stores off.
    SettingsKeys::ddcReadValuesEnabled().write(true);
    // The view from the last case is still open and follows the key written above.
    ui::Switch* reading = find("ddcReadEnabled");
    EXPECT_TRUE(reading->isChecked());
    platform::alerts::clearShownAlerts();
    reading->click();
    // Turning reads off needs no warning.
    EXPECT_TRUE(platform::alerts::shownAlerts().empty());
    EXPECT_FALSE(SettingsKeys::ddcReadValuesEnabled().read());
    EXPECT_FALSE(SettingsKeys::shouldTryReadingDDCValuesOnce().read());
    EXPECT_FALSE(reading->isChecked());
}

TEST_F(GeneralPaneTest, AnalyticsOffSendsOneLastSignalOnlyFromAStartedClient)
{
    open();
    ui::Switch* analytics = find("analyticsEnabled");
    analytics->click(); // the client never started in this run
    analytics->click(); // on again: nothing from the pane
    EXPECT_TRUE(sent.isEmpty());
    // From here the client counts as started, so switching off sends the final signal.
    TelemetryStore::shared().startClient();
    sent.clear();
    analytics->click();
    EXPECT_EQ(sent, QStringList{"telemetry_disabled"}) << "sent although analytics is now off";
}

TEST_F(GeneralPaneTest, AChangeMadeElsewhereRunsTheHandlerWhileThePaneIsShown)
{
    SettingsKeys::updatesCheckEnabled().write(false);
    open();
    EXPECT_TRUE(UpdateManager::shared().updater().automaticallyChecksForUpdates) << "the value found runs nothing";
    EXPECT_FALSE(find("updatesCheckEnabled")->isChecked());

    SettingsKeys::updatesCheckEnabled().write(true); // the older preference window, say
    EXPECT_TRUE(find("updatesCheckEnabled")->isChecked());
    // While shown, a write from elsewhere runs the same handler as a click, so automatic checks go
    // off.
    SettingsKeys::updatesCheckEnabled().write(false);
    EXPECT_FALSE(UpdateManager::shared().updater().automaticallyChecksForUpdates);

    // Captured before boosting; switching Ultra Bright off through the key must bring this table
    // back.
    const auto boosted = table(1);
    control->setLevel(1, 100);
    ASSERT_NE(table(1), boosted);
    SettingsKeys::isUltraBrightEnabled().write(false);
    EXPECT_EQ(table(1), boosted);
    EXPECT_FALSE(find("ultraBrightEnabled")->isChecked());

    // Hidden, the pane stops running handlers for outside writes.
    view->hide();
    SettingsKeys::updatesCheckEnabled().write(true);
    EXPECT_FALSE(UpdateManager::shared().updater().automaticallyChecksForUpdates) << "nothing runs while the pane is away";
}

} // namespace

// A switch whose write the settings refuse goes back to the stored value, runs nothing, and the pane says so
// once, however often it happens; once a change is saved again the notice goes.
TEST_F(GeneralPaneTest, ARefusedWriteIsSaidOnceInThePane)
{
    SettingsKeys::enableModernOSD().write(true);
    open();
    auto* modern = find("modernOSDEnabled");
    auto* updates = find("updatesCheckEnabled");
    ASSERT_TRUE(modern && updates);
    EXPECT_EQ(view->writeRefusedNotice(), nullptr);
    {
        // The settings file is unwritable only within this block.
        UnwritableSettings unwritable(standard().filePath());
        if (!unwritable.applies)
            GTEST_SKIP() << "the settings file cannot be made unwritable here";
        // Three refused clicks on two switches must still produce a single notice.
        modern->click();
        updates->click();
        modern->click();
        EXPECT_TRUE(modern->isChecked()) << "back on the stored value";
        EXPECT_TRUE(updates->isChecked());
        EXPECT_TRUE(SettingsKeys::enableModernOSD().read());
        EXPECT_TRUE(UpdateManager::shared().updater().automaticallyChecksForUpdates) << "nothing handled";
        QWidget* notice = view->writeRefusedNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("WriteRefusedNotice")).size(), 1) << "said once";
        EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("WriteRefusedTitle"))->text(),
                  QStringLiteral("Your change could not be saved"));
        EXPECT_TRUE(notice->findChild<QLabel*>(QStringLiteral("WriteRefusedDetail"))->text().contains(standard().filePath()));
        EXPECT_TRUE(platform::alerts::shownAlerts().empty()) << "in the pane, not in an alert";
    }
    // Past the block the file is writable again, so this click is saved and the notice goes away.
    modern->click();
    EXPECT_FALSE(SettingsKeys::enableModernOSD().read());
    EXPECT_EQ(view->writeRefusedNotice(), nullptr);
}
