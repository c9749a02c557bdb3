// The older General pane: what each checkbox click prints, stores and asks.
#include "platform/GuiApplication.h"

#include "TestSupport.h"
#include "UnwritableSettings.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/UltraBrightControl.h"
#include "platform/LaunchAtLogin.h"
#include "platform/Screens.h"
#include "settings/PreferencesViewController.h"
#include "ui/Animation.h"

#include <QCheckBox>
#include <QLabel>

using namespace settings;
using namespace testing_support;

namespace {

// Each test starts with a store installed, no alerts recorded and the pane on screen; every alert
// is answered with `answer`, read when the alert appears, so a test sets it before the click that
// asks.
class PreferencesGeneralPaneTest : public OwnUltraBrightTest {
protected:
    void SetUp() override
    {
        OwnUltraBrightTest::SetUp();
        installStore();
        platform::alerts::clearShownAlerts();
        platform::alerts::setPresenter([this](const platform::alerts::Alert&) { return answer; });
        pane = std::make_unique<PreferencesViewController>();
        pane->resize(800, 280);
        pane->show();
    }
    // The pane is destroyed before the presenter is cleared, and the base fixture tears down last.
    void TearDown() override
    {
        pane.reset();
        // Launch at login is switched off so a test's toggle does not carry into the next one.
        LaunchAtLogin::shared().setEnabled(false);
        platform::alerts::setPresenter(nullptr);
        platform::alerts::clearShownAlerts();
        OwnUltraBrightTest::TearDown();
    }
    QCheckBox* box(const char* name) const { return pane->checkbox(QLatin1String(name)); }
    // Clicks the box and gives the console lines the click wrote.
    QString click(const char* name) const
    {
        // Capture covers only the click, so the returned text is exactly what that click printed.
        testing::internal::CaptureStdout();
        box(name)->click();
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    }
    void showAgain() const
    {
        // Hiding and showing again makes the pane read the keys anew.
        pane->hide();
        pane->show();
    }

    ui::AnimationsOff animationsOff;
    std::unique_ptr<PreferencesViewController> pane;
    int answer = 1;
};

TEST_F(PreferencesGeneralPaneTest, EveryClickWritesItsConsoleLineAndStoresItsKey)
{
    const struct {
        const char* box;
        const char* prefix;
        const SettingsKey<bool>* key; // none: the login item
        bool initially;
    } rows[] = {
        {"checkForUpdatesCheckbox", "Check for updates: ", &SettingsKeys::updatesCheckEnabled(), true},
        {"launchAtLoginCheckbox", "Launch at login: ", nullptr, false},
        {"allowAnalyticsCheckbox", "Analytics: ", &SettingsKeys::analyticsEnabledPreference(), true},
        {"ddcDebounceCheckbox", "DDC Debounce on AS: ", &SettingsKeys::sliderDebounceEnabledForAppleSilicon(), true},
        {"modernOSDCheckbox", "Modern OSD: ", &SettingsKeys::enableModernOSD(), true},
        {"ultrabrightCheckbox", "Ultrabright: ", &SettingsKeys::isUltraBrightEnabled(), true},
        {"ultrabrightBuiltInOnlyCheckbox", "Ultrabright Built-in only: ", &SettingsKeys::ultraBrightOnlyOnBuiltIn(), false},
    };
    // The pane lists its boxes in this order, with ddcReadCheckbox last; that box asks first and
    // is tested on its own.
    QStringList order;
    for (const QCheckBox* checkbox : pane->checkboxes())
        order.append(checkbox->objectName());
    QStringList expectedOrder;
    for (const auto& row : rows)
        expectedOrder.append(QLatin1String(row.box));
    expectedOrder.append(QStringLiteral("ddcReadCheckbox"));
    EXPECT_EQ(order, expectedOrder);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        const QString prefix = QLatin1String(row.prefix);
        EXPECT_EQ(box(row.box)->isChecked(), row.initially);
        // Traced for a box starting on: the first click prints Disabled and stores false, the
        // second prints Enabled and stores true; a box starting off runs the other way.
        EXPECT_EQ(click(row.box), prefix + (row.initially ? "Disabled\n" : "Enabled\n"));
        EXPECT_EQ(box(row.box)->isChecked(), !row.initially);
        // The login box has no key, so its state is read from LaunchAtLogin.
        EXPECT_EQ(row.key ? row.key->read() : LaunchAtLogin::shared().isEnabled(), !row.initially);
        EXPECT_EQ(click(row.box), prefix + (row.initially ? "Enabled\n" : "Disabled\n"));
        EXPECT_EQ(row.key ? row.key->read() : LaunchAtLogin::shared().isEnabled(), row.initially);
    }
    // None of these boxes asks anything, so no alert was shown.
    EXPECT_TRUE(platform::alerts::shownAlerts().empty());
}

TEST_F(PreferencesGeneralPaneTest, MonitorReadsAreSwitchedOnOnlyThroughTheCriticalWarning)
{
    const struct {
        const char* what;
        int answer; // -1: the alert could not be shown
        QString lines;
        bool requested;
    } cases[] = {
        {"I understand", 0, "DDC Read: Enabled\n", true},
        {"Cancel", 1, "DDC Read: Enabled\nDDC Read Enabling Cancelled\n", false},
        {"no alert", -1, "DDC Read: Enabled\nDDC Read Enabling Cancelled\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no read requested and is shown again, so the box starts unchecked.
        SettingsKeys::shouldTryReadingDDCValuesOnce().write(false);
        platform::alerts::clearShownAlerts();
        showAgain();
        // Set after showing and before the click: 0 answers with the first button and 1 with
        // Cancel, as the case names and the button list show.
        answer = c.answer;
        // The click always prints Enabled first; anything but the first answer adds the cancel
        // line.
        EXPECT_EQ(click("ddcReadCheckbox"), c.lines);
        EXPECT_EQ(box("ddcReadCheckbox")->isChecked(), c.requested) << "turned back off unless understood";
        EXPECT_EQ(SettingsKeys::shouldTryReadingDDCValuesOnce().read(), c.requested);
        EXPECT_FALSE(SettingsKeys::ddcReadValuesEnabled().read()) << "the display core stores it once it has read";
        const std::vector<platform::alerts::Alert> shown = platform::alerts::shownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, platform::alerts::Style::critical);
        EXPECT_TRUE(shown[0].messageText.startsWith(QStringLiteral("Reading the values of brightness/contrast")));
        EXPECT_TRUE(shown[0].messageText.contains(QStringLiteral("in case your computer gets stuck")));
        EXPECT_TRUE(shown[0].informativeText.isEmpty());
        EXPECT_EQ(shown[0].buttons, (QStringList{"I understand", "Cancel"}));
    }

    // Off: both keys cleared, nothing asked.
    SettingsKeys::ddcReadValuesEnabled().write(true);
    // Both keys on, so the box shows checked after showing again.
    SettingsKeys::shouldTryReadingDDCValuesOnce().write(true);
    platform::alerts::clearShownAlerts();
    showAgain();
    EXPECT_TRUE(box("ddcReadCheckbox")->isChecked());
    // Turning it off prints one line and shows no alert.
    EXPECT_EQ(click("ddcReadCheckbox"), QStringLiteral("DDC Read: Disabled\n"));
    EXPECT_FALSE(SettingsKeys::ddcReadValuesEnabled().read());
    EXPECT_FALSE(SettingsKeys::shouldTryReadingDDCValuesOnce().read());
    EXPECT_TRUE(platform::alerts::shownAlerts().empty());
}

TEST_F(PreferencesGeneralPaneTest, EachShowingReadsTheKeysAgain)
{
    // UltraBright starts on, so the built-in-only box is enabled.
    EXPECT_TRUE(box("ultrabrightBuiltInOnlyCheckbox")->isEnabled());
    SettingsKeys::enableModernOSD().write(false);
    SettingsKeys::isUltraBrightEnabled().write(false);
    SettingsKeys::ultraBrightOnlyOnBuiltIn().write(true);
    EXPECT_TRUE(box("modernOSDCheckbox")->isChecked()) << "read when shown, not while on screen";
    showAgain();
    EXPECT_FALSE(box("modernOSDCheckbox")->isChecked());
    EXPECT_FALSE(box("ultrabrightCheckbox")->isChecked());
    EXPECT_TRUE(box("ultrabrightBuiltInOnlyCheckbox")->isChecked());
    EXPECT_FALSE(box("ultrabrightBuiltInOnlyCheckbox")->isEnabled()) << "only with UltraBright on";

    // The dependent box follows each UltraBright click at once, without showing the pane again.
    click("ultrabrightCheckbox");
    EXPECT_TRUE(box("ultrabrightBuiltInOnlyCheckbox")->isEnabled());
    click("ultrabrightCheckbox");
    EXPECT_FALSE(box("ultrabrightBuiltInOnlyCheckbox")->isEnabled());

    QStringList notes;
    // Both notes are found by object name; only their openings are checked.
    for (const char* name : {"ultrabrightNotice", "ddcReadNotice"})
        notes.append(pane->findChild<QLabel*>(QLatin1String(name))->text());
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("UltraBright unlocks the higher HDR brightness range")));
    EXPECT_TRUE(notes[1].startsWith(QStringLiteral("Enabling this option will try to read values")));
}

} // namespace

// A checkbox whose write the settings refuse goes back, does nothing more, and the refusal is said once in an
// alert until a change is saved again.
TEST_F(PreferencesGeneralPaneTest, ARefusedWriteIsSaidOnce)
{
    SettingsKeys::enableModernOSD().write(true);
    SettingsKeys::analyticsEnabledPreference().write(true);
    showAgain();
    // The clicks' console output is captured so it does not print, and the capture is ended on
    // every path, also before a skip.
    testing::internal::CaptureStdout();
    {
        // The settings file stays unwritable only inside this block; where the platform cannot
        // make it so, the test is skipped.
        UnwritableSettings unwritable(standard().filePath());
        if (!unwritable.applies) {
            testing::internal::GetCapturedStdout();
            GTEST_SKIP() << "the settings file cannot be made unwritable here";
        }
        // Both clicks are refused: each box goes back to checked, the stored analytics value stays
        // true, and one alert covers both refusals.
        box("modernOSDCheckbox")->click();
        box("allowAnalyticsCheckbox")->click();
        EXPECT_TRUE(box("modernOSDCheckbox")->isChecked());
        EXPECT_TRUE(box("allowAnalyticsCheckbox")->isChecked());
        EXPECT_TRUE(SettingsKeys::analyticsEnabledPreference().read());
        const std::vector<platform::alerts::Alert> alerts = platform::alerts::shownAlerts();
        ASSERT_EQ(alerts.size(), 1u) << "said once";
        EXPECT_EQ(alerts[0].messageText, QStringLiteral("Your change could not be saved"));
        EXPECT_EQ(alerts[0].style, platform::alerts::Style::critical);
    }
    // Outside the block the file is writable again, so this click stores false and adds no second
    // alert.
    box("modernOSDCheckbox")->click();
    EXPECT_FALSE(SettingsKeys::enableModernOSD().read());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(platform::alerts::shownAlerts().size(), 1u);
}
