/*
 * Tests the bridge that turns one display card's actions into dialogs, stored preference changes,
 * signals and hardware writes on a simulated machine started through PanelStoreTest. Each step
 * builds a fresh bridge with bridgeFor. A ScriptedDialogs object in scope supplies queued answers
 * and records every prompt and alert. A RecordedSignals object in scope collects the names of
 * signals sent. Hardware writes are read back with setsSeen after clearSets. The preset fixture
 * also installs a ReferenceModeStore as the shared instance, and its settle helper waits for
 * background work and drains events so that confirmations arrive before the checks.
 */
#include "platform/GuiApplication.h"

#include "PanelTestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/ReferenceModeStore.h"
#include "panel/DisplayControlsViewBridge.h"
#include "platform/Notifications.h"
#include "platform/SecretStore.h"


using namespace testing_support;

namespace {

// Exact alert text expected after any refused increment; cases compare it whole, so any change in
// wording breaks them.
const QString incrementRefusal = QStringLiteral("Please enter a valid increment for your display (numerical values only between 0 - 100)");
const QString nameRefusal = QStringLiteral("Please enter a valid name for your display.");

class CardBridgeTest : public PanelStoreTest {
protected:
    // Every test starts the default simulated machine; later tests rely on display 2 being a DDC
    // monitor and display 3 taking smart pairings.
    void SetUp() override
    {
        PanelStoreTest::SetUp();
        start();
    }
    std::unique_ptr<DisplayControlsViewBridge> bridgeFor(uint32_t id)
    {
        // A new bridge per call, built on the display currently connected under this id and the
        // fixture's store.
        return std::make_unique<DisplayControlsViewBridge>(connected(id), *store);
    }
};

} // namespace

TEST_F(CardBridgeTest, KeyboardIncrementAcceptsWholeNumbersFromZeroToAHundred)
{
    // Outcome of one typed answer; refused means a critical alert with the refusal text was shown.
    struct Case {
        std::optional<QString> answer; // none: cancelled
        std::optional<int> stored;     // none: the stored value stays 5
        bool refused;
    };
    // Accepted answers are whole numbers from 0 to 100, with an optional sign and leading zeros
    // allowed. Refused answers include outer spaces, decimals, an empty string, a bare sign, a
    // number too large for an int and a non-ASCII digit. Cancelling stores nothing and shows no
    // alert.
    const Case cases[] = {
        {QStringLiteral("0"), 0, false},     {QStringLiteral("99"), 99, false}, {QStringLiteral("100"), 100, false},
        {QStringLiteral("+7"), 7, false},    {QStringLiteral("-0"), 0, false},  {QStringLiteral("007"), 7, false},
        {QStringLiteral("101"), {}, true},   {QStringLiteral("-1"), {}, true},  {QStringLiteral(" 7"), {}, true},
        {QStringLiteral("7 "), {}, true},    {QStringLiteral("7.5"), {}, true}, {QString(), {}, true},
        {QStringLiteral("+"), {}, true},     {QStringLiteral("seven"), {}, true},
        {QStringLiteral("99999999999999999999"), {}, true}, {QStringLiteral("٣"), {}, true},
        {std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        const QString what = c.answer.value_or(QStringLiteral("(cancelled)"));
        // Reset to 5 before every case, so each case starts from the same stored value and the
        // prompt shows "5".
        editPreference(2, [](DisplayPreference& p) { p.keyboardBrightnessChangeIncrement = 5; });
        ScriptedDialogs dialogs;
        // Exactly one answer is queued, because only one prompt is expected per call.
        dialogs.textAnswers = {c.answer};
        bridgeFor(2)->editKeyboardIncrement(ControlType::brightness);
        ASSERT_EQ(dialogs.prompts.size(), 1u) << qPrintable(what);
        EXPECT_EQ(dialogs.prompts[0].initial, QStringLiteral("5")) << qPrintable(what);
        // Refused and cancelled cases both fall back to 5; for example "101" leaves 5, while "+7"
        // stores 7.
        EXPECT_EQ(preference(2)->keyboardBrightnessChangeIncrement, c.stored.value_or(5)) << qPrintable(what);
        EXPECT_EQ(dialogs.alertTexts(), c.refused ? QStringList{incrementRefusal} : QStringList()) << qPrintable(what);
        // alerts[0] is read only here, because the check above proves an alert exists only for
        // refused cases.
        if (c.refused) {
            EXPECT_EQ(dialogs.alerts[0].style, platform::alerts::Style::critical) << qPrintable(what);
        }
        // Re-checked after the alert, to show that a refusal ends the action instead of asking
        // again.
        EXPECT_EQ(dialogs.prompts.size(), 1u) << "a refused value is not asked for again: " << qPrintable(what);
    }
}

TEST_F(CardBridgeTest, KeyboardIncrementAsksAboutTheControlItEditsAndSignalsFirst)
{
    // The name contains "&", which must reach the prompt text unchanged.
    editPreference(2, [](DisplayPreference& p) {
        p.displayName = QStringLiteral("Left & desk");
        // With the contrast increment absent, the contrast case still expects "5" as the initial
        // text, so a missing field is shown as 5.
        p.keyboardContrastChangeIncrement.reset();
        p.keyboardVolumeChangeIncrement = 12;
    });
    struct Case {
        ControlType control;
        const char* word;
        QString initial;
        // Pointer to the member the case edits, so one loop can read back whichever increment
        // changed.
        std::optional<int> DisplayPreference::*field;
    };
    const Case cases[] = {
        {ControlType::brightness, "brightness", QStringLiteral("5"), &DisplayPreference::keyboardBrightnessChangeIncrement},
        {ControlType::contrast, "contrast", QStringLiteral("5"), &DisplayPreference::keyboardContrastChangeIncrement},
        {ControlType::volume, "volume", QStringLiteral("12"), &DisplayPreference::keyboardVolumeChangeIncrement},
    };
    for (const Case& c : cases) {
        // Created per iteration, so the sent list holds only this call's signal.
        RecordedSignals signalsSent;
        ScriptedDialogs dialogs;
        dialogs.textAnswers = {QStringLiteral("9")};
        bridgeFor(2)->editKeyboardIncrement(c.control);
        ASSERT_EQ(dialogs.prompts.size(), 1u) << c.word;
        const QString word = QString::fromLatin1(c.word);
        EXPECT_EQ(dialogs.prompts[0].message,
                  QStringLiteral("How much %1 should change when you press the keyboard shortcut for %1 for Left & desk").arg(word));
        EXPECT_EQ(dialogs.prompts[0].initial, c.initial) << c.word;
        // For the volume case the prompt starts at "12" and the answer "9" replaces it; the
        // brightness and contrast cases both go from 5 to 9.
        EXPECT_EQ((*preference(2)).*(c.field), 9) << c.word;
        // The signal name is the fixed prefix followed by the same control word used in the
        // prompt.
        EXPECT_EQ(signalsSent.sent, QStringList{"change_keyboard_increment_" + word});
    }

    // Input and power have no step size: nothing is asked.
    ScriptedDialogs dialogs;
    bridgeFor(2)->editKeyboardIncrement(ControlType::inputSource);
    bridgeFor(2)->editKeyboardIncrement(ControlType::power);
    // One dialogs object spans both calls, so an empty list covers input source and power
    // together.
    EXPECT_TRUE(dialogs.prompts.empty());
}

TEST_F(CardBridgeTest, RenameStoresWhatWasTypedAndRefusesOnlyAnEmptyName)
{
    // stored is the expected name afterwards; refused means the name refusal alert appeared.
    struct Case {
        std::optional<QString> answer;
        QString stored;
        bool refused;
    };
    // Whitespace-only and markup-bearing names are stored exactly as typed; only an empty answer
    // is refused, and cancelling keeps the old name.
    const Case cases[] = {
        {QStringLiteral("Desk"), QStringLiteral("Desk"), false},
        {QStringLiteral("   "), QStringLiteral("   "), false},
        {QStringLiteral(" Left & <b>right</b> "), QStringLiteral(" Left & <b>right</b> "), false},
        {QString(), QStringLiteral("DELL U2720Q"), true},
        {std::nullopt, QStringLiteral("DELL U2720Q"), false},
    };
    for (const Case& c : cases) {
        const QString what = c.answer.value_or(QStringLiteral("(cancelled)"));
        // Every case starts from the same stored name, which is also the expected initial prompt
        // text.
        editPreference(2, [](DisplayPreference& p) { p.displayName = QStringLiteral("DELL U2720Q"); });
        RecordedSignals signalsSent;
        ScriptedDialogs dialogs;
        dialogs.textAnswers = {c.answer};
        bridgeFor(2)->renameDisplay();
        ASSERT_EQ(dialogs.prompts.size(), 1u) << qPrintable(what);
        EXPECT_EQ(dialogs.prompts[0].message, QStringLiteral("Please enter a name for this display"));
        EXPECT_EQ(dialogs.prompts[0].initial, QStringLiteral("DELL U2720Q")) << "the shown name";
        EXPECT_EQ(preference(2)->displayName, c.stored) << qPrintable(what);
        EXPECT_EQ(dialogs.alertTexts(), c.refused ? QStringList{nameRefusal} : QStringList()) << qPrintable(what);
        // The rename signal is expected even for the refused and cancelled cases.
        EXPECT_EQ(signalsSent.sent, QStringList{"change_display_name"}) << qPrintable(what);
    }
}

TEST_F(CardBridgeTest, WithoutAStoredPreferenceTheDialogsStoreNothing)
{
    // A display with no UUID has no stored preference, so the bridge has nowhere to save edits.
    auto display = std::make_shared<DisplayWithoutUUID>();
    DisplayControlsViewBridge bridge(display, *store);
    ScriptedDialogs dialogs;
    dialogs.textAnswers = {QStringLiteral("Beamer")};
    bridge.renameDisplay();
    ASSERT_EQ(dialogs.prompts.size(), 1u) << "asked, with the display's own name";
    EXPECT_EQ(dialogs.prompts[0].initial, QStringLiteral("Projector"));
    // The answer "Beamer" is dropped: the display keeps its own name.
    EXPECT_EQ(display->name(), QStringLiteral("Projector"));

    // Cleared so the checks below count only the actions that follow.
    dialogs.clear();
    bridge.editKeyboardIncrement(ControlType::brightness);
    // None of these calls may prompt or alert when there is no preference to store into.
    bridge.setSamsungRealVisualControl(true);
    bridge.resetSamsungSmartSetup();
    bridge.resetLGSmartSetup();
    bridge.changeControlMode(DisplayType::software);
    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_TRUE(dialogs.alerts.empty());
    // Brightness stays 50, so no level reset is written for a mode change that cannot be stored.
    EXPECT_EQ(display->brightness(), 50) << "no reset before a mode that cannot be stored";
}

TEST_F(CardBridgeTest, TheInputWarningIsAskedUntilAcceptedAndThenTheInputSwitches)
{
    // The warning's two paragraphs, as the user reads them.
    const auto isWarning = [](const QStringList& texts) {
        // The text is matched at its start, at the paragraph break and at its end, so any wording
        // in between is left open.
        return texts.size() == 1 && texts[0].startsWith(QStringLiteral("Changing the input source is an experimental feature"))
            && texts[0].contains(QStringLiteral(".\n\nThe feature might not work at all, or cause unintended behavior in your display."))
            && texts[0].endsWith(QStringLiteral("Please proceed only if you're okay with the risk."));
    };
    struct Step {
        int answer; // 0 "I Agree", 1 "Cancel"; -1: no alert expected
        QStringList sets;
        bool accepted;
    };
    // Steps run in order and share the stored acceptance flag: two cancels leave it false, the
    // agree writes the input and sets it, and the last step then switches without any alert.
    const Step steps[] = {
        {1, {}, false},
        {1, {}, false},
        {0, {QStringLiteral("60 17")}, true},
        {-1, {QStringLiteral("60 17")}, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // Cleared each step, so setsSeen reports only this step's writes.
        clearSets(2);
        ScriptedDialogs dialogs;
        // An answer is queued only when an alert is expected; the last step queues none.
        if (s.answer >= 0)
            dialogs.alertAnswers = {s.answer};
        bridgeFor(2)->changeInputSource(DisplayInputSource::hdmi1);
        if (s.answer >= 0)
            EXPECT_TRUE(isWarning(dialogs.alertTexts())) << i;
        else
            EXPECT_TRUE(dialogs.alerts.empty()) << i;
        if (s.answer >= 0) {
            EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"I Agree", "Cancel"})) << i;
        }
        EXPECT_EQ(setsSeen(2), s.sets) << i;
        // The flag persists between steps, which is what lets step four skip the warning.
        EXPECT_EQ(SettingsKeys::inputSourceDisclaimerAccepted().read(), s.accepted) << i;
    }

    // The menu's own notice shows the same warning and remembers nothing.
    SettingsKeys::inputSourceDisclaimerAccepted().write(false);
    ScriptedDialogs dialogs;
    // The notice reached from the menu shows the same text but must leave the flag false.
    bridgeFor(2)->showInputSourceWarning();
    EXPECT_TRUE(isWarning(dialogs.alertTexts()));
    EXPECT_FALSE(SettingsKeys::inputSourceDisclaimerAccepted().read());
}

TEST_F(CardBridgeTest, TurnOffGoesByTheControlMode)
{
    // Controller creation is logged to factories.journal; the fakes below log to the same list, so
    // one ordered record covers everything.
    FakeControllerFactories factories;
    const auto journal = factories.journal;
    // A DDC monitor: the store's warning first, then the power code.
    {
        clearSets(2);
        ScriptedDialogs dialogs;
        // Answer 1 declines the power-off disclaimer, so nothing should be written.
        dialogs.alertAnswers = {1};
        bridgeFor(2)->powerOff();
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_TRUE(dialogs.alerts[0].messageText.startsWith(QStringLiteral("Turning off your monitor")));
        EXPECT_EQ(setsSeen(2), QStringList()) << "refused";
        // Answer 0 agrees; the power write goes through and the acceptance is stored.
        dialogs.alertAnswers = {0};
        bridgeFor(2)->powerOff();
        EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("d6 5")});
        EXPECT_TRUE(SettingsKeys::powerOffDisclaimerAccepted().read());
    }
    // Smart sets get their own power key; without a controller nothing happens.
    editPreference(3, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::lgSmart; });
    // In a smart mode with no controller attached, powering off does nothing and logs nothing.
    bridgeFor(3)->powerOff();
    EXPECT_TRUE(journal->isEmpty());
    auto lg = std::make_shared<FakeLG>(journal, QStringLiteral("lg"));
    connected(3)->setLgController(lg);
    bridgeFor(3)->powerOff();
    // The mode is changed through the stored preference, not through the bridge, so no controller
    // is built for it.
    editPreference(3, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::samsungSmart; });
    connected(3)->setSamsungController(std::make_shared<FakeSamsung>(journal, QStringLiteral("samsung")));
    bridgeFor(3)->powerOff();
    // One power key per smart controller, in the order the two calls were made.
    EXPECT_EQ(*journal, (QStringList{"lg key " + QString::number(int(LGRemoteKey::power)),
                                     "samsung key " + QString::number(int(SamsungRemoteKey::KEY_POWER))}));
}

TEST_F(CardBridgeTest, WarningsAndAFailedHDRSwitchAreShownAsAlerts)
{
    ScriptedDialogs dialogs;
    bridgeFor(2)->showM1HDMIWarning();
    // Display 2 has no HDR mode, so the toggle fails and produces the second alert.
    bridgeFor(2)->toggleHDR(); // this monitor has no HDR mode
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_TRUE(dialogs.alerts[0].messageText.startsWith(QStringLiteral("If you're using an M1 Mac")));
    EXPECT_TRUE(dialogs.alerts[0].messageText.contains(QStringLiteral("unknown issue.\n\nYou can still use Software mode")));
    // The HDR warning offers one "OK" button, while the HDR failure alert below offers "Okay".
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(dialogs.alerts[1].messageText, QStringLiteral("Lumivo couldn't change the HDR setting for this display right now."));
    EXPECT_EQ(dialogs.alerts[1].style, platform::alerts::Style::warning);
    EXPECT_EQ(dialogs.alerts[1].buttons, QStringList{"Okay"});
}

TEST_F(CardBridgeTest, ResettingAPairingForgetsItsSecretAndDisconnectsItsController)
{
    TemporarySecrets temporary;
    platform::SecretStore& secrets = temporary.store;
    // The display UUID keys both secret accounts checked below.
    const QString uuid = *connected(3)->displayUUID();
    struct Case {
        const char* what;
        bool samsung;
    };
    // One pass resets each smart kind; the other kind's pairing must survive untouched.
    for (const Case c : {Case{"Samsung", true}, Case{"LG", false}}) {
        // Both pairings are stored again each pass, since the previous pass removed one of them.
        ASSERT_TRUE(storePairings(3, secrets, QStringLiteral("127.0.0.3"), DisplayType::lgSmart));
        const auto journal = std::make_shared<QStringList>();
        connected(3)->setSamsungController(std::make_shared<FakeSamsung>(journal, QStringLiteral("samsung")));
        connected(3)->setLgController(std::make_shared<FakeLG>(journal, QStringLiteral("lg")));
        // Weak pointers show whether anything still owns each controller after the reset.
        std::weak_ptr<SamsungSmartController> samsung = connected(3)->samsungController();
        std::weak_ptr<LGSmartController> lg = connected(3)->lgController();

        if (c.samsung)
            bridgeFor(3)->resetSamsungSmartSetup();
        else
            bridgeFor(3)->resetLGSmartSetup();

        const auto record = preference(3);
        EXPECT_EQ(record->preferredControlMode, DisplayType::lgSmart) << c.what << ": the mode stays";
        // Only the reset kind loses its connection info; the other keeps its own.
        EXPECT_EQ(bool(record->samsungSmartConnectionInfo), !c.samsung) << c.what;
        EXPECT_EQ(bool(record->lgSmartConnectionInfo), c.samsung) << c.what;
        EXPECT_EQ(secrets.lookup(samsungTokenAccount(uuid)).has_value(), !c.samsung) << c.what;
        EXPECT_EQ(secrets.lookup(lgClientKeyAccount(uuid)).has_value(), c.samsung) << c.what;
        // Only the reset controller is disconnected; the other logs nothing.
        EXPECT_EQ(*journal, QStringList{c.samsung ? "samsung disconnect" : "lg disconnect"}) << c.what;
        EXPECT_EQ(samsung.expired(), c.samsung) << c.what << ": nothing keeps the dropped controller";
        EXPECT_EQ(lg.expired(), !c.samsung) << c.what;
        // A later file of the same store no longer knows the secret either.
        platform::SecretStore later(platform::SecretStore::Backend::fileOnly, temporary.directory.path());
        // A second store opened on the same directory with the file backend shows the removal
        // reached the files, not just the first store's memory.
        EXPECT_EQ(later.lookup(c.samsung ? samsungTokenAccount(uuid) : lgClientKeyAccount(uuid)), std::nullopt) << c.what;
        // Detached so the next pass starts with no controllers alive from this one.
        connected(3)->setSamsungController(nullptr);
        connected(3)->setLgController(nullptr);
    }
}

TEST_F(CardBridgeTest, ASmartModeReplacesTheControllerWithOneFromTheStoredPairing)
{
    TemporarySecrets secrets;
    FakeControllerFactories factories;
    ASSERT_TRUE(storePairings(3, secrets.store, QStringLiteral(" 127.0.0.3\n")));
    bridgeFor(3)->changeControlMode(DisplayType::samsungSmart);
    bridgeFor(3)->changeControlMode(DisplayType::samsungSmart);
    bridgeFor(3)->changeControlMode(DisplayType::lgSmart);
    // Choosing the same smart mode twice still builds a second controller and disconnects the
    // first. Switching to the other smart mode builds its own controller without disconnecting the
    // second one.
    EXPECT_EQ(*factories.journal, (QStringList{"samsung1 info 127.0.0.2 48151623", "samsung1 connect",
                                               "samsung1 disconnect", "samsung2 info 127.0.0.2 48151623", "samsung2 connect",
                                               "lg1 info 127.0.0.3 lg-key", "lg1 connect"}));
    // The factories hold only weak references, so expiry proves the replaced controller was
    // released.
    EXPECT_TRUE(factories.samsung[0].expired()) << "the replaced controller is gone";
    EXPECT_EQ(connected(3)->samsungController(), factories.samsung[1].lock()) << "leaving a smart mode keeps the controller";
    EXPECT_EQ(preference(3)->preferredControlMode, DisplayType::lgSmart);

    // Without a stored pairing the mode is stored and nothing is made.
    editPreference(2, [](DisplayPreference&) {});
    // Display 2 has no stored pairing, so the mode is saved but no controller is built.
    bridgeFor(2)->changeControlMode(DisplayType::lgSmart);
    EXPECT_EQ(factories.lg.size(), 1u);
    EXPECT_EQ(preference(2)->preferredControlMode, DisplayType::lgSmart);
}

TEST_F(CardBridgeTest, LeavingSoftwareModeResetsThroughTheSoftwarePathFirst)
{
    editPreference(2, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::software; });
    connected(2)->setBrightness(40);
    connected(2)->setContrast(30);
    clearSets(2);
    // Display 2 is in software mode at levels 40 and 30, so switching away from it triggers the
    // resets checked below.
    bridgeFor(2)->changeControlMode(DisplayType::external);
    EXPECT_EQ(setsSeen(2), (QStringList{QStringLiteral("10 40"), QStringLiteral("12 30")}))
        << "the resets went through software dimming; DDC only takes the levels shown";
    // The levels stay at 40 and 30, because changing the mode alone does not change them.
    EXPECT_EQ(connected(2)->brightness(), 40) << "a mode change is no level change";
    EXPECT_EQ(connected(2)->contrast(), 30);
    EXPECT_EQ(preference(2)->preferredControlMode, DisplayType::external);
}

namespace {

// The built-in panel (1) offers reference modes; the DELL (2) none.
const QByteArray presetMachine = R"json({"displays": [
    {"id": 1, "builtIn": true, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
    {"id": 2, "vendor": 4268, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}],
  "referenceModes": [
    {"display": 1, "active": 0, "presets": [
      {"index": 0, "name": "Built-in (P3-500 nits)", "uniqueID": "AQE="},
      {"index": 1, "name": "Photography (P3-D65)", "uniqueID": "AgI="}]}]})json";

// Fixture whose machine gives display 1 two reference presets and display 2 none. The bridge is
// built with only the display and the panel store, so it reaches this ReferenceModeStore through
// the shared slot.
class CardBridgePresetTest : public PanelStoreTest {
protected:
    void SetUp() override
    {
        PanelStoreTest::SetUp();
        start(presetMachine);
        modes = std::make_unique<ReferenceModeStore>();
        // Installed before the displays are handed over, so every later lookup through the shared
        // slot finds this store.
        ReferenceModeStore::setSharedForTesting(modes.get());
        modes->updateConnectedDisplays(store->connectedDisplays());
        settle();
    }
    void TearDown() override
    {
        // Pending background work must finish, and its queued events be delivered, before the
        // store is uninstalled and destroyed.
        modes->waitForWork();
        QCoreApplication::processEvents();
        // The slot is cleared before reset, so it never points at a destroyed store.
        ReferenceModeStore::setSharedForTesting(nullptr);
        modes.reset();
        PanelStoreTest::TearDown();
    }
    void settle()
    {
        modes->waitForWork();
        // Several passes let events posted while other events are handled also run before the
        // checks.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static DisplayReferenceMode preset(const char* name, const char* id, quint64 index)
    {
        // Builds a preset from its name, an absent second field, its id bytes and its index.
        return DisplayReferenceMode{QString::fromUtf8(name), std::nullopt, QByteArray(id), index};
    }
    std::unique_ptr<ReferenceModeStore> modes;
};

} // namespace

TEST_F(CardBridgePresetTest, APresetIsPendingUntilTheStoreConfirmsOrRefusesIt)
{
    struct Case {
        const char* what;
        DisplayReferenceMode mode;
        bool displayRefuses;
        bool pendingAfterChoice;
        QStringList alerts;
    };
    const QString failed = QStringLiteral("Lumivo couldn't switch this display to %1.");
    // The first mode is not among display 1's presets and fails at once without pending. The
    // second is accepted as pending and then refused by the simulated display. The third is
    // pending and then confirmed.
    const Case cases[] = {
        {"not among the display's presets", preset("Cinema (P3-ST 428)", "\x09", 5), false, false,
         {failed.arg(QStringLiteral("Cinema (P3-ST 428)"))}},
        {"refused by the display later", preset("Photography (P3-D65)", "\x02\x02", 1), true, true,
         {failed.arg(QStringLiteral("Photography (P3-D65)"))}},
        {"confirmed", preset("Photography (P3-D65)", "\x02\x02", 1), false, true, {}},
    };
    for (const Case& c : cases) {
        // Set on every case, because the refusal from the second case would otherwise still apply
        // to the third.
        platform::sim::SimMachine::current().referenceModes().setSetFails(1, c.displayRefuses);
        ScriptedDialogs dialogs;
        DisplayControlsViewBridge bridge(connected(1), *store);
        int changes = 0;
        // Counts changed signals from this bridge only.
        QObject::connect(&bridge, &DisplayControlsViewBridge::changed, [&changes] { ++changes; });
        bridge.selectReferenceMode(c.mode);
        EXPECT_EQ(bridge.pendingReferenceMode().has_value(), c.pendingAfterChoice) << c.what;
        settle();
        EXPECT_FALSE(bridge.pendingReferenceMode()) << c.what << ": settled either way";
        EXPECT_EQ(dialogs.alertTexts(), c.alerts) << c.what;
        // Two changes mean one when the pending mode appears and one when it clears; a choice
        // refused at once sends none, even though it alerts.
        EXPECT_EQ(changes, c.pendingAfterChoice ? 2 : 0) << c.what << ": shown as switching, then as settled";
    }
}
