/*
 * Checks the order of the steps AppDelegate::finishLaunching takes and the settings it leaves
 * behind. Each launch hook is replaced with one that appends its name to `steps`, and the test
 * compares that list whole, so any added, missing or reordered step fails. SetUp also swaps in a
 * local DisplayStore and a telemetry sink that collects signal names in `sent`, and TearDown puts
 * both back. useOS chooses the simulated machine's OS version, always with one external display,
 * and launchSteps builds the expected list around the steps each launch shares.
 */
#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "core/DisplayStore.h"
#include "core/Logger.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"

using namespace testing_support;

namespace {

class LaunchTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        AppHooks& h = AppDelegate::hooks();
        // Every hook is cleared first, so none assigned by an earlier test survives into this one.
        h = {};
        // record returns a callable that keeps the step's name; the names are string literals, so
        // the pointer stays valid for the test's length.
        const auto record = [this](const char* step) { return [this, step] { steps.append(QString::fromLatin1(step)); }; };
        h.migratePresets = record("migratePresets");
        h.showOnboardingWindow = record("showOnboardingWindow");
        h.showTutorialWindow = record("showTutorialWindow");
        h.moveToApplications = record("moveToApplications");
        h.createKeyboardManager = record("createKeyboardManager");
        h.registerShortcutHandler = [this](const QString& name) { steps.append(QStringLiteral("shortcut ") + name); };
        h.startListeningForMediaKeys = record("startListeningForMediaKeys");
        h.registerPresetShortcuts = record("registerPresetShortcuts");
        h.syncPresetsToWidget = record("syncPresetsToWidget");
        h.createStatusItem = record("createStatusItem");
        h.setupTimedSchedules = record("setupTimedSchedules");
        h.runAppLaunchSchedules = record("runAppLaunchSchedules");
        h.reloadAllControls = record("reloadAllControls");
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) { sent.append(s); });
        DisplayStore::setSharedForTesting(&store);
        // One "displays" entry is added each time the store announces its list, which is how a
        // refresh shows up among the hook steps.
        QObject::connect(&store, &DisplayStore::connectedDisplaysChanged, [this] { steps.append(QStringLiteral("displays")); });
    }
    void TearDown() override
    {
        DisplayStore::setSharedForTesting(nullptr);
        AppDelegate::hooks() = {};
        TelemetryStore::shared().setSink(nullptr);
        CleanDefaultsTest::TearDown();
    }
    void useOS(int version)
    {
        // The version is spliced in as a bare JSON number: useOS(13) gives "osVersion": 13.
        useMachine(QByteArray(R"({"architecture": "x86_64", "osVersion": )") + QByteArray::number(version)
                   + R"(, "displays": [{"id": 2, "vendor": 4268, "model": 1, "serial": 5, "gpu": "Intel"}]})");
    }

    DisplayStore store;
    QStringList steps;
    QStringList sent;
};

// The steps every launch takes after its first ones, in order.
QStringList launchSteps(const QStringList& head, const QStringList& tail)
{
    QStringList s = head;
    s << QStringLiteral("moveToApplications") << QStringLiteral("createKeyboardManager");
    // One "shortcut <name>" entry per global shortcut, in the order globalShortcutNames gives
    // them, placed between createKeyboardManager and startListeningForMediaKeys.
    for (const QString& name : AppDelegate::globalShortcutNames())
        s << QStringLiteral("shortcut ") + name;
    s << QStringLiteral("startListeningForMediaKeys") << QStringLiteral("registerPresetShortcuts")
      << QStringLiteral("syncPresetsToWidget") << QStringLiteral("createStatusItem") << QStringLiteral("setupTimedSchedules")
      << QStringLiteral("runAppLaunchSchedules") << tail;
    return s;
}

} // namespace

TEST_F(LaunchTest, FirstLaunchOpensOnboardingAndLeavesDisplaysAlone)
{
    struct Case {
        int os;
        const char* window;
        bool reload;
    };
    // OS 12 gets the tutorial window and OS 13 and 26 get onboarding; only 26 also ends with
    // reloadAllControls.
    for (const Case& c : std::vector<Case>{{12, "showTutorialWindow", false}, {13, "showOnboardingWindow", false},
                                           {26, "showOnboardingWindow", true}}) {
        // The base SetUp runs again for each case to clear the stored defaults between cases,
        // while the hooks and the store set by this fixture's SetUp stay in place.
        CleanDefaultsTest::SetUp();
        steps.clear();
        useOS(c.os);
        AppDelegate().finishLaunching();
        EXPECT_EQ(steps, launchSteps({QStringLiteral("migratePresets"), QString::fromLatin1(c.window)},
                                     c.reload ? QStringList{QStringLiteral("reloadAllControls")} : QStringList{}))
            << c.os;
        // A first launch never refreshes the displays, so the store's list stays empty.
        EXPECT_TRUE(store.connectedDisplays().isEmpty());
        EXPECT_FALSE(standard().hasStoredObject(QStringLiteral("com_lumivo_keyboardControlsOnlyActiveMousedDisplay")));
        // Stored only for OS 13 and later: absent for 12, present for 13 and 26.
        EXPECT_EQ(standard().hasStoredObject(QStringLiteral("com_lumivo_launchAtLoginMigrated")), c.os >= 13) << c.os;
    }
    EXPECT_TRUE(CrashReporter::shared().isStarted());
    EXPECT_TRUE(SettingsKeys::dotlessDefaultsMigrationCompleted().read());
    EXPECT_TRUE(Logger::shared().logFileURL.has_value());
}

TEST_F(LaunchTest, LaterLaunchRefreshesAndSwitchesKeyboardControlOnce)
{
    useOS(15);
    SettingsKeys::onboardingCompleted().write(true);
    AppDelegate().finishLaunching();
    // A later launch refreshes the displays ("displays") where a first launch would open a window.
    const QStringList expected = launchSteps({QStringLiteral("migratePresets"), QStringLiteral("displays")}, {});
    QStringList withoutRepeats = steps;
    withoutRepeats.removeDuplicates(); // a refresh announces its list several times
    EXPECT_EQ(withoutRepeats, expected);
    EXPECT_EQ(store.connectedDisplays().size(), 1);
    // An existing user's keyboard control is switched off once, and the override flag records that
    // this has happened.
    EXPECT_FALSE(SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().read());
    EXPECT_TRUE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());

    // The user's later choice stays.
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(true);
    // With the override flag already set, a second launch leaves the user's own choice alone.
    AppDelegate().finishLaunching();
    EXPECT_TRUE(SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().read());
}

TEST_F(LaunchTest, LegacyNamesMoveBeforeAnythingReadsThem)
{
    useOS(15);
    // The dotted legacy key must be renamed before anything reads onboardingCompleted; otherwise
    // this launch would show onboarding and skip the refresh.
    standard().setObject(QStringLiteral("com.lumivo.onboardingCompleted"), true);
    AppDelegate().finishLaunching();
    EXPECT_TRUE(steps.contains(QStringLiteral("displays"))) << "the migrated flag counts at this very launch";
    EXPECT_FALSE(steps.contains(QStringLiteral("showOnboardingWindow")));
}

TEST_F(LaunchTest, AnalyticsAtLaunch)
{
    useOS(15);
    SettingsKeys::analyticsEnabledPreference().write(false);
    // With analytics off, the launch sends nothing and telemetry is not initialised.
    AppDelegate().finishLaunching();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(TelemetryStore::shared().initFinished());

    SettingsKeys::analyticsEnabledPreference().write(true);
    TelemetryStore::shared().send(QStringLiteral("show_popover"));
    // The first send after analytics is turned on delivers "launch" ahead of the requested signal.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("launch"), QStringLiteral("show_popover")}));
}
