/*
 * Exercises the service's smart-set commands at the unit level: the pure word-to-key and input
 * parsers, then sendSamsungCommand and sendLGCommand against recording controllers, then
 * control-mode changes that build controllers from a stored pairing. The fixture swaps
 * DisplayStore's two controller factories for ones that count each build in made and hand back
 * recording controllers writing into the shared calls log. It connects two displays, ids 2 and 3,
 * and points the shared SecretStore at a file-only store in a temporary folder. Service signals
 * are collected into sent, so each test can check both what reached a controller and what was
 * reported. TearDown undoes every shared setting, so no hook, sink or store pointer reaches the
 * next test.
 */
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/LumivoService.h"
#include "core/DisplayPreferences.h"
#include "core/TelemetryStore.h"
#include "platform/SecretStore.h"

#include <QTemporaryDir>

using namespace testing_support;
using namespace automation_testing;
using Source = LumivoService::Source;

namespace {

// Every test gets fresh factory hooks, a secret store of its own and the same two connected
// displays. The recording controllers it creates are attached to a display only when a test asks
// for it.
class SmartMonitorCommandsTest : public RecordingCoreTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything here touches the shared stores it prepares.
        RecordingCoreTest::SetUp();
        // Tokens a test stores (the pairing case stores one for display 3) land in secretsDir and
        // vanish with it, not in the user's real store.
        platform::SecretStore::setSharedForTesting(&secrets);
        // The hooks are cleared before the two factories are set, so no factory left over from
        // another suite's test can answer a build.
        DisplayStore::hooks() = {};
        // Each build bumps made, which is how the pairing test tells "only the mode was saved"
        // (made stays 0) from "a controller was built". Both kinds log into the same calls, so
        // calls.log shows their steps in one order.
        DisplayStore::hooks().makeSamsungController = [this](Display&) {
            ++made;
            return std::make_shared<RecordingSamsung>(&calls);
        };
        DisplayStore::hooks().makeLGController = [this](Display&) {
            ++made;
            return std::make_shared<RecordingLG>(&calls);
        };
        // Each reported action arrives as "<source> <action>", for example "cli
        // send_samsung_command"; the tests expect nothing here after a refused command.
        recordServiceSignals(sent);
        // Display 2 and display 3 are external with brightness, contrast and volume of 50. The
        // tests select display 3 by the name "TV" and display 2 by its product name.
        dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        tv = std::make_shared<Display>(3, QStringLiteral("TV"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        // The preferences that record() reads are looked up for these same two objects, so
        // replacing them would also need the stored records to follow.
        store.setConnectedDisplays({dell, tv});
        // Spare controllers owned by the fixture: they reach a display only through
        // setSamsungController or setLgController, so a test can inspect keys, inputs and reason
        // after the service used them.
        samsung = std::make_shared<RecordingSamsung>(&calls);
        lg = std::make_shared<RecordingLG>(&calls);
    }
    void TearDown() override
    {
        // The telemetry sink, the hooks and the shared store pointer are reset before the base
        // teardown. secrets is a member and dies with the fixture, so the shared pointer must be
        // cleared first, or a later caller would reach a destroyed store.
        TelemetryStore::shared().setSink(nullptr);
        DisplayStore::hooks() = {};
        platform::SecretStore::setSharedForTesting(nullptr);
        RecordingCoreTest::TearDown();
    }
    // Returns a copy of the stored preference and dereferences the lookup without a check, so it
    // holds only for the two connected displays. Editing the copy changes nothing until it is
    // passed to save().
    DisplayPreference record(const DisplayPtr& display) { return *DisplayPreferencesStore::shared().preference(*display); }

    // Declared before secrets on purpose: members are built in declaration order, and secrets
    // takes this folder's path when it is built.
    QTemporaryDir secretsDir;
    platform::SecretStore secrets{platform::SecretStore::Backend::fileOnly, secretsDir.path()};
    Calls calls;
    // Counts factory calls since SetUp; it does not count the two spare controllers made directly.
    int made = 0;
    // Stays empty through any command that fails; one entry per successful command or mode change.
    QStringList sent;
    DisplayPtr dell;
    DisplayPtr tv;
    std::shared_ptr<RecordingSamsung> samsung;
    std::shared_ptr<RecordingLG> lg;
};

} // namespace

// samsungKey ignores case, '-' and '_' and takes an optional "KEY_" prefix, but a space breaks a
// word ("volume up" finds nothing). The numbered inputs are shifted by one: "hdmi" gives KEY_HDMI,
// "hdmi2" gives KEY_HDMI1, and so on up to "hdmi5", which gives KEY_HDMI4. "hdmi6" is past the
// end. An empty word and a bare "KEY_" give no key.
TEST_F(SmartMonitorCommandsTest, SamsungWordsToKeys)
{
    using K = SamsungRemoteKey;
    const std::vector<std::pair<const char*, std::optional<K>>> cases{
        {"volumeup", K::KEY_VOLUP},   {"Volume-Up", K::KEY_VOLUP},   {"VOLUME_UP", K::KEY_VOLUP},
        {"volup", K::KEY_VOLUP},      {"key_volup", K::KEY_VOLUP},   {"volume up", std::nullopt},
        {"hdmi", K::KEY_HDMI},        {"hdmi2", K::KEY_HDMI1},       {"hdmi1", K::KEY_HDMI1},
        {"hdmi5", K::KEY_HDMI4},      {"allsources", K::KEY_SOURCE}, {"channel-down", K::KEY_CHDOWN},
        {"brightnessup", K::KEY_BRIGHTNESSUP}, {"contrast_down", K::KEY_CONTRASTDOWN}, {"KEY_POWER", K::KEY_POWER},
        {"", std::nullopt},           {"KEY_", std::nullopt},        {"hdmi6", std::nullopt},
    };
    // Each mismatch names the word that failed, so one bad row does not hide the others.
    for (const auto& [word, key] : cases)
        EXPECT_EQ(LumivoService::samsungKey(QString::fromUtf8(word)), key) << word;
    // The list holds 24 words, and its first and last entries pin the order that the
    // unknown-command error recites in full further down.
    EXPECT_EQ(LumivoService::samsungCommands().size(), 24);
    EXPECT_EQ(LumivoService::samsungCommands().first(), QStringLiteral("volumeup"));
    EXPECT_EQ(LumivoService::samsungCommands().last(), QStringLiteral("contrastdown"));
}

// lgKey accepts synonyms ("ok" is enter, "return" is back) and, unlike samsungKey, takes a space
// inside a word ("volume up"). It does not take the short form "volup" that samsungKey accepts.
TEST_F(SmartMonitorCommandsTest, LGWordsToKeysAndInputs)
{
    using K = LGRemoteKey;
    const std::vector<std::pair<const char*, std::optional<K>>> keys{
        {"ok", K::enter},           {"return", K::back},          {"sources", K::refreshSources},
        {"refresh-sources", K::refreshSources}, {"volume up", K::volumeUp}, {"Fast_Forward", K::fastForward},
        {"channelDown", K::channelDown}, {"info", K::info},        {"volup", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, key] : keys)
        EXPECT_EQ(LumivoService::lgKey(QString::fromUtf8(word)), key) << word;
    // This list also holds 24 words. The unknown-command error further down shows that it ends
    // with refreshsources, sources and the input form source:<input-id>.
    EXPECT_EQ(LumivoService::lgCommands().size(), 24);

    // An input command is "source" or "input" in any case, then ':' or '=', then an id. The id is
    // trimmed of spaces and newlines but keeps its own case: "Input= HDMI_2 \n" gives "HDMI_2". An
    // id that is empty after trimming gives nothing. "sources" is a key, not an input, and a bare
    // "hdmi1" is neither.
    const std::vector<std::pair<const char*, std::optional<QString>>> inputs{
        {"source:HDMI_1", QStringLiteral("HDMI_1")},
        {"Input= HDMI_2 \n", QStringLiteral("HDMI_2")},
        {"SOURCE=hdmi_3", QStringLiteral("hdmi_3")},
        {"input:com.webos.app.hdmi4", QStringLiteral("com.webos.app.hdmi4")},
        {"source:", std::nullopt},
        {"source: ", std::nullopt},
        {"sources", std::nullopt},
        {"hdmi1", std::nullopt},
    };
    for (const auto& [command, id] : inputs)
        EXPECT_EQ(LumivoService::lgInputSourceID(QString::fromUtf8(command)), id) << command;
}

// Fixes the order of the checks. The display is found first, then its controller, then the word,
// then whether the controller is ready. Only a command that passes all four sends a key and
// reports a signal.
TEST_F(SmartMonitorCommandsTest, SamsungCommandsReachOnlyAReadySet)
{
    LumivoService& service = LumivoService::shared();
    const auto byName = [](const char* name) { return DisplayIdentifier::byName(QString::fromUtf8(name)); };
    // "nonsense" is no command, but display 2 has no controller, so the missing-controller error
    // wins. Checking the word first would turn this message into an unknown-command error.
    EXPECT_EQ(errorOf([&] { service.sendSamsungCommand(QStringLiteral("nonsense"), byName("DELL U2720Q"), Source::cli); }),
              QStringLiteral("Samsung Smart control not available for: DELL U2720Q"))
        << "the controller is looked for before the word";
    // An unknown name fails at the lookup, before any controller is looked for.
    EXPECT_EQ(errorOf([&] { service.sendSamsungCommand(QStringLiteral("power"), byName("Nope"), Source::cli); }),
              QStringLiteral("Display not found: name 'Nope'"));

    tv->setSamsungController(samsung);
    // Saving a displayName of "Living Room" makes byName find display 3 under its stored name. The
    // error messages below use that name too.
    auto renamed = record(tv);
    renamed.displayName = QStringLiteral("Living Room");
    DisplayPreferencesStore::shared().save(renamed);
    // The unknown-command error quotes the word as given and then recites all 24 valid words in
    // the order samsungCommands() holds them.
    EXPECT_EQ(errorOf([&] { service.sendSamsungCommand(QStringLiteral("volume up"), byName("Living Room"), Source::cli); }),
              QStringLiteral("Invalid value: Unknown Samsung command: volume up. Valid commands: volumeup, volumedown, mute, "
                             "allsources, hdmi, hdmi2, hdmi3, hdmi4, hdmi5, channelup, channeldown, up, down, left, right, "
                             "enter, return, menu, home, power, brightnessup, brightnessdown, contrastup, contrastdown"));

    // With a reason set, the recording controller reports itself as not ready. The service quotes
    // the reason and adds a full stop.
    samsung->reason = QStringLiteral("it is still connecting");
    EXPECT_EQ(errorOf([&] { service.sendSamsungCommand(QStringLiteral("power"), byName("Living Room"), Source::cli); }),
              QStringLiteral("The Samsung set of Living Room is not connected: it is still connecting."));
    // The not-ready check comes before any key is sent, so the controller received nothing.
    EXPECT_TRUE(samsung->keys.isEmpty());
    EXPECT_TRUE(sent.isEmpty()) << "a failure reports nothing";

    samsung->reason.reset();
    // "Volume-Up" becomes KEY_VOLUP through the same normalising as samsungKey. The second
    // command's appIntent source shows up as the "app_intent" prefix in sent.
    service.sendSamsungCommand(QStringLiteral("Volume-Up"), byName("Living Room"), Source::cli);
    service.sendSamsungCommand(QStringLiteral("brightnessdown"), byName("Living Room"), Source::appIntent);
    EXPECT_EQ(samsung->keys, (QList<SamsungRemoteKey>{SamsungRemoteKey::KEY_VOLUP, SamsungRemoteKey::KEY_BRIGHTNESSDOWN}));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("cli send_samsung_command"), QStringLiteral("app_intent send_samsung_command")}));
}

// The same order of checks for sendLGCommand. Its missing-controller error is worded differently
// and comes as an invalid value.
TEST_F(SmartMonitorCommandsTest, LGCommandsReachOnlyAReadySet)
{
    LumivoService& service = LumivoService::shared();
    const auto tvName = DisplayIdentifier::byName(QStringLiteral("TV"));
    // With no controller attached, even a nonsense word gets the missing-controller error, as with
    // the other kind of set.
    EXPECT_EQ(errorOf([&] { service.sendLGCommand(QStringLiteral("nonsense"), tvName, Source::cli); }),
              QStringLiteral("Invalid value: LG Smart control is not available for TV."));

    tv->setLgController(lg);
    // "source:" with nothing after the colon is neither an input nor a key, so it counts as an
    // unknown command. The message ends with the input syntax so the caller sees how to name an
    // input.
    const QString unknown = errorOf([&] { service.sendLGCommand(QStringLiteral("source:"), tvName, Source::cli); });
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("Invalid value: Unknown LG command: source:. Valid commands: volumeup, ")))
        << unknown.toStdString();
    EXPECT_TRUE(unknown.endsWith(QStringLiteral(", refreshsources, sources, source:<input-id>"))) << unknown.toStdString();

    lg->reason = QStringLiteral("it is off line");
    // Keys and input switches are both refused with the same not-connected message while a reason
    // is set.
    for (const char* command : {"ok", "source:HDMI_1"})
        EXPECT_EQ(errorOf([&] { service.sendLGCommand(QString::fromUtf8(command), tvName, Source::cli); }),
                  QStringLiteral("The LG set of TV is not connected: it is off line."))
            << command;
    // Neither keys nor inputs reached the controller, and no signal was reported.
    EXPECT_TRUE(lg->keys.isEmpty());
    EXPECT_TRUE(lg->inputs.isEmpty());
    EXPECT_TRUE(sent.isEmpty());

    lg->reason.reset();
    service.sendLGCommand(QStringLiteral("ok"), tvName, Source::cli);
    // The trailing space is trimmed, so the controller receives "HDMI_2" as an input, not a key.
    service.sendLGCommand(QStringLiteral("Input= HDMI_2 "), tvName, Source::cli);
    EXPECT_EQ(lg->keys, QList<LGRemoteKey>{LGRemoteKey::enter});
    EXPECT_EQ(lg->inputs, QStringList{QStringLiteral("HDMI_2")});
    // Both successful commands report, one entry each, whether they sent a key or switched an
    // input.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("cli send_lg_command"), QStringLiteral("cli send_lg_command")}));
}

// A long command word is quoted by a short head of it, with its length, before the words a set takes.
TEST_F(SmartMonitorCommandsTest, UnknownCommandsQuoteAShortElidedPartOfTheWord)
{
    // A 5000-character word is quoted as its first 200 characters, an ellipsis and its length, so
    // an error never echoes unbounded input.
    LumivoService& service = LumivoService::shared();
    const QString word(5000, QLatin1Char('Q'));
    const QString quote = QString(200, QLatin1Char('Q')) + QStringLiteral(u"\u2026 (5000 characters)");
    // Only the word check matters here: the controller is ready, so the word decides the error.
    tv->setSamsungController(samsung);
    EXPECT_TRUE(errorOf([&] { service.sendSamsungCommand(word, DisplayIdentifier::byName(QStringLiteral("TV")), Source::cli); })
                    .startsWith(QStringLiteral("Invalid value: Unknown Samsung command: ") + quote + QStringLiteral(". Valid commands: volumeup, ")));
    // The first controller is taken off before the second goes on, so the second half runs the LG
    // path with no other controller attached.
    tv->setSamsungController(nullptr);
    tv->setLgController(lg);
    EXPECT_TRUE(errorOf([&] { service.sendLGCommand(word, DisplayIdentifier::byName(QStringLiteral("TV")), Source::cli); })
                    .startsWith(QStringLiteral("Invalid value: Unknown LG command: ") + quote + QStringLiteral(". Valid commands: volumeup, ")));
}

// A control-mode change saves the mode. With a pairing stored it also rebuilds and connects the
// matching controller, taking the token from the secret store. A change to any other mode leaves
// the controllers alone.
TEST_F(SmartMonitorCommandsTest, ControlModeChangesBringUpTheStoredPairing)
{
    LumivoService& service = LumivoService::shared();
    // Every change goes through setProperties with display 3 named "TV", as the command-line path
    // does.
    const auto change = [&](DisplayType mode) {
        const auto outcome = service.setProperties({PropertyChange::controlModeChange(mode)},
                                                   DisplayIdentifier::byName(QStringLiteral("TV")), Source::cli);
        // Into a smart set's dimming the monitor is put back to its neutral levels first: the answer waits for them.
        EXPECT_TRUE(testing_support::serveUntil([&] { return outcome->isSettled(); }));
        EXPECT_FALSE(outcome->failure());
    };

    // No pairing stored: only the mode.
    change(DisplayType::samsungSmart);
    EXPECT_EQ(record(tv).preferredControlMode, DisplayType::samsungSmart);
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(tv->samsungController());
    EXPECT_EQ(sent, QStringList{QStringLiteral("cli set_control_mode")});

    // A stored Samsung pairing, its token kept apart: a new controller, connected.
    auto paired = record(tv);
    // The connection info carries an empty token. The token passed to the controller has to come
    // from the secret store under samsungTokenAccount(cfuuid), which is what this stores.
    paired.samsungSmartConnectionInfo = SamsungSmartConnectionInfo{QStringLiteral("127.0.0.1"), QString(), std::nullopt};
    // The address carries spaces and a newline on purpose; the LG step below expects them trimmed.
    paired.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral(" 127.0.0.1\n"), QString(), std::nullopt};
    // The mode goes back to external, so the next change to samsungSmart is a real change and not
    // a repeat.
    paired.preferredControlMode = DisplayType::external;
    DisplayPreferencesStore::shared().save(paired);
    secrets.store(samsungTokenAccount(paired.cfuuid), QStringLiteral("5150"));
    change(DisplayType::samsungSmart);
    // The factory built one controller and gave it the address and the stored token "5150" before
    // connecting. This log shows that order.
    EXPECT_EQ(calls.log, (QStringList{QStringLiteral("samsung info '127.0.0.1' '5150'"), QStringLiteral("samsung connect")}));
    const auto first = tv->samsungController();
    ASSERT_TRUE(first);
    EXPECT_EQ(record(tv).preferredControlMode, DisplayType::samsungSmart);

    // Again: the first controller is let go of, disconnected first.
    calls.log.clear();
    // Choosing the same mode again rebuilds. The old controller is disconnected before the new one
    // is given its info, so no two controllers are connected at once.
    change(DisplayType::samsungSmart);
    EXPECT_EQ(calls.log, (QStringList{QStringLiteral("samsung disconnect"), QStringLiteral("samsung info '127.0.0.1' '5150'"),
                                      QStringLiteral("samsung connect")}));
    EXPECT_NE(tv->samsungController(), first);

    // LG: the address trimmed, an empty key passed as empty.
    calls.log.clear();
    change(DisplayType::lgSmart);
    EXPECT_EQ(calls.log, (QStringList{QStringLiteral("lg info '127.0.0.1' ''"), QStringLiteral("lg connect")}));
    EXPECT_EQ(record(tv).preferredControlMode, DisplayType::lgSmart);

    // Another mode keeps the controllers.
    calls.log.clear();
    const auto lgController = tv->lgController();
    // A move to external builds nothing and disconnects nothing: both controllers stay, and the
    // log stays empty.
    change(DisplayType::external);
    EXPECT_EQ(record(tv).preferredControlMode, DisplayType::external);
    EXPECT_EQ(tv->lgController(), lgController);
    EXPECT_TRUE(tv->samsungController());
    EXPECT_TRUE(calls.log.isEmpty());
    // The stored pairing is not cleared by the mode change, so going back to a smart mode can
    // reconnect.
    EXPECT_EQ(record(tv).samsungSmartConnectionInfo, paired.samsungSmartConnectionInfo) << "the pairing stays as it was";
}
