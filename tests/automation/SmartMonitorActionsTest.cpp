/*
 * Tests the smart-monitor actions registered in an ActionRuntime: the full list of command
 * entities, the commands offered for a chosen display, and sending a command. The fixture builds
 * three external displays, attaches recording Samsung and LG controllers to two of them, registers
 * the display and smart-monitor actions, and records emitted service signals into `sent`. Commands
 * are named by identifiers of the form kind|command. Each test checks the entity lists, the keys
 * the recording controllers received, the error text and the signal emitted.
 */
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/ActionRuntime.h"
#include "automation/DisplayActions.h"
#include "automation/DisplayEntity.h"
#include "automation/SmartMonitorActions.h"
#include "core/TelemetryStore.h"

#include <vector>

using namespace testing_support;
using namespace automation_testing;

namespace {

class SmartMonitorActionsTest : public RecordingCoreTest {
protected:
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        // Clears store hooks left by earlier tests so each test starts from the defaults; TearDown
        // clears them again.
        DisplayStore::hooks() = {};
        recordServiceSignals(sent);
        const auto make = [](uint32_t id, const char* name) {
            return std::make_shared<Display>(id, QString::fromLatin1(name), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        };
        // The DELL display gets no controller, so it stands for a display that supports neither
        // command set.
        dell = make(2, "DELL U2720Q");
        samsungTV = make(3, "Samsung TV");
        lgTV = make(4, "LG TV");
        // The recording controllers are shared with the fixture, so tests read their `keys` and
        // set their `reason` directly.
        samsungTV->setSamsungController(samsung);
        lgTV->setLgController(lg);
        store.setConnectedDisplays({dell, samsungTV, lgTV});
        registerDisplayActions(runtime);
        registerSmartMonitorActions(runtime);
    }
    void TearDown() override
    {
        TelemetryStore::shared().setSink(nullptr);
        DisplayStore::hooks() = {};
        RecordingCoreTest::TearDown();
    }
    // The display's entity id, the value the runtime expects for the "display" parameter.
    static QString idOf(const DisplayPtr& display) { return DisplayEntity::make(*display).id; }
    std::vector<ActionEntity> commandsFor(const DisplayPtr& display)
    {
        // With a null display, no "display" key is inserted, which checks the options offered
        // before anything is chosen.
        QVariantMap chosen;
        if (display)
            chosen.insert(QStringLiteral("display"), idOf(display));
        return runtime.options(QStringLiteral("SendSmartMonitorCommand"), QStringLiteral("command"), chosen);
    }

    ActionRuntime runtime;
    std::shared_ptr<RecordingSamsung> samsung = std::make_shared<RecordingSamsung>();
    std::shared_ptr<RecordingLG> lg = std::make_shared<RecordingLG>();
    DisplayPtr dell, samsungTV, lgTV;
    QStringList sent;
};

} // namespace

TEST_F(SmartMonitorActionsTest, TheCommandListsAndTheirIdentifiers)
{
    const QString type = QString::fromLatin1(SmartMonitorCommandEntity::typeName);
    const std::vector<ActionEntity> all = runtime.suggestedEntities(type);
    // 45 is 24 Samsung commands followed by 21 LG ones, so Samsung fills indices 0 to 23 and LG
    // starts at 24.
    ASSERT_EQ(all.size(), 45u);
    EXPECT_EQ(all.front().id, QStringLiteral("samsung|volumeup"));
    EXPECT_EQ(all[23].id, QStringLiteral("samsung|channeldown"));
    EXPECT_EQ(all[24].id, QStringLiteral("lg|volumeup"));
    EXPECT_EQ(all.back().id, QStringLiteral("lg|refreshsources"));
    // Every word offered is one the service takes for its kind.
    for (const ActionEntity& e : all) {
        const auto& c = SmartMonitorCommandEntity::from(e);
        EXPECT_EQ(c.id, c.kind + QLatin1Char('|') + c.command);
        if (c.kind == QLatin1String("lg"))
            EXPECT_TRUE(LumivoService::lgKey(c.command)) << c.id.toStdString();
        else
            EXPECT_TRUE(LumivoService::samsungKey(c.command)) << c.id.toStdString();
    }

    // "lg|hdmi2" is not in the list, so only the Samsung entry comes back, and its title is "HDMI
    // 1".
    const std::vector<ActionEntity> hdmi = runtime.entities(type, {QStringLiteral("samsung|hdmi2"), QStringLiteral("lg|hdmi2")});
    EXPECT_EQ(titles(hdmi), QStringList{QStringLiteral("HDMI 1")}) << "LG has no hdmi2";
    // The duplicate and the reversed order in the request are dropped in favour of the list's own
    // order.
    EXPECT_EQ(ids(runtime.entities(type, {QStringLiteral("lg|volumeup"), QStringLiteral("samsung|volumeup"), QStringLiteral("lg|volumeup")})),
              (QStringList{QStringLiteral("samsung|volumeup"), QStringLiteral("lg|volumeup")}))
        << "in the list's order, each once";
}

TEST_F(SmartMonitorActionsTest, TheCommandsOfferedFollowTheChosenDisplay)
{
    EXPECT_TRUE(commandsFor(nullptr).empty());
    // A display without a controller is offered no commands.
    EXPECT_TRUE(commandsFor(dell).empty());

    const QStringList forLG = titles(commandsFor(lgTV));
    ASSERT_EQ(forLG.size(), 21);
    EXPECT_EQ(forLG.first(), QStringLiteral("Volume Up"));
    EXPECT_EQ(forLG.last(), QStringLiteral("Refresh Sources"));

    const QStringList forSamsung = titles(commandsFor(samsungTV));
    ASSERT_EQ(forSamsung.size(), 24);
    EXPECT_EQ(forSamsung.last(), QStringLiteral("Channel Down"));

    // A second controller is attached only for this check and removed right after, so the display
    // options below are unaffected.
    samsungTV->setLgController(std::make_shared<RecordingLG>());
    EXPECT_EQ(commandsFor(samsungTV).size(), 21u) << "a display with both sets offers the LG list";
    samsungTV->setLgController(nullptr);

    // Only displays with a controller are offered, so DELL is left out.
    EXPECT_EQ(ids(runtime.options(QStringLiteral("SendSmartMonitorCommand"), QStringLiteral("display"), {})),
              (QStringList{idOf(samsungTV), idOf(lgTV)}));
}

TEST_F(SmartMonitorActionsTest, SendingACommand)
{
    using SK = SamsungRemoteKey;
    using LK = LGRemoteKey;
    // An empty `error` means success. Otherwise it is the expected prefix of the message.
    struct Case {
        DisplayPtr display;
        const char* command;
        QString error;
        QList<SK> samsungKeys;
        QList<LK> lgKeys;
    };
    const std::vector<Case> cases{
        {samsungTV, "samsung|hdmi2", {}, {SK::KEY_HDMI1}, {}},
        {samsungTV, "samsung|brightnessup", {}, {SK::KEY_BRIGHTNESSUP}, {}},
        {lgTV, "lg|back", {}, {}, {LK::back}},
        {lgTV, "lg|fastforward", {}, {}, {LK::fastForward}},
        // A saved shortcut whose display became an LG set: the Samsung way is taken and refused.
        {lgTV, "samsung|power", QStringLiteral("Samsung Smart control not available for: LG TV"), {}, {}},
        {dell, "lg|power", QStringLiteral("Invalid value: LG Smart control is not available for DELL U2720Q."), {}, {}},
        // Identifiers kept from elsewhere: the kind decides, and the service judges the word.
        {lgTV, "sony|power", QStringLiteral("Unknown smart monitor command."), {}, {}},
        {lgTV, "lg|hdmi2", QStringLiteral("Invalid value: Unknown LG command: hdmi2. Valid commands: "), {}, {}},
    };
    for (const Case& c : cases) {
        samsung->keys.clear();
        lg->keys.clear();
        sent.clear();
        const ActionOutcome outcome = run(runtime, QStringLiteral("SendSmartMonitorCommand"),
                                          {{QStringLiteral("display"), idOf(c.display)}, {QStringLiteral("command"), QString::fromLatin1(c.command)}});
        // Failures come back through `error`; the run is never marked refused.
        EXPECT_FALSE(outcome.refused) << c.command;
        // Compared by prefix because the LG message goes on to list every valid command. The error
        // must be present exactly when one is expected.
        EXPECT_TRUE(outcome.error.value_or(QString()).startsWith(c.error) && outcome.error.has_value() == !c.error.isEmpty())
            << c.command << ": " << outcome.error.value_or(QString()).toStdString();
        // As vectors: Qt's own comparison of two empty lists of enums hands memcmp a null pointer.
        EXPECT_EQ(std::vector(samsung->keys.begin(), samsung->keys.end()), std::vector(c.samsungKeys.begin(), c.samsungKeys.end()))
            << c.command;
        EXPECT_EQ(std::vector(lg->keys.begin(), lg->keys.end()), std::vector(c.lgKeys.begin(), c.lgKeys.end())) << c.command;
        // On success a single signal names the kind; for example "samsung|hdmi2" yields
        // "app_intent send_samsung_command". A failed send emits nothing.
        const QString signal = c.error.isEmpty() ? QStringLiteral("app_intent send_%1_command").arg(QString::fromLatin1(c.command).section(QLatin1Char('|'), 0, 0))
                                                 : QString();
        EXPECT_EQ(sent, signal.isEmpty() ? QStringList() : QStringList{signal}) << c.command;
    }

    // A reason makes the Samsung controller report itself not connected. The action wraps that
    // reason into its error and sends no key.
    samsung->reason = QStringLiteral("it is still connecting");
    EXPECT_EQ(run(runtime, QStringLiteral("SendSmartMonitorCommand"),
                  {{QStringLiteral("display"), idOf(samsungTV)}, {QStringLiteral("command"), QStringLiteral("samsung|mute")}})
                  .error,
              QStringLiteral("The Samsung set of Samsung TV is not connected: it is still connecting."));
    EXPECT_TRUE(samsung->keys.isEmpty());

    const ActionDeclaration* send = runtime.action(QStringLiteral("SendSmartMonitorCommand"));
    ASSERT_TRUE(send);
    // The summary is built from the chosen display's name and the command's title.
    const ActionParameters chosen = runtime.parameters(
        *send, {{QStringLiteral("display"), idOf(lgTV)}, {QStringLiteral("command"), QStringLiteral("lg|refreshsources")}});
    EXPECT_EQ(runtime.summary(*send, chosen), QStringLiteral("Send Refresh Sources to LG TV"));
}
