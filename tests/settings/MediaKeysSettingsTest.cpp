// The Brightness & Volume Keys pane: its notice follows the Accessibility permission, and its switches
// reach the keyboard manager's listening once per change.
#include "platform/GuiApplication.h"

#include "input/KeyTestSupport.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "input/KeyboardManager.h"
#include "platform/Defaults.h"
#include "platform/KeyEvents.h"
#include "platform/Screens.h"
#include "settings/MediaKeysSettingsView.h"
#include "ui/Animation.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QPushButton>

using namespace settings;
using namespace testing_support;
using namespace std::chrono_literals;
using platform::sim::SimMachine;

namespace {

// Each test gets its own display store from the base fixture; the registry, manager and view stay
// null unless a test creates them.
class MediaKeysPaneTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        identifier = std::make_unique<key_testing::OwnBundleIdentifier>();
        // The real launcher is replaced by one that only counts calls and reports success, so
        // clicking Open Settings never starts anything; `launcher` already holds the original,
        // because members are initialised before SetUp runs.
        platform::accessibility::desktopSettingsLauncher() = [this] {
            ++desktopOpens;
            return true;
        };
    }
    void TearDown() override
    {
        // The view goes first so the pane is gone before the manager and registry; each shared
        // pointer is set to null before its object is destroyed, so nothing reaches a freed
        // instance through it.
        view.reset();
        KeyboardManager::setSharedForTesting(nullptr);
        manager.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        platform::accessibility::desktopSettingsLauncher() = launcher;
        // Drains events posted during the teardown while the identifier and the store still exist.
        QCoreApplication::processEvents();
        identifier.reset();
        OwnStoreTest::TearDown();
    }
    MediaKeysSettingsView& open()
    {
        view = std::make_unique<MediaKeysSettingsView>();
        view->resize(760, 500);
        view->show();
        return *view;
    }
    static platform::sim::SimKeyEvents& keys() { return SimMachine::current().keyEvents(); }
    // A pane without a notice widget counts as not showing it.
    bool noticeShown() const { return view->permissionNotice() && view->permissionNotice()->isVisible(); }

    ui::AnimationsOff animationsOff;
    std::unique_ptr<key_testing::OwnBundleIdentifier> identifier;
    std::unique_ptr<KeyboardShortcuts::Registry> registry;
    std::unique_ptr<KeyboardManager> manager;
    std::unique_ptr<MediaKeysSettingsView> view;
    int desktopOpens = 0;
    const platform::accessibility::SettingsLauncher launcher = platform::accessibility::desktopSettingsLauncher();
};

TEST_F(MediaKeysPaneTest, TheNoticeFollowsATrustChangeHalfASecondLater)
{
    // Trust is set and its announcement delivered before the pane exists, so the pane reads the
    // untrusted state when it opens.
    keys().setTrusted(false);
    QCoreApplication::processEvents();
    open();
    EXPECT_TRUE(noticeShown());

    struct Step {
        bool trusted;
        bool noticeAfter;
    };
    // For {true, false} the notice is still up at 499 ms and hidden at 500 ms; for {false, true}
    // it is still hidden at 499 ms and back at 500 ms.
    for (const Step step : {Step{true, false}, Step{false, true}}) {
        keys().setTrusted(step.trusted);
        QCoreApplication::processEvents(); // the system's announcement
        clock.advance(499ms);
        EXPECT_EQ(noticeShown(), !step.noticeAfter) << "not yet read again";
        clock.advance(1ms);
        EXPECT_EQ(noticeShown(), step.noticeAfter);
    }

    // Away, the pane reads nothing; shown again, it reads the permission at once.
    view->hide();
    keys().setTrusted(true);
    QCoreApplication::processEvents();
    // While hidden the pane schedules no timer, so the manual clock has nothing pending.
    EXPECT_EQ(clock.pendingCount(), 0u) << "no re-check for a hidden pane";
    view->show();
    // No clock advance here: showing alone makes the pane read the now trusted state and hide the
    // notice.
    EXPECT_FALSE(noticeShown());
}

TEST_F(MediaKeysPaneTest, OpenSettingsShowsWhereThePermissionIsGranted)
{
    keys().setTrusted(false);
    QCoreApplication::processEvents();
    open();
    auto* button = view->findChild<QPushButton*>(QStringLiteral("OpenSettings"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(MediaKeysSettingsView::noticeText().contains(QStringLiteral("macOS")));
    const int before = keys().settingsOpened();
    button->click();
    // One click both counts an opening on the simulated key events and calls the swapped launcher
    // exactly once.
    EXPECT_EQ(keys().settingsOpened(), before + 1);
    EXPECT_EQ(desktopOpens, 1);
}

// Where no desktop settings Lumivo knows are installed, "Open Settings" says so instead of doing nothing.
TEST_F(MediaKeysPaneTest, OpenSettingsSaysSoWhenNoSettingsCanBeOpened)
{
    keys().setTrusted(false);
    QCoreApplication::processEvents();
    platform::alerts::clearShownAlerts();
    open();
    auto* button = view->findChild<QPushButton*>(QStringLiteral("OpenSettings"));
    ASSERT_TRUE(button);
    // A launcher reporting success shows no alert; one reporting failure shows exactly one, with
    // the given title and a non-empty explanation.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        platform::alerts::clearShownAlerts();
        platform::accessibility::desktopSettingsLauncher() = [opens] { return opens; };
        button->click();
        const std::vector<platform::alerts::Alert> alerts = platform::alerts::shownAlerts();
        ASSERT_EQ(alerts.size(), opens ? 0u : 1u);
        if (!opens) {
            EXPECT_EQ(alerts[0].messageText, QStringLiteral("No Accessibility Settings Found"));
            EXPECT_FALSE(alerts[0].informativeText.isEmpty());
        }
    }
    platform::alerts::clearShownAlerts();
}

TEST_F(MediaKeysPaneTest, EachKeyCaptureChangeRestartsTheListeningOnce)
{
    // One built-in display on an arm64 machine, loaded into the store before the manager and the
    // pane are built.
    useMachine(R"({"architecture": "arm64", "displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 1}]})");
    refreshAndWait(installStore());
    registry = std::make_unique<KeyboardShortcuts::Registry>();
    KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
    manager = std::make_unique<KeyboardManager>(*registry);
    KeyboardManager::setSharedForTesting(manager.get());
    manager->startListeningForMediaKeys(); // as the launch does: nothing asked for, no tap
    open();

    struct Step {
        const char* control;
        int restarts; // taps made: every restart while brightness keys are captured makes one
    };
    // Traced: turning brightness capture on makes one tap; each volume toggle restarts listening
    // while brightness is captured, so makes one; the active-DDC switch and both picker segments
    // make none.
    const std::vector<Step> steps{
        {"brightnessKeyMapping", 1},          {"volumeKeyMapping", 1}, {"volumeControlOnlyForActiveDDC", 0},
        {"AllDisplays", 0},                   {"volumeKeyMapping", 1}, {"DisplayWithMousePointer", 0},
    };
    for (const Step& step : steps) {
        QAbstractButton* control = view->findChild<QAbstractButton*>(QLatin1String(step.control));
        ASSERT_TRUE(control) << step.control;
        const int before = keys().tapsCreated();
        control->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(keys().tapsCreated() - before, step.restarts) << step.control;
    }
    // The last step clicked DisplayWithMousePointer, so the stored key is true.
    EXPECT_TRUE(SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().read()) << "the picker stored its last choice";

    // Both off: listening restarts with nothing to watch, and no tap is left.
    view->findChild<QAbstractButton*>(QStringLiteral("brightnessKeyMapping"))->click();
    // Brightness and volume have each now been clicked twice, so both are back off.
    QCoreApplication::processEvents();
    EXPECT_FALSE(SettingsKeys::brightnessKeyAutoMapping().read());
    EXPECT_FALSE(manager->mediaKeyTap());
    EXPECT_TRUE(keys().taps().empty());
}

TEST_F(MediaKeysPaneTest, ThePickerShowsThePointerDisplayByDefaultAndIsRebuiltOnEachShow)
{
    open();
    // The QPointer turns null once the picker it watches is deleted, which is how the test sees
    // the rebuild.
    const QPointer<TargetDisplaysPicker> first = view->picker();
    ASSERT_TRUE(first);
    // With nothing stored, the pointer's display segment is the checked one.
    EXPECT_TRUE(first->displayWithPointer()->isChecked());
    first->allDisplays()->click();
    EXPECT_FALSE(SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().read());
    view->hide();
    view->show();
    // Showing again deletes the old picker; the new one reads the stored false, so All Displays is
    // checked.
    EXPECT_FALSE(first) << "a new picker";
    ASSERT_TRUE(view->picker());
    EXPECT_TRUE(view->picker()->allDisplays()->isChecked());
}

TEST_F(MediaKeysPaneTest, ThePickersSegmentsFollowASchemeSwitchWhileOpen)
{
    open();
    auto& defaults = platform::DefaultsDomain::standard();
    for (const ui::ColorScheme scheme : {ui::ColorScheme::dark, ui::ColorScheme::light}) {
        SCOPED_TRACE(scheme == ui::ColorScheme::dark ? "dark" : "light");
        testing_support::setDarkAppearance(scheme == ui::ColorScheme::dark, defaults);
        const ui::Palette colours = ui::palette(scheme);
        // The chosen segment is lit in the one accent.
        const QString lit = QStringLiteral("QPushButton:checked { color: %1; background: %2; }")
                                .arg(ui::cssColor(colours.accentText), ui::cssColor(colours.accent));
        // The restyle is not checked at once: events are served until the picker's style sheet
        // holds the accent rule, and the sheet is printed on failure.
        EXPECT_TRUE(testing_support::serveUntil([&] { return view->picker()->styleSheet().contains(lit); }))
            << view->picker()->styleSheet().toStdString();
        EXPECT_TRUE(view->picker()->styleSheet().contains(QStringLiteral("color: %1;").arg(ui::cssColor(colours.text))));
    }
}

} // namespace
