#include "FsyncRecorder.h"
#include "TestSupport.h"

#include "automation/CLIRequestHandler.h"
#include "automation/LumivoService.h"
#include "core/DDC.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/DisplayFacts.h"
#include "platform/Notifications.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
using platform::sim::SimMachine;

// The input names a refusal lists.
#define INPUT_NAMES "displayport1, displayport2, hdmi1, hdmi2, hdmi3, hdmi4, usbc1, usbc2, usbc3, lgdisplayport1, lgdisplayport2, lgdisplayport3, lgdisplayport4, lghdmi1, lghdmi2, lghdmi3, lghdmi4, lgusbc1, lgusbc2, lgusbc3, lgusbc4"

namespace {

// Gives each test the simulated four-display machine, fully discovered, with the fixture's store
// as the shared one that the handler answers from.
class CLIHandlerTest : public CleanDefaultsTest {
protected:
    void SetUp() override
    {
        CleanDefaultsTest::SetUp();
        // The machine must be in place before the store is refreshed, or discovery would find the
        // previous test's displays.
        useMachine(fourDisplayMachine("x86_64"));
        // Installed before the refresh so the handler and the test both see the same store once
        // discovery ends.
        DisplayStore::setSharedForTesting(&store);
        // Waiting here matters: the last test shows that display requests sent during discovery
        // are held until it ends, which would stall every request below.
        refreshAndWait(store);
    }
    void TearDown() override
    {
        // Reply files and planted files are removed while the shared store is still installed;
        // missing paths are simply skipped by QFile::remove.
        for (const QString& path : written)
            QFile::remove(path);
        // The store is a member that is destroyed after TearDown, so the handler must not keep
        // pointing at it.
        DisplayStore::setSharedForTesting(nullptr);
        CleanDefaultsTest::TearDown();
    }

    // One request sent, whose reply may come later.
    struct Sent {
        // The reply file this request's answer is written to; it is also in `written`, so it is
        // removed at tear-down.
        QString path;
        // Shared so that the observer lambda and every copy of Sent look at the same flag; it
        // turns true only for a notification that carries no object.
        std::shared_ptr<bool> notified = std::make_shared<bool>(false);
        // The observer is registered against this object; held by pointer so copies of Sent share
        // one context.
        std::shared_ptr<QObject> context = std::make_shared<QObject>();
    };
    Sent send(const QString& action, const QString& query = QString())
    {
        // Upper-case and without braces, the same form the handler uses when it makes an id itself
        // (see RequestsWithoutIdentifierAreAnsweredUnderAFreshOne).
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        Sent sent;
        // The observer is set before the request is handled, because the reply and its notice may
        // come during handle() itself and would otherwise be missed.
        platform::DistributedNotificationCenter::shared().observe(CLIRequestHandler::notificationName(id), sent.context.get(),
                                                                  [notified = sent.notified](const std::optional<QString>& object) {
                                                                      *notified = !object.has_value();
                                                                  });
        sent.path = CLIRequestHandler::replyPath(id);
        // Recorded before handling, so the file is removed even when an assertion ends the test
        // early.
        written.append(sent.path);
        CLIRequestHandler::shared().handle(
            QUrl(QStringLiteral("lumivo://cli/") + action + QStringLiteral("?request_id=") + id + (query.isEmpty() ? QString() : QStringLiteral("&") + query)));
        return sent;
    }
    // The reply file's bytes, once its notification arrived.
    QByteArray replyBytes(const Sent& sent)
    {
        QElapsedTimer timer;
        timer.start();
        // Polls for up to five seconds in 20 ms slices of event processing; the notification is
        // delivered through the main loop.
        while (!*sent.notified && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // On timeout the file is still read, so the failure message comes together with whatever
        // the handler did write.
        EXPECT_TRUE(*sent.notified) << sent.path.toStdString();
        QFile file(sent.path);
        // A missing reply gives empty bytes; replyTo then parses them into an empty object, whose
        // "success" reads as false.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    QJsonObject replyTo(const Sent& sent) { return QJsonDocument::fromJson(replyBytes(sent)).object(); }
    // Sends one request and gives the reply, after its notification arrived.
    QJsonObject request(const QString& action, const QString& query = QString()) { return replyTo(send(action, query)); }
    // The same, giving the reply file's bytes.
    QByteArray requestBytes(const QString& action, const QString& query = QString()) { return replyBytes(send(action, query)); }

    static QStringList replyFilesInTmp()
    {
        // Only entries whose names start "lumivo-cli-" are matched; the extra filters widen the
        // listing beyond plain visible files.
        return QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("lumivo-cli-*")}, QDir::Files | QDir::System | QDir::Hidden);
    }

    DisplayStore store;
    QStringList written;
};

QString errorOf(const QJsonObject& reply)
{
    // An absent "error" key reads as an empty string, which the tests compare against when a
    // request succeeds.
    return reply.value(QStringLiteral("error")).toString();
}

} // namespace

TEST_F(CLIHandlerTest, ActionsAndTheirReplies)
{
    // One request and what its reply must say; when `error` is null, only success and whether an
    // "error" key is present are checked.
    struct Case {
        const char* action;
        const char* query;
        bool success;
        const char* error; // exact, when given
    };
    // Points worth knowing: slashes around the action are ignored but its case is not, and a value
    // that does not read as an integer (abc, an overflowing number, or 35 followed by a newline)
    // is dropped, leaving nothing to set. Rotation 4294967386 is 2^32 + 90 and is refused rather
    // than wrapped to 90. A delay that is not a number ("soon") is ignored, so the preset lookup
    // runs and fails; nan, infinities, 1e400 and out-of-range values are refused first.
    const std::vector<Case> cases{
        {"list", "", true, nullptr},
        {"//list/", "", true, nullptr},
        {"List", "", false, "Unknown action: List"},
        {"get", "display=dell%20u2720q", true, nullptr},
        {"get", "", false, "Display not found: No display specified"},
        {"get", "display=Nope", false, "Display not found: name 'Nope'"},
        {"get", "display_index=9", false, "Display not found: Index 9 out of range (0-3)"},
        {"set", "display=DELL%20U2720Q&brightness=abc", false, "No properties specified to set."},
        {"set", "display=DELL%20U2720Q&brightness=101", false, "Invalid value: brightness must be between 0 and 100, got 101"},
        {"set", "display=DELL%20U2720Q&brightness=99999999999999999999", false, "No properties specified to set."},
        {"set", "display=DELL%20U2720Q&brightness=35%0A", false, "No properties specified to set."},
        {"set", "display=DELL%20U2720Q&input=17%0A", false,
         "Unknown input source: 17\\u000A. Use a name like 'hdmi1' or a DDC code like '17'. Names: " INPUT_NAMES "."},
        {"get", "display_index=1%0A", false, "Display not found: No display specified"},
        {"set", "display=DELL%20U2720Q&rotation=45", false, "Invalid value: Rotation must be 0, 90, 180, or 270 degrees"},
        {"set", "display=DELL%20U2720Q&rotation=4294967386", false, "Invalid value: Rotation must be 0, 90, 180, or 270 degrees"},
        {"set", "display=DELL%20U2720Q&brightness=50&input=foo", false,
         "Unknown input source: foo. Use a name like 'hdmi1' or a DDC code like '17'. Names: " INPUT_NAMES "."},
        {"set", "display=DELL%20U2720Q&control_mode=vga", false,
         "Unknown control mode: vga. Valid: ddc, internal, software, nativelySupported, samsungSmart, lgSmart"},
        {"preset-activate", "", false, "Missing preset name."},
        {"preset-activate", "name=Work&delay=nan", false, "Invalid value: delay must be between 0 and 86400 seconds, got nan"},
        {"preset-activate", "name=Work&delay=-Infinity", false,
         "Invalid value: delay must be between 0 and 86400 seconds, got -Infinity"},
        {"preset-activate", "name=Work&delay=INF", false, "Invalid value: delay must be between 0 and 86400 seconds, got INF"},
        {"preset-activate", "name=Work&delay=86400.5", false, "Invalid value: delay must be between 0 and 86400 seconds, got 86400.5"},
        {"preset-activate", "name=Work&delay=soon", false, "Preset not found: Work"},
        {"preset-activate", "name=Work&delay=5", false, "Preset not found: Work"},
        {"schedule-enable", "id=", false, "Invalid value: the schedule id is empty"},
        {"preset-activate", "name=Work&delay=1e400", false, "Invalid value: delay must be between 0 and 86400 seconds, got 1e400"},
        {"preset-activate", "name=Work&delay=-1", false, "Invalid value: delay must be between 0 and 86400 seconds, got -1"},
        {"schedule-enable", "", false, "Missing schedule ID."},
        {"samsung", "display_uuid=X&command=power", false, "Missing display name."},
        {"samsung", "display=TV", false, "Missing Samsung command."},
        {"lg", "display=TV", false, "Missing LG command."},
        {"version", "", true, nullptr},
    };
    // Each case is sent through the full path of URL, handler, reply file and notification.
    for (const Case& c : cases) {
        const QJsonObject reply = request(QString::fromLatin1(c.action), QString::fromLatin1(c.query));
        const std::string what = std::string(c.action) + "?" + c.query;
        EXPECT_EQ(reply.value(QStringLiteral("success")).toBool(), c.success) << what << " " << errorOf(reply).toStdString();
        // The "error" key appears exactly when the request failed; a successful reply carries no
        // "error" key at all.
        EXPECT_EQ(reply.contains(QStringLiteral("error")), !c.success) << what;
        if (c.error) {
            EXPECT_EQ(errorOf(reply), QString::fromUtf8(c.error)) << what;
        }
    }
}

// A refusal quotes only a short head of a long input, with its length: the reply stays a line. "%L" in a
// query stands for the input, "%Q" in an error for its quote.
TEST_F(CLIHandlerTest, RefusalsQuoteAShortElidedPartOfTheirInput)
{
    // 5000 characters, far beyond the 200 the refusal keeps.
    const QString input(5000, QLatin1Char('Q'));
    // What a refusal shows for the input: its first 200 characters, an ellipsis, and the full
    // length in characters.
    const QString quote = QString(200, QLatin1Char('Q')) + QStringLiteral(u"\u2026 (5000 characters)");
    struct Case {
        const char* action;
        const char* query;
        const char* error;
    };
    const std::vector<Case> cases{
        {"%L", "", "Unknown action: %Q"},
        {"get", "display=%L", "Display not found: name '%Q'"},
        {"get", "display_uuid=%L", "Display not found: UUID '%Q'"},
        {"get", "display=DELL%20U2720Q&property=%L", "Unknown property: %Q. Valid: brightness, contrast, volume"},
        {"set", "display=DELL%20U2720Q&input=%L", "Unknown input source: %Q. Use a name like 'hdmi1' or a DDC code like '17'. Names: " INPUT_NAMES "."},
        {"set", "display=DELL%20U2720Q&control_mode=%L", "Unknown control mode: %Q. Valid: ddc, internal, software, nativelySupported, samsungSmart, lgSmart"},
        {"preset-activate", "name=%L", "Preset not found: %Q"},
        {"preset-activate", "name=Work&delay=9%L", "Invalid value: delay must be between 0 and 86400 seconds, got 9%Q"},
        {"schedule-enable", "id=%L", "Schedule not found: %Q"},
    };
    for (const Case& c : cases) {
        QString action = QString::fromLatin1(c.action);
        QString query = QString::fromLatin1(c.query);
        QString error = QString::fromUtf8(c.error);
        QString given = input;
        // The delay case must read as a number, so the literal "9" in the query and 4999 nines
        // make 5000 digits. The expected text "got 9%Q" then becomes 200 nines, the ellipsis and
        // "(5000 characters)".
        if (query.contains(QLatin1String("9%L"))) {
            // Digits only, so that it reads as a number: 5000 of them.
            given = QString(4999, QLatin1Char('9'));
            error.replace(QLatin1String("9%Q"), QString(200, QLatin1Char('9')) + QStringLiteral(u"\u2026 (5000 characters)"));
        }
        // The first case puts the long input in the action itself, so the action name is replaced
        // as well as the query.
        action.replace(QLatin1String("%L"), given);
        query.replace(QLatin1String("%L"), given);
        // A no-op for the delay case, whose "9%Q" was already replaced above.
        error.replace(QLatin1String("%Q"), quote);
        const QJsonObject reply = request(action, query);
        EXPECT_EQ(errorOf(reply).toStdString(), error.toStdString()) << c.action << "?" << c.query;
    }
}

TEST_F(CLIHandlerTest, SetChangesTheMonitorAndAnswersWithItsState)
{
    // brightness=abc is dropped as unreadable, while contrast=40 is still valid, so the request
    // succeeds on contrast alone.
    const QJsonObject reply = request(QStringLiteral("set"), QStringLiteral("display=DELL%20U2720Q&brightness=abc&contrast=40"));
    ASSERT_TRUE(reply.value(QStringLiteral("success")).toBool()) << errorOf(reply).toStdString();
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.value(QStringLiteral("contrast")).toInt(), 40);
    EXPECT_EQ(data.value(QStringLiteral("name")).toString(), QStringLiteral("DELL U2720Q"));
    // The simulated monitor shows the write really arrived, not just the value reported in the
    // reply.
    EXPECT_EQ(SimMachine::current().monitor(2)->vcp(0x12)->current, 40);
    EXPECT_EQ(SimMachine::current().monitor(2)->vcp(0x10)->current, 50) << "the unreadable brightness is skipped";

    // An input may be named by its display name with spaces; the reply reports the name of the
    // source the monitor then holds.
    const QJsonObject input = request(QStringLiteral("set"), QStringLiteral("display=LG%20HDR%204K&input=LG%20HDMI%201"));
    EXPECT_TRUE(input.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(SimMachine::current().monitor(3)->vcp(0xF4)->current, 0x90);
    EXPECT_EQ(input.value(QStringLiteral("data")).toObject().value(QStringLiteral("inputSource")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("LG Monitor Specific: HDMI 1"));
    // The switch takes the monitor off the screens a moment later; it comes back for the rest.
    QElapsedTimer gone;
    gone.start();
    // Waits up to five seconds for the simulated switch to take display 3 offline.
    while (platform::displays::isOnline(3) && gone.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(platform::displays::isOnline(3));
    // Plugged back in so that the __all__ request below still reaches the LG.
    SimMachine::current().plug(3);

    // A monitor that does not take the change answers an error, and keeps its value.
    const QJsonObject silent = request(QStringLiteral("set"), QStringLiteral("display=AOC%2024B2XH&brightness=30"));
    EXPECT_FALSE(silent.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(errorOf(silent), QStringLiteral("Control not supported: brightness of AOC 24B2XH: the monitor did not accept the change"));
    EXPECT_EQ(request(QStringLiteral("get"), QStringLiteral("display=AOC%2024B2XH&property=brightness")).value(QStringLiteral("data")).toObject(),
              (QJsonObject{{QStringLiteral("brightness"), 50}}));

    // What the built-in panel's mode cannot change is refused, with why; the value stays.
    const QString noContrast = QStringLiteral("contrast of Built-in Display: the display cannot change its contrast in its control mode, "
                                              "Apple Display Protocol");
    // display_index=0 selects the built-in panel; the refusal still carries the panel's data, with
    // its contrast at 0.
    const QJsonObject panel = request(QStringLiteral("set"), QStringLiteral("display_index=0&contrast=30"));
    EXPECT_FALSE(panel.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(errorOf(panel), QStringLiteral("Control not supported: ") + noContrast);
    EXPECT_EQ(panel.value(QStringLiteral("data")).toObject().value(QStringLiteral("contrast")).toInt(), 0);
    EXPECT_EQ(request(QStringLiteral("get"), QStringLiteral("display_index=0&property=contrast")).value(QStringLiteral("data")).toObject(),
              (QJsonObject{{QStringLiteral("contrast"), 0}}));

    // Every display gets its change; the answer names each display that did not take it, and why.
    const QJsonObject all = request(QStringLiteral("set"), QStringLiteral("display=__all__&volume=0"));
    EXPECT_FALSE(all.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(errorOf(all), QStringLiteral("Control not supported: volume of Built-in Display: the display cannot change its volume in its "
                                           "control mode, Apple Display Protocol; volume of AOC 24B2XH: the monitor did not accept the change"));
    EXPECT_EQ(SimMachine::current().monitor(2)->vcp(0x62)->current, 0);
    EXPECT_EQ(SimMachine::current().monitor(3)->vcp(0x62)->current, 0);
}

// Monitor writes go through a queue of their own port on both architectures: the request is answered
// once the monitor has taken the write, or with what kept it from doing so.
class CLIMonitorWritesTest : public CLIHandlerTest, public ::testing::WithParamInterface<const char*> {};

// Each TEST_P below runs once per architecture; GetParam() gives the name that goes into the
// machine's JSON.
INSTANTIATE_TEST_SUITE_P(Architectures, CLIMonitorWritesTest, ::testing::Values("arm64", "x86_64"));

TEST_P(CLIMonitorWritesTest, AreAnsweredOnceTheMonitorHasTakenThem)
{
    platform::VirtualClock time;
    // Installs the virtual clock; the Restore object uninstalls it on any exit, including an
    // ASSERT returning early.
    platform::Clock::setShared(&time);
    struct Restore {
        ~Restore() { platform::Clock::setShared(nullptr); }
    } restore;
    SettingsKeys::DDCReadTryCountBecauseAMD().write(1); // no reads at discovery
    // DELL answers only after 777 ms, LG's DDC is unplugged, BenQ has a plain DDC port, and
    // display 1 is the built-in panel with no DDC entry.
    useMachine(QByteArray(R"({"architecture": ")") + GetParam() + R"(", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD"},
        {"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
         "ddc": {"faults": {"latencyMs": 777}}},
        {"id": 3, "vendor": 7789, "model": 30470, "productName": "LG HDR 4K", "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A",
         "ddc": {"faults": {"unplugged": true}}},
        {"id": 4, "vendor": 2513, "model": 32592, "productName": "BenQ GW2780", "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46",
         "ddc": {}}]})");
    refreshAndWait(store);
    // The built-in panel driven as a monitor: no DDC port reaches it.
    for (const DisplayPtr& d : store.connectedDisplays())
        if (d->id() == 1)
            editPreference(*d, [](DisplayPreference& p) { p.preferredControlMode = DisplayType::external; });

    struct Case {
        const char* outcome;
        const char* display; // the request's selector
        uint32_t id;
        const char* error; // how the error ends; none: taken
    };
    // One case per ending: the write is taken, refused before it is sent, or sent and not
    // accepted. Only the end of the error is checked.
    const Case cases[] = {
        {"taken", "display=BenQ%20GW2780", 4, nullptr},
        {"refused", "display_index=0", 1, ": no DDC connection to the monitor was found"},
        {"failed", "display=LG%20HDR%204K", 3, "Control not supported: brightness of LG HDR 4K: the monitor did not accept the change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // The level is read before and after each set, to show that a write the display did not
        // take leaves the value unchanged.
        const int before = request(QStringLiteral("get"), QStringLiteral("%1&property=brightness").arg(QLatin1String(c.display)))
                               .value(QStringLiteral("data")).toObject().value(QStringLiteral("brightness")).toInt();
        const QJsonObject reply = request(QStringLiteral("set"), QStringLiteral("%1&brightness=70").arg(QLatin1String(c.display)));
        EXPECT_EQ(reply.value(QStringLiteral("success")).toBool(), c.error == nullptr);
        if (c.error) {
            EXPECT_TRUE(errorOf(reply).endsWith(QLatin1String(c.error))) << errorOf(reply).toStdString();
        } else {
            EXPECT_EQ(errorOf(reply), QString());
        }
        const int after = request(QStringLiteral("get"), QStringLiteral("%1&property=brightness").arg(QLatin1String(c.display)))
                              .value(QStringLiteral("data")).toObject().value(QStringLiteral("brightness")).toInt();
        EXPECT_EQ(after, c.error ? before : 70) << "a write the display did not take leaves the value as it was";
        if (!c.error) {
            EXPECT_EQ(SimMachine::current().monitor(c.id)->vcp(0x10)->current, 70);
        }
    }

    // Superseded: while a monitor is silent its request waits, and other requests are answered meanwhile;
    // a newer value replaces one not yet sent, and every request is answered with the newest.
    GatedClock gate(time, std::chrono::milliseconds(777));
    const Sent first = send(QStringLiteral("set"), QStringLiteral("display=DELL%20U2720Q&brightness=40"));
    ASSERT_TRUE(gate.waitForHeldTransfer());
    // Answered while the DELL write is held, so a silent monitor does not block other requests.
    EXPECT_TRUE(request(QStringLiteral("version")).value(QStringLiteral("success")).toBool());
    const Sent replaced = send(QStringLiteral("set"), QStringLiteral("display=DELL%20U2720Q&brightness=45"));
    const Sent newest = send(QStringLiteral("set"), QStringLiteral("display=DELL%20U2720Q&brightness=55"));
    // The held request has neither its notice nor its file yet; it is answered only once the
    // monitor takes the write.
    EXPECT_FALSE(*first.notified);
    EXPECT_FALSE(QFile::exists(first.path));

    gate.open();
    // All three replies report 55: the first request's write went out as 40, but every pending
    // request is answered with the newest value.
    for (const Sent* sent : {&first, &replaced, &newest}) {
        const QJsonObject reply = replyTo(*sent);
        EXPECT_TRUE(reply.value(QStringLiteral("success")).toBool()) << errorOf(reply).toStdString();
        EXPECT_EQ(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("brightness")).toInt(), 55);
    }
    // Drains the queued writes so that the monitor's transaction log is complete before it is
    // read.
    store.drainWrites();
    QStringList writes;
    for (const auto& t : SimMachine::current().monitor(2)->transactions())
        writes.append(t.hexBytes());
    // An Apple-silicon attempt sends its message twice; the Intel transport once.
    const int repeats = QByteArray(GetParam()) == "arm64" ? 2 : 1;
    QStringList expected;
    // Only 40, which was already in flight, and 55 are sent, each repeated per attempt; 45 was
    // replaced before it went out.
    for (const uint16_t value : {40, 55})
        for (int i = 0; i < repeats; ++i)
            expected.append(hex(DDC::setVCPFeature(0x10, value, false)));
    EXPECT_EQ(writes, expected) << "the replaced value is never sent";
}

// A preset and sync are answered as `set` is: with the monitors silent no reply is written; once they
// answer, the reply comes with the monitors holding what the request caused.
TEST_P(CLIMonitorWritesTest, PresetsAndSyncAreAnsweredOnceTheMonitorsHoldTheirLevels)
{
    platform::VirtualClock time;
    platform::Clock::setShared(&time);
    // A preset store local to this test; the Restore destructor uninstalls it before the clock, on
    // every exit path.
    PresetStore presets;
    PresetStore::setSharedForTesting(&presets);
    struct Restore {
        ~Restore()
        {
            PresetStore::setSharedForTesting(nullptr);
            platform::Clock::setShared(nullptr);
        }
    } restore;
    SettingsKeys::DDCReadTryCountBecauseAMD().write(1); // no reads at discovery
    useMachine(QByteArray(R"({"architecture": ")") + GetParam() + R"(", "displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
        {"id": 3, "vendor": 7789, "model": 30470, "productName": "LG HDR 4K", "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "ddc": {}}]})");
    refreshAndWait(store);
    // The preset sets DELL to 20 and LG to 60, which differ from every starting level in the
    // cases, so the change can be seen.
    Preset full;
    full.name = QStringLiteral("Full Levels");
    full.createdOn = 650000000;
    full.data = {{2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 20, std::nullopt, std::nullopt, 0},
                 {3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 60, std::nullopt, std::nullopt, 0}};
    full.uuidMap = std::map<uint32_t, QString>{};
    ASSERT_EQ(presets.addPreset(full), PresetStoreResult::done);

    using Levels = std::pair<int, int>; // DELL, LG
    struct Case {
        const char* action;
        const char* query;
        Levels before;
        Levels after;
    };
    // Preset: both start at 66 and end at the preset's levels. Sync enabled on DELL: starting at
    // 44 and 77, LG follows DELL to 44.
    const Case cases[] = {
        {"preset-activate", "name=Full%20Levels", {66, 66}, {20, 60}},
        {"sync-enable", "display=DELL%20U2720Q", {44, 77}, {44, 44}},
    };
    // Reads the brightness each simulated monitor holds, in the order DELL, LG.
    const auto held = [] { return Levels{SimMachine::current().monitor(2)->vcp(0x10)->current, SimMachine::current().monitor(3)->vcp(0x10)->current}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Sync is turned off first, so the starting levels set next are not copied between
        // displays.
        EXPECT_TRUE(request(QStringLiteral("sync-disable")).value(QStringLiteral("success")).toBool());
        // The starting levels are set while the monitors still answer at once.
        for (const auto& [name, level] : {std::pair{"DELL%20U2720Q", c.before.first}, std::pair{"LG%20HDR%204K", c.before.second}})
            EXPECT_TRUE(request(QStringLiteral("set"), QStringLiteral("display=%1&brightness=%2").arg(QLatin1String(name)).arg(level))
                            .value(QStringLiteral("success")).toBool());
        ASSERT_EQ(held(), c.before);

        // Both monitors go silent for 777 ms, matching the gate, so the request's writes are held.
        platform::sim::SimFaults silent;
        silent.latencyMs = 777;
        for (const uint32_t id : {2u, 3u})
            SimMachine::current().monitor(id)->setFaults(silent);
        // Kept in an optional so it can be destroyed inside each iteration, after the writes are
        // drained, as the note further down requires.
        std::optional<GatedClock> gate(std::in_place, time, std::chrono::milliseconds(777));
        const Sent sent = send(QString::fromLatin1(c.action), QString::fromLatin1(c.query));
        EXPECT_TRUE(gate->waitForHeldTransfer());
        // No reply file yet, even though the request itself has been handled; the reply waits for
        // the writes.
        EXPECT_FALSE(QFile::exists(sent.path)) << "answered with the monitors still silent";
        gate->open();
        const QJsonObject reply = replyTo(sent);
        EXPECT_TRUE(reply.value(QStringLiteral("success")).toBool()) << errorOf(reply).toStdString();
        // The reply arrived only after both monitors hold the levels the action caused.
        EXPECT_EQ(held(), c.after);
        // The gate goes once no transfer can come back to it.
        store.drainWrites();
        gate.reset();
        // Faults are cleared so the next case sets its starting levels without delay.
        for (const uint32_t id : {2u, 3u})
            SimMachine::current().monitor(id)->setFaults({});
    }
}

TEST_F(CLIHandlerTest, GetAnswersTheValuesAskedOrTheWholeDisplay)
{
    // The full display object, from which each expected result is cut.
    const QJsonObject dell = request(QStringLiteral("get"), QStringLiteral("display=DELL%20U2720Q")).value(QStringLiteral("data")).toObject();
    // Builds the compact JSON of the chosen keys as they appear in the full reply; QJsonObject
    // keeps its keys sorted, so key order follows sorting.
    const auto values = [&](const QStringList& keys) {
        QJsonObject picked;
        for (const QString& key : keys)
            picked.insert(key, dell.value(key));
        return QString::fromUtf8(QJsonDocument(picked).toJson(QJsonDocument::Compact));
    };
    const QString unknown = QStringLiteral("Unknown property: %1. Valid: brightness, contrast, volume");
    struct Case {
        const char* query;
        QString data;  // compact JSON, when it succeeds
        QString error; // when it fails
    };
    // An unreadable display_index is ignored in favour of display; property names match regardless
    // of case; duplicates collapse into one key; a single unknown name fails the whole request
    // with no data, and an empty list is reported as an unknown empty name.
    const std::vector<Case> cases{
        {"display_index=x&display=DELL%20U2720Q&property=Volume", values({QStringLiteral("volume")}), {}},
        {"display=DELL%20U2720Q&property=brightness,contrast", values({QStringLiteral("brightness"), QStringLiteral("contrast")}), {}},
        {"display=DELL%20U2720Q&property=volume,brightness,volume", values({QStringLiteral("brightness"), QStringLiteral("volume")}), {}},
        {"display=DELL%20U2720Q&property=gamma", {}, unknown.arg(QStringLiteral("gamma"))},
        {"display=DELL%20U2720Q&property=brightness,gamma", {}, unknown.arg(QStringLiteral("gamma"))},
        {"display=DELL%20U2720Q&property=", {}, unknown.arg(QString())},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = request(QStringLiteral("get"), QString::fromLatin1(c.query));
        EXPECT_EQ(reply.value(QStringLiteral("success")).toBool(), c.error.isEmpty()) << c.query;
        // A reply without "data" compares as the empty string, which is what each failing case
        // expects.
        const QString data = reply.contains(QStringLiteral("data"))
            ? QString::fromUtf8(QJsonDocument(reply.value(QStringLiteral("data")).toObject()).toJson(QJsonDocument::Compact))
            : QString();
        EXPECT_EQ(data.toStdString(), c.data.toStdString()) << c.query;
        EXPECT_EQ(errorOf(reply).toStdString(), c.error.toStdString()) << c.query;
    }

    // Among all displays, each answer names its display.
    const QJsonArray all = request(QStringLiteral("get"), QStringLiteral("display=__all__&property=contrast,brightness"))
                               .value(QStringLiteral("data"))
                               .toArray();
    ASSERT_EQ(all.size(), 4);
    for (const QJsonValue& answer : all)
        EXPECT_EQ(answer.toObject().keys(), (QStringList{QStringLiteral("brightness"), QStringLiteral("contrast"), QStringLiteral("displayName")}));
    // The array follows the store's display order, in which the DELL comes second.
    EXPECT_EQ(all[1].toObject().value(QStringLiteral("displayName")).toString(), QStringLiteral("DELL U2720Q"));

    // When both are given, display_uuid selects the display, so the LG answers, not the DELL.
    const QJsonObject byUUID = request(QStringLiteral("get"), QStringLiteral("display_uuid=C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A&display=DELL%20U2720Q"));
    EXPECT_EQ(byUUID.value(QStringLiteral("data")).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("LG HDR 4K"));
    const QJsonObject list = request(QStringLiteral("list"));
    EXPECT_EQ(list.value(QStringLiteral("data")).toArray().size(), 4);
}

TEST_F(CLIHandlerTest, ReplyIsPrettySortedJson)
{
    // A Payload holds success, an optional error and optional data; keys come out sorted with
    // two-space indents and " : ", slashes unescaped, and no final newline.
    CLIRequestHandler::Payload payload{true, std::nullopt, QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QJsonArray{QStringLiteral("x/y"), 2.5}}}};
    EXPECT_EQ(CLIRequestHandler::replyDocument(payload),
              QByteArray("{\n  \"data\" : {\n    \"a\" : [\n      \"x/y\",\n      2.5\n    ],\n    \"b\" : 1\n  },\n  \"success\" : true\n}"));
    CLIRequestHandler::Payload failed{false, QStringLiteral("Missing LG command."), std::nullopt};
    // With no data, the document holds only error and success.
    EXPECT_EQ(CLIRequestHandler::replyDocument(failed), QByteArray("{\n  \"error\" : \"Missing LG command.\",\n  \"success\" : false\n}"));
}

TEST_F(CLIHandlerTest, NamesOutsideTheBasicPlaneComeBackByteForByteAndSelectTheirDisplay)
{
    // Each name holds characters outside the basic plane (surrogate pairs in QString) or emoji
    // sequences.
    const QStringList names{QStringLiteral("Bureau 🙂"), QStringLiteral("𠀀显示器"), QStringLiteral("🖥️ Salon")};
    QByteArray machine = R"({"architecture": "x86_64", "displays": [)";
    // Ids 2 to 4, models 1 to 3 and serials 5 to 7 keep the three displays apart, so each gets its
    // own uuid.
    for (qsizetype i = 0; i < names.size(); ++i)
        machine += (i ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i + 2) + R"(, "vendor": 4268, "model": )"
            + QByteArray::number(i + 1) + R"(, "serial": )" + QByteArray::number(i + 5) + R"(, "ddc": {}, "productName": ")" + names[i].toUtf8() + "\"}";
    useMachine(machine + "]}");
    refreshAndWait(store);

    const QJsonArray list = request(QStringLiteral("list")).value(QStringLiteral("data")).toArray();
    ASSERT_EQ(list.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        EXPECT_EQ(list[i].toObject().value(QStringLiteral("name")).toString(), name) << name.toStdString();
        // The name is percent-encoded as UTF-8, the way a client would put it in the URL.
        const QByteArray reply = requestBytes(QStringLiteral("get"), QStringLiteral("display=") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
        EXPECT_TRUE(reply.contains("\"name\" : \"" + name.toUtf8() + "\"")) << reply.toStdString();
        // Matching uuids show that the name selected the display it belongs to, not just one that
        // shares the name.
        EXPECT_EQ(QJsonDocument::fromJson(reply).object().value(QStringLiteral("data")).toObject().value(QStringLiteral("uuid")),
                  list[i].toObject().value(QStringLiteral("uuid")))
            << name.toStdString();
    }
}

TEST_F(CLIHandlerTest, ReplyFileIsPrivateAndReplacesWhateverWasPlantedThere)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A symlink to a file holding "untouched" is planted at the reply path before the request is
    // handled.
    const QString path = CLIRequestHandler::replyPath(id);
    written.append(path);
    const QString target = QStringLiteral("/tmp/lumivo-test-target-") + id;
    written.append(target);
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("untouched");
    targetFile.close();
    // QFile::link makes a symbolic link; both paths are in `written`, so tear-down removes them.
    ASSERT_TRUE(QFile::link(target, path));

    CLIRequestHandler::shared().handle(QUrl(QStringLiteral("lumivo://cli/version?request_id=") + id));
    QFileInfo info(path);
    // The reply stands where the link was, as a regular file.
    EXPECT_FALSE(info.isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read and write the reply.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile reply(path);
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(reply.readAll()).object().value(QStringLiteral("success")).toBool());
    QFile original(target);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The link's target kept its bytes, so the reply was not written through the link.
    EXPECT_EQ(original.readAll(), QByteArray("untouched"));
}

// Anyone may watch /tmp. Were the request id in the name of the reply's temporary file, a watcher could
// take the reply's own name first, and in the shared /tmp the reply could then never be put in place.
TEST_F(CLIHandlerTest, NothingInTmpNamesTheRequestBeforeItsReplyIsInPlace)
{
    // Non-blocking, so that draining events below stops once the queue is empty rather than
    // waiting.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, "/tmp", IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    const QJsonObject reply = request(QStringLiteral("version"));
    // The request id is taken from the last recorded reply path: the "lumivo-cli-" prefix and the
    // five characters of ".json" are stripped.
    const QString id = QFileInfo(written.back()).fileName().mid(QStringLiteral("lumivo-cli-").size()).chopped(5);

    struct Event {
        uint32_t mask;
        uint32_t cookie;
        QString name;
    };
    std::vector<Event> events;
    // Aligned for inotify_event, because each record is read in place through a cast.
    alignas(inotify_event) char buffer[64 * 1024];
    // read returns -1 once no events are left, which ends the loop.
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            events.push_back({e->mask, e->cookie, QFile::decodeName(e->len ? e->name : "")});
            // Each record is the fixed header followed by `len` bytes of name padding.
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watcher);

    EXPECT_TRUE(reply.value(QStringLiteral("success")).toBool());
    std::vector<Event> naming;
    // Other processes and tests also write in /tmp; only events naming this request's id count.
    for (const Event& e : events)
        if (e.name.contains(id))
            naming.push_back(e);
    ASSERT_EQ(naming.size(), 1u) << "the id showed in /tmp before the reply was in place";
    // The one event naming the id is the rename into place, under the final reply name.
    EXPECT_TRUE(naming.front().mask & IN_MOVED_TO);
    EXPECT_EQ(naming.front().name, QStringLiteral("lumivo-cli-") + id + QStringLiteral(".json"));
    // The reply arrived under a name of our own that says nothing of the request.
    bool temporarySeen = false;
    // The rename's source shares its cookie; its name must be a hidden temporary that does not
    // contain the id.
    for (const Event& e : events)
        if ((e.mask & IN_MOVED_FROM) && e.cookie == naming.front().cookie) {
            temporarySeen = true;
            EXPECT_TRUE(e.name.startsWith(QStringLiteral(".lumivo-cli-"))) << e.name.toStdString();
        }
    EXPECT_TRUE(temporarySeen);
}

// The tool reads a reply at once and deletes it: syncing it to the disk would only cost time.
TEST_F(CLIHandlerTest, RepliesAreNotSyncedToTheDisk)
{
    // Clears the paths that FsyncRecorder noted, so only this request's syncs are checked.
    testing_support::clearFsyncedPaths();
    const QJsonObject reply = request(QStringLiteral("version"));
    EXPECT_TRUE(reply.value(QStringLiteral("success")).toBool());
    // Syncs outside /tmp are allowed; only reply files must not be synced.
    for (const QString& path : testing_support::fsyncedPaths())
        EXPECT_FALSE(path.startsWith(QStringLiteral("/tmp/"))) << path.toStdString();
}

// A run killed between writing a reply and renaming it leaves the file behind; the next start clears it.
TEST_F(CLIHandlerTest, RepliesNobodyReadAreRemovedAfterAMinuteButNothingElseIs)
{
    platform::VirtualClock time;
    // Expiry runs on the virtual clock, so advancing it triggers the removal without real waiting.
    platform::Clock::setShared(&time);
    struct Restore {
        ~Restore() { platform::Clock::setShared(nullptr); }
    } restore;

    const Sent unread = send(QStringLiteral("version"));
    const Sent read = send(QStringLiteral("version"));
    const Sent replaced = send(QStringLiteral("version"));
    // All three replies were written and announced before the clock moves.
    for (const Sent* sent : {&unread, &read, &replaced})
        ASSERT_FALSE(replyBytes(*sent).isEmpty()) << sent->path.toStdString();
    // The tool took its reply; something else now stands at the name of another.
    ASSERT_TRUE(QFile::remove(read.path));
    // Another file now stands at this reply's name; the handler must leave it alone when the
    // reply's time runs out.
    ASSERT_TRUE(QFile::remove(replaced.path));
    {
        QFile other(replaced.path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("not ours to remove");
    }

    // One second short of the lifetime the unread reply still exists; one second later it is gone.
    time.advance(CLIRequestHandler::unreadReplyLifetime - std::chrono::seconds(1));
    EXPECT_TRUE(QFileInfo::exists(unread.path)) << "the tool may still be reading it";
    time.advance(std::chrono::seconds(1));
    EXPECT_FALSE(QFileInfo::exists(unread.path));
    // Already removed by the test; its expiry finds nothing to remove.
    EXPECT_FALSE(QFileInfo::exists(read.path));
    EXPECT_TRUE(QFileInfo::exists(replaced.path));
    // No timers are left pending once every reply's lifetime has run out.
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST_F(CLIHandlerTest, StaleReplyTemporariesAndUnreadRepliesOfOursAreRemoved)
{
    // Id128 gives 32 hex digits with no braces or hyphens; slices of it give names that no other
    // test uses.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    // Named as the reply writer names its temporaries: the stem and six letters or digits.
    const QString stale = QStringLiteral("/tmp/.lumivo-cli-") + tag.left(6);
    // Stale and fresh share the writer's pattern of the stem plus six characters; the name with
    // "-old" does not match that pattern.
    const QString fresh = QStringLiteral("/tmp/.lumivo-cli-") + tag.mid(6, 6);
    const QString notOurs = QStringLiteral("/tmp/.lumivo-cli-") + tag + QStringLiteral("-old");
    written << stale << fresh << notOurs;
    for (const QString& path : {stale, fresh, notOurs}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\n  \"success\"");
    }
    // Stale, notOurs, unread and notAReply get access and modification times two minutes old; the
    // fresh and recent files keep the current time.
    const timespec then{::time(nullptr) - 120, 0};
    const timespec times[2]{then, then};
    for (const QString& path : {stale, notOurs})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    // Replies an earlier run wrote that nobody read; only those named like a reply go.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString unread = CLIRequestHandler::replyPath(id);
    const QString recent = CLIRequestHandler::replyPath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Named in reply form, but its stem is not a request identifier like those replyPath is given.
    const QString notAReply = QStringLiteral("/tmp/lumivo-cli-") + tag + QStringLiteral(".json");
    written << unread << recent << notAReply;
    for (const QString& path : {unread, recent, notAReply}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    for (const QString& path : {unread, notAReply})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    // A static clean-up, called here directly.
    CLIRequestHandler::removeStaleReplyTemporaries();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh)) << "a reply on its way to its rename is left alone";
    EXPECT_TRUE(QFileInfo::exists(notOurs)) << "not a name the writer makes";
    EXPECT_FALSE(QFileInfo::exists(unread));
    EXPECT_TRUE(QFileInfo::exists(recent)) << "its tool may still read it";
    EXPECT_TRUE(QFileInfo::exists(notAReply));
}

TEST_F(CLIHandlerTest, HostileRequestIdentifiersGetNoReplyAtAll)
{
    // Ids that are empty, too long or too short, carry path parts, or are a valid uuid with a
    // character missing or trailing whitespace added.
    const std::vector<QString> ids{QStringLiteral("../../etc/passwd"), QStringLiteral("a/b"), QStringLiteral(""),
                                   QStringLiteral(".."), QStringLiteral("x").repeated(5000),
                                   QStringLiteral("1234"), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B3"),
                                   QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34/.."),
                                   QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34\n"),
                                   QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34\r\n"),
                                   QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34 ")};
    for (const QString& id : ids)
        if (!id.contains(QLatin1Char('/')))
            QFile::remove(CLIRequestHandler::replyPath(id)); // left by an earlier run that let one through
    // Counts notices for every one of those ids; none may arrive.
    int notices = 0;
    QObject context;
    for (const QString& id : ids)
        platform::DistributedNotificationCenter::shared().observe(CLIRequestHandler::notificationName(id), &context,
                                                                  [&](const std::optional<QString>&) { ++notices; });
    // Percent-encoded, so each id reaches the handler exactly as written, including slashes and
    // newlines.
    for (const QString& id : ids)
        CLIRequestHandler::shared().handle(QUrl(QStringLiteral("lumivo://cli/list?request_id=") + QString::fromUtf8(QUrl::toPercentEncoding(id))));
    // About 200 ms of event processing, time for any reply or notice to arrive.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (const QString& id : ids)
        EXPECT_FALSE(QFileInfo::exists(CLIRequestHandler::replyPath(id))) << id.left(60).toStdString();
    EXPECT_EQ(notices, 0);
    // A traversal id must not produce a file at the path that plain concatenation would give.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/lumivo-cli-../../etc/passwd.json")));
}

TEST_F(CLIHandlerTest, RequestsWithoutIdentifierAreAnsweredUnderAFreshOne)
{
    // Other tests may answer requests in /tmp at the same time: this reply is told apart by its text.
    const QString action = QStringLiteral("unknown-") + QUuid::createUuid().toString(QUuid::Id128);
    // Listed before the request, so only files that are new afterwards count.
    const QStringList before = replyFilesInTmp();
    CLIRequestHandler::shared().handle(QUrl(QStringLiteral("lumivo://cli/") + action));
    QStringList after;
    for (const QString& name : replyFilesInTmp()) {
        QFile file(QStringLiteral("/tmp/") + name);
        if (!before.contains(name) && file.open(QIODevice::ReadOnly) && file.readAll().contains(action.toUtf8()))
            after.append(name);
    }
    ASSERT_EQ(after.size(), 1);
    written.append(QStringLiteral("/tmp/") + after.front());
    // The generated id, with the "lumivo-cli-" prefix and ".json" removed.
    const QString id = after.front().mid(QStringLiteral("lumivo-cli-").size()).chopped(5);
    // The generated id passes the handler's own id check and is upper-case.
    EXPECT_TRUE(CLIRequestHandler::isValidRequestID(id));
    EXPECT_EQ(id, id.toUpper());

    // Other hosts get no reply.
    const QString other = QStringLiteral("version-") + QUuid::createUuid().toString(QUuid::Id128);
    // A URL for another host is not answered on the cli path; no reply file may quote its text.
    CLIRequestHandler::shared().handle(QUrl(QStringLiteral("lumivo://activate-preset/") + other));
    for (const QString& name : replyFilesInTmp()) {
        QFile file(QStringLiteral("/tmp/") + name);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(other.toUtf8()));
        }
    }
}

// A check of request text covers the whole text: `$` alone would let a final newline through.
TEST(CLIRequestTextTest, WhitespaceAndControlCharactersAroundAValueAreRefused)
{
    const QString uuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    // The bare values are accepted, so every refusal below comes from the added character alone.
    ASSERT_TRUE(CLIRequestHandler::isValidRequestID(uuid));
    ASSERT_EQ(CLIRequestHandler::integerValue(QStringLiteral("35")), 35);
    ASSERT_EQ(LumivoService::inputSourceCode(QStringLiteral("17")), 17);
    // Besides ASCII whitespace and control characters, this includes Unicode ones (next line, line
    // separator, no-break space) that broader trimming would treat as spaces.
    const std::vector<std::pair<const char*, QString>> extras{
        {"newline", QStringLiteral("\n")},
        {"carriage return and newline", QStringLiteral("\r\n")},
        {"carriage return", QStringLiteral("\r")},
        {"space", QStringLiteral(" ")},
        {"tab", QStringLiteral("\t")},
        {"vertical tab", QStringLiteral("\v")},
        {"form feed", QStringLiteral("\f")},
        {"NUL", QString(QChar(0))},
        {"escape", QStringLiteral("\x1b")},
        {"next line", QString(QChar(0x85))},
        {"line separator", QString(QChar(0x2028))},
        {"no-break space", QString(QChar(0xA0))},
    };
    for (const auto& [name, extra] : extras) {
        for (const bool before : {false, true}) {
            // Each character is tried before and after the value.
            const auto around = [&](const QString& text) { return before ? extra + text : text + extra; };
            const std::string what = std::string(name) + (before ? " before" : " after");
            EXPECT_FALSE(CLIRequestHandler::isValidRequestID(around(uuid))) << what;
            EXPECT_EQ(CLIRequestHandler::integerValue(around(QStringLiteral("35"))), std::nullopt) << what;
            // A negative integer is refused the same way, so the sign is not a path around the
            // check.
            EXPECT_EQ(CLIRequestHandler::integerValue(around(QStringLiteral("-7"))), std::nullopt) << what;
            EXPECT_EQ(LumivoService::inputSourceCode(around(QStringLiteral("17"))), std::nullopt) << what;
        }
    }
}

TEST_F(CLIHandlerTest, RequestsForDisplaysWaitForDiscoveryAndVersionDoesNot)
{
    // A new machine, so a fresh discovery is needed.
    useMachine(fourDisplayMachine("arm64"));
    std::optional<std::unique_lock<std::mutex>> busy;
    // Holding display 3's AV-service lock stalls discovery, so the refresh stays in progress until
    // the lock is released.
    busy.emplace(avServiceLock(store.avService(3, false)->entryID()));
    store.refreshDisplays();
    ASSERT_TRUE(store.isRefreshing());

    EXPECT_TRUE(request(QStringLiteral("version")).value(QStringLiteral("success")).toBool());
    // version does not wait for the stalled discovery.
    EXPECT_TRUE(store.isRefreshing()) << "answered while discovery still runs";

    // Sent now, a list is answered only once every display is known.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    written.append(CLIRequestHandler::replyPath(id));
    // Sent directly without an observer; the reply file is read once discovery ends.
    CLIRequestHandler::shared().handle(QUrl(QStringLiteral("lumivo://cli/list?request_id=") + id));
    QElapsedTimer served;
    served.start();
    // 100 ms of event processing, in which an answer that did not wait would have been written.
    while (served.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(QFile::exists(CLIRequestHandler::replyPath(id)));

    // Releasing the lock lets discovery finish; the list reply is then expected on disk with all
    // four displays.
    busy.reset();
    ASSERT_TRUE(waitForRefresh(store));
    QFile reply(CLIRequestHandler::replyPath(id));
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(reply.readAll()).object().value(QStringLiteral("data")).toArray().size(), 4);
}
