// The real `lumivo` tool against the real application on a simulated machine, and against a fake
// responder for the commands whose application side answers on its own terms.
#include "EndToEndSupport.h"
#include "HeldRequestBus.h"
#include "TestSupport.h"

#include "app/ApplicationBus.h"
#include "platform/AtomicFile.h"
#include "platform/Console.h"
#include "platform/Notifications.h"
#include "platform/PrettyJson.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <sys/resource.h>

using namespace end_to_end;
using namespace testing_support;

namespace {

// Three displays, ids 1 to 3: id 1 is the built-in panel, and ids 2 and 3 answer DDC/CI (an empty
// "ddc" object is enough). Id 3 also has alternate inputs. The UUIDs reappear below to select
// displays by --uuid and in presets.
const char* const machine = R"({"architecture": "x86_64", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230", "gpu": "Intel Iris"},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "gpu": "Intel Iris"},
    {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {"alternateInputs": true}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "gpu": "Intel Iris"}
]})";

// The application, started headless on its own machine and settings.
class EndToEndTest : public ApplicationTest {
protected:
    // Every end-to-end test gets this machine unless its fixture overrides it.
    // ApplicationTest::SetUp writes it and the settings to the test's folder and starts the
    // application before the body runs.
    QByteArray machineDescription() const override { return machine; }
    QByteArray settingsDocument() const override
    {
        // Onboarding marked done is what lets the application look for displays.
        // BeforeOnboardingEndToEndTest shows the application without it.
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})";
    }
};

// A machine of either architecture whose LG monitor has come unplugged from its port, and whose BenQ
// monitor takes over half a second for each write: monitor writes go through a queue per port on both.
class MonitorWritesEndToEndTest : public EndToEndTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The same displays, built per architecture from the test parameter. Display 3 carries an
    // "unplugged" fault and display 4 a 600 ms latency per transfer.
    QByteArray machineDescription() const override
    {
        return QByteArray(R"({"architecture": ")") + GetParam() + R"(", "displays": [
            {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
            {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {"faults": {"unplugged": true}}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"},
            {"id": 4, "vendor": 2513, "model": 32592, "serial": 5501, "productName": "BenQ GW2780", "ddc": {"faults": {"latencyMs": 600}}, "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46"}
        ]})";
    }
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_lumivo_DDCReadTryCountBecauseAMD": 1})";
    }
    // The trace line of a write the monitor of display `id` took: "4 av write 6E 51 ..." on Apple silicon.
    QString written(int id, const char* message) const
    {
        // The trace names the transport: "av" on arm64, "i2c" otherwise. For example, written(4,
        // "6E 51 ...") on x86_64 gives "4 i2c write 6E 51 ...".
        const char* transport = QByteArray(GetParam()) == "arm64" ? "av" : "i2c";
        return QStringLiteral("%1 %2 write %3").arg(id).arg(QLatin1String(transport), QLatin1String(message));
    }
};

// Each TEST_P of the fixture runs twice, once per architecture, so the write queue is checked on
// both transports.
INSTANTIATE_TEST_SUITE_P(Architectures, MonitorWritesEndToEndTest, ::testing::Values("arm64", "x86_64"));

} // namespace

TEST_F(EndToEndTest, ListStatusAndGet)
{
    // lumivo() runs the real tool while this process keeps serving its event loop, and returns the
    // exit code and both outputs.
    const ToolRun list = lumivo({QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QJsonArray displays = QJsonDocument::fromJson(list.out.toUtf8()).array();
    // The list has all three displays. The first is listed as "Built-in Display" even though its
    // product name differs.
    ASSERT_EQ(displays.size(), 3) << list.out.toStdString();
    EXPECT_EQ(displays[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Built-in Display"));

    const ToolRun status = lumivo({QStringLiteral("status"), QStringLiteral("--human")});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    const QStringList lines = status.out.split(QLatin1Char('\n'));
    // The human status starts with a header line and an 83-dash rule. lines[2] is the panel and
    // lines[3] is display 2, numbered 1 because indices start at 0.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("#    Display")));
    EXPECT_EQ(lines[1], QString(83, QLatin1Char('-')));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("1    DELL U2720Q")));

    // The display is found by a lower-cased name, so name matching ignores case.
    const ToolRun get = lumivo({QStringLiteral("get"), QStringLiteral("dell u2720q"), QStringLiteral("--brightness"), QStringLiteral("--human")});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, QStringLiteral("  Brightness: 50\n"));

    // Every value asked for, in either output, and the labels of the record keep their acronyms whole.
    const QJsonObject dell = displays[1].toObject();
    // The values come back in a fixed order (brightness, contrast, volume), whatever order the
    // options were given in.
    const ToolRun two = lumivo({QStringLiteral("get"), QStringLiteral("DELL U2720Q"), QStringLiteral("--contrast"), QStringLiteral("--brightness"),
                                QStringLiteral("--human")});
    EXPECT_EQ(two.exitCode, 0) << two.err.toStdString();
    EXPECT_EQ(two.out, QStringLiteral("  Brightness: %1\n  Contrast: %2\n")
                           .arg(dell.value(QStringLiteral("brightness")).toInt())
                           .arg(dell.value(QStringLiteral("contrast")).toInt()));
    // In JSON, three asked-for values give an object of exactly those three keys, equal to what
    // list reported.
    const ToolRun three = lumivo({QStringLiteral("get"), QStringLiteral("DELL U2720Q"), QStringLiteral("--volume"), QStringLiteral("--contrast"),
                                  QStringLiteral("--brightness"), QStringLiteral("--json")});
    EXPECT_EQ(QJsonDocument::fromJson(three.out.toUtf8()).object(),
              (QJsonObject{{QStringLiteral("brightness"), dell.value(QStringLiteral("brightness"))},
                           {QStringLiteral("contrast"), dell.value(QStringLiteral("contrast"))},
                           {QStringLiteral("volume"), dell.value(QStringLiteral("volume"))}}));
    const ToolRun text = lumivo({QStringLiteral("list"), QStringLiteral("--human")});
    // One such line per display, three in all. The acronym in the label stays whole, never spread
    // out into spaced capitals.
    EXPECT_EQ(text.out.count(QStringLiteral("  Has LG Smart Control: No\n")), 3) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains(QStringLiteral("L G"))) << text.out.toStdString();

    // A UUID names its display in either case.
    for (const QString& uuid : {QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"), QStringLiteral("9e3f52b1-7a4c-4d11-8e2b-5c0d6f1a7b34")}) {
        const ToolRun byUUID = lumivo({QStringLiteral("get"), QStringLiteral("--uuid"), uuid, QStringLiteral("--json")});
        ASSERT_EQ(byUUID.exitCode, 0) << uuid.toStdString() << ": " << byUUID.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(byUUID.out.toUtf8()).object().value(QStringLiteral("name")).toString(), QStringLiteral("DELL U2720Q"));
    }
    // sync enable takes a lower-cased UUID and answers with the display's name and its UUID in
    // upper case.
    const ToolRun sync = lumivo({QStringLiteral("sync"), QStringLiteral("enable"), QStringLiteral("--uuid"),
                                 QStringLiteral("c41a0e6d-93b2-4f58-a7d9-2e6b8f03c15a"), QStringLiteral("--human")});
    ASSERT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_EQ(sync.out, QStringLiteral("  Is Enabled: Yes\n  Source Display Name: LG HDR 4K\n"
                                       "  Source Display UUID: C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A\n"));
}

// Each option becomes one write in the simulated machine's trace, which lives in the test folder
// under LUMIVO_SIM_TRACE. In the same layout that monitorGot builds, the byte after "03" is the
// code and the one after "00" the value: brightness 40 is 0x28 under code 10, contrast 60 is 0x3C
// under 12, and volume 5 is 0x05 under 62.
TEST_F(EndToEndTest, SetReachesTheMonitor)
{
    const ToolRun set = lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"), QStringLiteral("40"),
                            QStringLiteral("--contrast"), QStringLiteral("60"), QStringLiteral("--volume"), QStringLiteral("5")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(set.out.toUtf8()).object().value(QStringLiteral("brightness")).toInt(), 40);
    const QStringList trace = traceLines();
    EXPECT_TRUE(trace.contains(QStringLiteral("2 i2c write 6E 51 84 03 10 00 28 80"))) << trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("2 i2c write 6E 51 84 03 12 00 3C 96")));
    EXPECT_TRUE(trace.contains(QStringLiteral("2 i2c write 6E 51 84 03 62 00 05 DF")));

    // --index counts from 0 in list order, so index 2 is display 3. Its input is given by a name,
    // and the write below is the one the machine logged for it.
    const ToolRun input = lumivo({QStringLiteral("set"), QStringLiteral("--index"), QStringLiteral("2"), QStringLiteral("--input"),
                              QStringLiteral("LG HDMI 1")});
    ASSERT_EQ(input.exitCode, 0) << input.err.toStdString();
    EXPECT_TRUE(traceLines().contains(QStringLiteral("3 i2c write 6E 50 84 03 F4 00 90 DD")));

    // Brightness outside 0 to 100 is refused by the application with exit code 1 and its reason.
    const ToolRun refused = lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"), QStringLiteral("150")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, QStringLiteral("Error: Invalid value: brightness must be between 0 and 100, got 150\n"));
}

// A second start reads its links as the running Lumivo reads them and says why one cannot run, there and
// at once, handing over nothing: past the limits, unreadable, naming no preset (an empty name names
// none), too many at once. What it cannot tell from here (a preset that does not exist) goes over.
TEST_F(EndToEndTest, ASecondStartSaysWhyItsLinkCannotRun)
{
    // The expected line passes the link through the same consoleText the application uses before
    // printing it.
    const auto refused = [](const QString& link, const QString& why) {
        return QStringLiteral("Lumivo: nothing done with %1: %2\n").arg(platform::consoleText(link), why);
    };
    // The 30-character prefix plus 70000 characters gives 70030, the count the message quotes
    // against the 65536 limit.
    const QString huge = QStringLiteral("lumivo://activate-preset?name=") + QString(70000, QLatin1Char('x'));
    QStringList many;
    // 300 links against a limit of 256. The message quotes the count given and hands none of them
    // over.
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("lumivo://activate-preset?name=Preset%20%1").arg(i));
    const QString noPreset = QStringLiteral("the link names no preset (activate-preset?name=PRESET)");
    struct Case {
        QStringList links;
        int exitCode;
        QString err;
    };
    // Every case but the last is refused at once by the second start. The last names a preset that
    // does not exist: only the running application can tell, so it is handed over with exit code
    // 0.
    const std::vector<Case> cases{
        {{QStringLiteral("lumivo://activate-preset")}, 1, refused(QStringLiteral("lumivo://activate-preset"), noPreset)},
        {{QStringLiteral("lumivo://activate-preset?nmae=Work")}, 1, refused(QStringLiteral("lumivo://activate-preset?nmae=Work"), noPreset)},
        {{QStringLiteral("lumivo://schedule-set-enabled?id=ABC")}, 1,
         refused(QStringLiteral("lumivo://schedule-set-enabled?id=ABC"), QStringLiteral("the link needs an id and enabled (schedule-set-enabled?id=ID&enabled=true)"))},
        {{QStringLiteral("lumivo://dim?level=20")}, 1,
         refused(QStringLiteral("lumivo://dim?level=20"), QStringLiteral("\"dim\" is no action of Lumivo's links (activate-preset, schedule-set-enabled)"))},
        {{QStringLiteral("lumivo:activate-preset?name=Work")}, 1,
         refused(QStringLiteral("lumivo:activate-preset?name=Work"), QStringLiteral("the link names no action (lumivo://activate-preset?name=PRESET)"))},
        {{QStringLiteral("lumivo://activate preset?name=Work")}, 1,
         refused(QStringLiteral("lumivo://activate preset?name=Work"), QStringLiteral("the text is not a valid link"))},
        {{QStringLiteral("lumivo://cli/set?display=DELL%20U2720Q&brightness=1")}, 1,
         refused(QStringLiteral("lumivo://cli/set?display=DELL%20U2720Q&brightness=1"),
                 QStringLiteral("command-line requests come from the lumivo tool, never as a link"))},
        {{QStringLiteral("lumivo://activate-preset?name=Work"), QStringLiteral("lumivo://nope")}, 1,
         refused(QStringLiteral("lumivo://nope"), QStringLiteral("\"nope\" is no action of Lumivo's links (activate-preset, schedule-set-enabled)"))},
        {{QStringLiteral("lumivo://activate-preset?name=")}, 1, refused(QStringLiteral("lumivo://activate-preset?name="), noPreset)},
        {{huge}, 1, refused(huge, QStringLiteral("a link may have at most 65536 characters; this one has 70030"))},
        {many, 1, QStringLiteral("Lumivo: nothing handed over: Lumivo takes at most 256 links at once (300 given)\n")},
        {{QStringLiteral("lumivo://activate-preset?name=Nothing%20Here")}, 0, QString()},
    };
    // Each case starts a second copy with the running one's environment, so it finds the running
    // instance on the same bus with the same settings.
    for (const Case& c : cases) {
        const std::string what = c.links.join(QLatin1Char(' ')).toStdString();
        QProcess second;
        second.setProcessEnvironment(app.processEnvironment());
        second.start(QStringLiteral(LUMIVO_APP), c.links);
        // The running one answers the handover from its own loop; this process only waits.
        ASSERT_TRUE(second.waitForFinished(30000)) << what;
        EXPECT_EQ(second.exitCode(), c.exitCode) << what;
        // Its own lines, not those of the libraries it loads.
        const QStringList said = QString::fromUtf8(second.readAllStandardError()).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Lumivo: ")));
        EXPECT_EQ(said.join(QLatin1Char('\n')).toStdString(), c.err.trimmed().toStdString()) << what;
        // A refused start prints nothing on standard output. One that handed its link over says
        // the application is already running.
        EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()), c.exitCode ? QString() : QStringLiteral("Lumivo is already running.\n"))
            << what;
    }
    // The link handed over came last: once the running one shows it, it would have shown any before it.
    QString console;
    // readAll drains the merged output, so each poll must add to console rather than replace it.
    EXPECT_TRUE(waitFor([&] {
        console += QString::fromUtf8(app.readAll());
        return console.contains(QStringLiteral("Handling deeplink:  lumivo://activate-preset?name=Nothing%20Here"));
    })) << console.toStdString();
    // Exactly one link was handled: the one handed over. Every refused link stayed in its own
    // process.
    EXPECT_EQ(console.count(QStringLiteral("Handling deeplink:")), 1) << console.toStdString();
}

namespace {

// Both names hold characters outside the basic multilingual plane, which take two UTF-16 units
// each.
const QStringList namesOutsideTheBasicPlane{QStringLiteral("Bureau 🙂"), QStringLiteral("𠀀显示器")};

// Monitors whose names need more than one UTF-16 unit per character.
class NamedMonitorsTest : public EndToEndTest {
protected:
    // One display per name, ids 2 and 3, each with its own model and serial so they are two
    // displays. There is no built-in entry, so list returns exactly these two.
    QByteArray machineDescription() const override
    {
        QByteArray json = R"({"architecture": "x86_64", "displays": [)";
        for (qsizetype i = 0; i < namesOutsideTheBasicPlane.size(); ++i)
            json += (i ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i + 2) + R"(, "vendor": 4268, "model": )"
                + QByteArray::number(i + 1) + R"(, "serial": )" + QByteArray::number(i + 7) + R"(, "ddc": {}, "gpu": "Intel Iris", "productName": ")"
                + namesOutsideTheBasicPlane[i].toUtf8() + "\"}";
        // Closes the display array and the outer object.
        return json + "]}";
    }
};

} // namespace

TEST_F(NamedMonitorsTest, NamesComeBackByteForByteAndSelectTheirDisplay)
{
    const ToolRun list = lumivo({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QJsonArray displays = QJsonDocument::fromJson(list.out.toUtf8()).array();
    ASSERT_EQ(displays.size(), namesOutsideTheBasicPlane.size()) << list.out.toStdString();
    for (qsizetype i = 0; i < displays.size(); ++i) {
        const QString name = displays[i].toObject().value(QStringLiteral("name")).toString();
        EXPECT_EQ(name, namesOutsideTheBasicPlane[i]);
        EXPECT_TRUE(list.out.contains(QStringLiteral("\"name\" : \"") + namesOutsideTheBasicPlane[i] + QLatin1Char('"'))) << list.out.toStdString();

        // The name as `list` printed it selects the display.
        const ToolRun get = lumivo({QStringLiteral("get"), name, QStringLiteral("--json")});
        ASSERT_EQ(get.exitCode, 0) << name.toStdString() << ": " << get.err.toStdString();
        const QJsonObject display = QJsonDocument::fromJson(get.out.toUtf8()).object();
        EXPECT_EQ(display.value(QStringLiteral("name")).toString(), namesOutsideTheBasicPlane[i]);
        EXPECT_EQ(display.value(QStringLiteral("uuid")), displays[i].toObject().value(QStringLiteral("uuid")));
    }
}

TEST_F(EndToEndTest, ExtraBrightnessOnlyWhereThePanelHasIt)
{
    // Extra brightness needs full brightness first, so both options go in one set.
    const ToolRun set = lumivo({QStringLiteral("set"), QStringLiteral("Built-in Display"), QStringLiteral("--brightness"),
                                QStringLiteral("100"), QStringLiteral("--xdr-brightness"), QStringLiteral("40")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const QJsonObject reply = QJsonDocument::fromJson(set.out.toUtf8()).object();
    EXPECT_EQ(reply.value(QStringLiteral("xdrBrightness")).toInt(), 40);
    EXPECT_TRUE(reply.value(QStringLiteral("supportsUltraBright")).toBool());
    const QStringList trace = traceLines();
    // The panel's boost shows in the trace as a gamma-table line and an extended-range window at
    // the panel's top-left point.
    EXPECT_TRUE(trace.contains(QStringLiteral("1 gamma table 0..1.236 / 0..1.236 / 0..1.236"))) << trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("1 window ")) && line.contains(QStringLiteral(" 0,0 1x1 level 1000 alpha 1 visible extended"));
    })) << "the panel shows extended-range content at its top-left point";

    // Display 2 has no extra brightness, so the option is refused with exit code 1.
    const ToolRun refused = lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--xdr-brightness"), QStringLiteral("40")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, QStringLiteral("Error: Control not supported: XDR brightness of DELL U2720Q: this display has no "
                                          "extra brightness\n"));
    const ToolRun dell = lumivo({QStringLiteral("get"), QStringLiteral("DELL U2720Q"), QStringLiteral("--json")});
    ASSERT_EQ(dell.exitCode, 0) << dell.err.toStdString();
    const QJsonObject info = QJsonDocument::fromJson(dell.out.toUtf8()).object();
    // A display without extra brightness reports 0 and supportsUltraBright false.
    EXPECT_EQ(info.value(QStringLiteral("xdrBrightness")).toInt(), 0);
    EXPECT_FALSE(info.value(QStringLiteral("supportsUltraBright")).toBool());
}

// A level the display's control mode cannot take is refused with why, exit status 1, and the display
// keeps what it had; among all displays the others take it all the same.
TEST_F(EndToEndTest, ALevelTheModeCannotTakeIsRefusedWithWhy)
{
    // levelOf gives -1 when the key is missing from the record, so a vanished value fails the
    // before/after comparison.
    const auto levelOf = [&](const QString& display, const QString& control) {
        const ToolRun get = lumivo({QStringLiteral("get"), display, QStringLiteral("--json")});
        EXPECT_EQ(get.exitCode, 0) << get.err.toStdString();
        return QJsonDocument::fromJson(get.out.toUtf8()).object().value(control).toInt(-1);
    };
    const QString panel = QStringLiteral("Built-in Display");
    const QString dell = QStringLiteral("DELL U2720Q");
    struct Case {
        QString display;
        const char* mode; // the control mode put first; none: as it is
        const char* option;
        const char* key;
        const char* why;
    };
    // Each case optionally sets a control mode first, then tries a level of 30. The why text is
    // exactly what the application reports after the label and display name.
    const std::vector<Case> cases{
        {panel, nullptr, "--contrast", "contrast", "the display cannot change its contrast in its control mode, Apple Display Protocol"},
        {panel, nullptr, "--volume", "volume", "the display cannot change its volume in its control mode, Apple Display Protocol"},
        {panel, nullptr, "--xdr-brightness", "xdrBrightness", "extra brightness lives only above full brightness, and the brightness is 60"},
        {dell, "samsungSmart", "--volume", "volume", "the display cannot change its volume in its control mode, Samsung Smart"},
        {dell, "software", "--volume", "volume", "no audio device plays this display's sound"},
        {dell, "internal", "--contrast", "contrast", "the display cannot change its contrast in its control mode, Apple Display Protocol"},
        {dell, "internal", "--brightness", "brightness", "its control mode, Apple Display Protocol, has no path to this monitor"},
        {dell, "nativelySupported", "--brightness", "brightness", "its control mode, Apple Display Protocol, has no path to this monitor"},
    };
    // The panel goes to 60 first, so the extra-brightness case fails on "the brightness is 60" and
    // no case reaches full brightness.
    ASSERT_EQ(lumivo({QStringLiteral("set"), panel, QStringLiteral("--brightness"), QStringLiteral("60")}).exitCode, 0);
    for (const Case& c : cases) {
        const std::string what = c.display.toStdString() + " " + (c.mode ? c.mode : "") + " " + c.option;
        // The mode change's own exit code is not checked; only the later refusal and the unchanged
        // level matter.
        if (c.mode)
            lumivo({QStringLiteral("set"), c.display, QStringLiteral("--control-mode"), QString::fromLatin1(c.mode)});
        const QString key = QString::fromLatin1(c.key);
        const int before = levelOf(c.display, key);
        const ToolRun run = lumivo({QStringLiteral("set"), c.display, QString::fromLatin1(c.option), QStringLiteral("30")});
        EXPECT_EQ(run.exitCode, 1) << what;
        // The label is "XDR brightness" for that key; the other keys are used as they are.
        const QString label = key == QLatin1String("xdrBrightness") ? QStringLiteral("XDR brightness") : key;
        EXPECT_EQ(run.err, QStringLiteral("Error: Control not supported: %1 of %2: %3\n").arg(label, c.display, QString::fromLatin1(c.why)))
            << what;
        // A refused level leaves the reported level exactly as before.
        EXPECT_EQ(levelOf(c.display, key), before) << what;
    }
    // No case reached full brightness, so the boost's gamma line never appeared in this test's
    // trace.
    EXPECT_FALSE(traceLines().contains(QStringLiteral("1 gamma table 0..1.236 / 0..1.236 / 0..1.236"))) << "no boost below full brightness";

    // Display 2 goes back to DDC/CI, so in the --all case only the panel refuses contrast.
    ASSERT_EQ(lumivo({QStringLiteral("set"), dell, QStringLiteral("--control-mode"), QStringLiteral("ddc")}).exitCode, 0);
    // --all with one refusal exits 1 but still prints a JSON record for every display.
    const ToolRun all = lumivo({QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--contrast"), QStringLiteral("40"), QStringLiteral("--json")});
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_EQ(all.err, QStringLiteral("Error: Control not supported: contrast of Built-in Display: the display cannot change its "
                                      "contrast in its control mode, Apple Display Protocol\n"));
    const QJsonArray displays = QJsonDocument::fromJson(all.out.toUtf8()).array();
    ASSERT_EQ(displays.size(), 3) << all.out.toStdString();
    // The panel's record keeps its contrast of 0 and names the refusal under "failed".
    EXPECT_EQ(displays[0].toObject().value(QStringLiteral("contrast")).toInt(), 0);
    EXPECT_EQ(displays[0].toObject().value(QStringLiteral("failed")).toObject().value(QStringLiteral("contrast")).toString(),
              QStringLiteral("the display cannot change its contrast in its control mode, Apple Display Protocol"));
    // Indices 1 and 2 took 40 and list contrast as the only change.
    for (const qsizetype i : {1, 2}) {
        EXPECT_EQ(displays[i].toObject().value(QStringLiteral("contrast")).toInt(), 40) << i;
        EXPECT_EQ(displays[i].toObject().value(QStringLiteral("changed")).toArray(), QJsonArray{QStringLiteral("contrast")}) << i;
    }
}

TEST_P(MonitorWritesEndToEndTest, AWriteTheMonitorNeverTakesIsAnError)
{
    // Display 3 is unplugged in the simulated machine. The write is never accepted, and the tool
    // reports it as a control that is not supported.
    const ToolRun lost = lumivo({QStringLiteral("set"), QStringLiteral("LG HDR 4K"), QStringLiteral("--brightness"), QStringLiteral("70")});
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_EQ(lost.err, QStringLiteral("Error: Control not supported: brightness of LG HDR 4K: the monitor did not accept the change\n"));
    const ToolRun get = lumivo({QStringLiteral("get"), QStringLiteral("LG HDR 4K"), QStringLiteral("--brightness"), QStringLiteral("--human")});
    // The refused level left the reported brightness at its starting 50.
    EXPECT_EQ(get.out, QStringLiteral("  Brightness: 50\n"));

    // Display 2 on the same machine still takes writes: 70 is 0x46 in its trace line.
    const ToolRun taken = lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"), QStringLiteral("70")});
    ASSERT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    EXPECT_TRUE(traceLines().contains(written(2, "6E 51 84 03 10 00 46 EE"))) << traceLines().join(QLatin1Char('\n')).toStdString();
}

// Display 4 takes 600 ms per write, and the tool gives up after 0.2 s, so both sets exit 1 while
// their writes stay queued. The contrast write waits behind the brightness write.
TEST_P(MonitorWritesEndToEndTest, WritesStillQueuedAtQuitReachTheMonitor)
{
    // The tool gives up waiting; the second write queues behind the first, which is still under way.
    for (const char* option : {"--brightness", "--contrast"}) {
        const ToolRun run = lumivo({QStringLiteral("set"), QStringLiteral("BenQ GW2780"), QString::fromLatin1(option), QStringLiteral("20"),
                                    QStringLiteral("--timeout"), QStringLiteral("0.2")});
        EXPECT_EQ(run.exitCode, 1) << option;
    }
    // A tool that gave up may leave its request unread until after the quit; one that answers is read after it.
    ASSERT_EQ(lumivo({QStringLiteral("list")}).exitCode, 0);
    stopApp();
    // stopApp terminates with SIGTERM. A normal exit with code 0 means the application caught the
    // signal and quit in order.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "a termination signal quits in order";
    EXPECT_EQ(app.exitCode(), 0);
    // Contrast 20 is 0x14. Its line in the trace after the quit shows the queue drained before the
    // process ended.
    EXPECT_TRUE(traceLines().contains(written(4, "6E 51 84 03 12 00 14 BE"))) << traceLines().join(QLatin1Char('\n')).toStdString();
}

namespace {

// Calls the running application's machine driver.
void drive(const QString& method, const QVariantList& arguments)
{
    // A blocking call on the session bus to the simulated machine's driver object in the running
    // application.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), QStringLiteral("/com/orvel/Lumivo/Machine"),
                                                       QStringLiteral("com.orvel.Lumivo.Machine"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // An ASSERT in a helper returns only from the helper, so the test itself keeps running after a
    // failed call.
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

// Brightness keys taken, and shortcuts recorded for stepping up and for the DELL's first HDMI input.
class KeysEndToEndTest : public EndToEndTest {
protected:
    // Brightness keys are taken automatically. Two shortcuts are recorded: key code 11 for
    // stepping up, and key code 18 for an input shortcut on display 2, whose settings key ends in
    // input_17.
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_lumivo_brightnessKeyAutoMapping": true,
                   "KeyboardShortcuts_increaseBrightness": {"keyCode": 11, "modifiers": 786432},
                   "KeyboardShortcuts_9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34_input_17": {"keyCode": 18, "modifiers": 786432}})";
    }
    // Counts trace lines starting with prefix; the tests compare counts before and after an
    // action.
    int writesOf(const QString& prefix) const
    {
        const QStringList lines = traceLines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
    }
};

} // namespace

TEST_F(KeysEndToEndTest, KeysAndRecordedShortcutsReachTheMonitors)
{
    // list makes sure the displays have been read before the baseline count is taken.
    ASSERT_EQ(lumivo({QStringLiteral("list")}).exitCode, 0); // the displays have been read
    // Brightness writes to display 2, code 10, with any value.
    const QString brightness = QStringLiteral("2 i2c write 6E 51 84 03 10 ");
    const int before = writesOf(brightness);

    // Media key 2 is brightness up, as brightnessKey further down shows. The second argument is
    // true for the press and false for the release.
    drive(QStringLiteral("MediaKey"), {2, true, false, qulonglong(0)});
    drive(QStringLiteral("MediaKey"), {2, false, false, qulonglong(0)});
    ASSERT_TRUE(waitFor([&] { return writesOf(brightness) > before; })) << traceLines().join(QLatin1Char('\n')).toStdString();

    const int afterKey = writesOf(brightness);
    // Key code 11 with the recorded modifiers triggers the recorded increase shortcut, which adds
    // at least one more brightness write.
    drive(QStringLiteral("KeyDown"), {11, qulonglong(786432)});
    drive(QStringLiteral("KeyUp"), {11, qulonglong(786432)});
    EXPECT_TRUE(waitFor([&] { return writesOf(brightness) > afterKey; })) << "the recorded shortcut for increasing brightness";

    // Key code 18 triggers the input shortcut. Its 17 is 0x11, the value expected in the input
    // write under code 60.
    drive(QStringLiteral("KeyDown"), {18, qulonglong(786432)});
    drive(QStringLiteral("KeyUp"), {18, qulonglong(786432)});
    EXPECT_TRUE(waitFor([&] { return writesOf(QStringLiteral("2 i2c write 6E 51 84 03 60 00 11 ")) > 0; }))
        << "the recorded shortcut for HDMI 1";

    // The driver refuses a negative key code with a bus error rather than passing it on.
    QDBusMessage wrong = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), QStringLiteral("/com/orvel/Lumivo/Machine"),
                                                        QStringLiteral("com.orvel.Lumivo.Machine"), QStringLiteral("KeyDown"));
    wrong.setArguments({-1, qulonglong(0)});
    EXPECT_EQ(QDBusConnection::sessionBus().call(wrong).type(), QDBusMessage::ErrorMessage) << "a key code out of range is refused";
}

// Without the application, list fails with exit code 1 and says so, while version still succeeds
// with exit code 0.
TEST_F(EndToEndTest, WithoutTheApplication)
{
    stopApp();
    const ToolRun list = lumivo({QStringLiteral("list")});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.err, QStringLiteral("Error: Lumivo is not running. Please start Lumivo first.\n"));
    EXPECT_TRUE(list.out.isEmpty());

    const ToolRun version = lumivo({QStringLiteral("version"), QStringLiteral("--human")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("Lumivo CLI 3.9.1\nLumivo App not running\n"));
}

namespace {

// The lock schedule's id. The tests use it whole, lower-cased, and by its first eight characters.
const QString lockSchedule = QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F");

// The application with two presets for the DELL monitor and two schedules, the lock one disabled.
class PresetsEndToEndTest : public EndToEndTest {
protected:
    // Two legacy presets for display 2 (brightness 30 and 10) and one display-state preset that
    // powers display 2 off. The settings store each list base64-encoded under "$data".
    QByteArray settingsDocument() const override
    {
        const QByteArray presets = R"([
            {"name": "Evening", "createdOn": 650000000, "isLegacyPreset": true, "uuidMap": [], "displayState": [],
             "data": [{"id": 2, "name": "DELL U2720Q", "type": "external", "gpu": "Intel Iris", "brightness": 30, "xdrBrightness": 0}]},
            {"name": "Night", "createdOn": 650001000, "isLegacyPreset": true, "uuidMap": [], "displayState": [],
             "data": [{"id": 2, "name": "DELL U2720Q", "type": "external", "gpu": "Intel Iris", "brightness": 10, "xdrBrightness": 0}]},
            {"name": "Lights Out", "createdOn": 650002000, "isLegacyPreset": false, "data": [],
             "displayState": [{"displayName": "DELL U2720Q", "displayUuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
                               "includedInPreset": true, "shouldPowerOff": true, "isSyncSource": false}]}])";
        // A time schedule that is enabled and runs the first preset, and a lock schedule that is
        // disabled and runs the second.
        const QByteArray schedules = R"([
            {"id": "6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47", "trigger": "time", "presetId": "Evening", "isEnabled": true,
             "triggerConfiguration": {"time": {"_0": {"hour": 9, "minute": 0, "daysOfWeek": [2, 3, 4, 5, 6]}}}},
            {"id": "0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F", "trigger": "lock", "presetId": "Night", "isEnabled": false,
             "triggerConfiguration": {"lock": {}}}])";
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_quenmark_lumivo_presets": {"$data": ")" + presets.toBase64() + R"("},
                   "com_lumivo_schedules": {"$data": ")" + schedules.toBase64() + R"("}})";
    }
    // Whether a Set VCP Feature of `code` to `value` reached the display's monitor.
    bool monitorGot(uint32_t display, uint8_t code, uint8_t value) const
    {
        // toUpper turns the hex digits upper-case but also changes "i2c write", so replace
        // restores it. For example, monitorGot(2, 0x10, 30) looks for "2 i2c write 6E 51 84 03 10
        // 00 1E ". The i2c transport ties it to x86_64 machines.
        const QString prefix = QStringLiteral("%1 i2c write 6E 51 84 03 %2 00 %3 ")
                                   .arg(display)
                                   .arg(code, 2, 16, QLatin1Char('0'))
                                   .arg(value, 2, 16, QLatin1Char('0'))
                                   .toUpper()
                                   .replace(QStringLiteral("I2C WRITE"), QStringLiteral("i2c write"));
        // The trace is read again on each call, so it can sit inside waitFor.
        const QStringList lines = traceLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
    // Runs "<what> list" and returns the JSON array, which is empty if the output is not an array.
    QJsonArray listed(const QString& what)
    {
        const ToolRun run = lumivo({what, QStringLiteral("list")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    }
    // A missing id fails the test and returns false, so an absent schedule never reads as enabled.
    bool scheduleEnabled(const QString& id)
    {
        for (const QJsonValue& v : listed(QStringLiteral("schedule")))
            if (v.toObject().value(QStringLiteral("id")).toString() == id)
                return v.toObject().value(QStringLiteral("isEnabled")).toBool();
        ADD_FAILURE() << "no schedule " << id.toStdString();
        return false;
    }
    // Opens a link the way the desktop does: a second start hands it to the running application.
    void openLink(const QString& link)
    {
        // Blocks until the second start has handed the link over and exited. Exit code 0 means it
        // was handed over, not that it was applied.
        QProcess second;
        second.setProcessEnvironment(app.processEnvironment());
        second.start(QStringLiteral(LUMIVO_APP), {link});
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    }
};

} // namespace

TEST_F(PresetsEndToEndTest, PresetsAreListedAndActivatedNowOrLater)
{
    const QJsonArray presets = listed(QStringLiteral("preset"));
    ASSERT_EQ(presets.size(), 3);
    // Presets are listed in their stored order. displayCount counts each preset's displays; Night
    // has one.
    EXPECT_EQ(presets[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Evening"));
    EXPECT_EQ(presets[1].toObject().value(QStringLiteral("displayCount")).toInt(), 1);

    // The preset name matches regardless of case.
    const ToolRun now = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("evening")});
    ASSERT_EQ(now.exitCode, 0) << now.err.toStdString();
    // The first preset's brightness of 30 reaches display 2's monitor.
    EXPECT_TRUE(waitFor([&] { return monitorGot(2, 0x10, 30); })) << traceLines().join(QLatin1Char('\n')).toStdString();

    const ToolRun later = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Night"), QStringLiteral("--delay"),
                                  QStringLiteral("3")});
    ASSERT_EQ(later.exitCode, 0) << later.err.toStdString();
    // With a delay of 3 s the tool answers first, and the write of 10 has not happened yet.
    EXPECT_FALSE(monitorGot(2, 0x10, 10)) << "the tool answers before the preset is applied";
    EXPECT_TRUE(waitFor([&] { return monitorGot(2, 0x10, 10); }));

    const ToolRun missing = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Morning")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, QStringLiteral("Error: Preset not found: Morning\n"));

    // The widget's link.
    const auto thirtySent = [this] {
        const QStringList lines = traceLines();
        return std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("2 i2c write 6E 51 84 03 10 00 1E ")); });
    };
    const auto before = thirtySent();
    openLink(QStringLiteral("lumivo://activate-preset?name=Evening"));
    EXPECT_TRUE(waitFor([&] { return thirtySent() > before; })) << "applied a second time";
}

TEST_F(PresetsEndToEndTest, APowerOffNobodyAcceptedIsReportedAsRefused)
{
    // The preset powers display 2 off, and the power-off warning has not been accepted in these
    // settings. The application refuses and reports it as a control that is not supported.
    const ToolRun run = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Lights Out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Error: Control not supported: power of DELL U2720Q: the power-off warning "
                                      "has not been accepted\n"));
    // No power write reached display 2.
    EXPECT_FALSE(monitorGot(2, 0xD6, 5));
}

TEST_F(PresetsEndToEndTest, SchedulesAreEnabledAndDisabledByTheirIdOrAUniqueLeadingPart)
{
    EXPECT_FALSE(scheduleEnabled(lockSchedule));
    // An id in lower case matches the stored upper-case id.
    const ToolRun enable = lumivo({QStringLiteral("schedule"), QStringLiteral("enable"), lockSchedule.toLower()});
    ASSERT_EQ(enable.exitCode, 0) << enable.err.toStdString();
    EXPECT_TRUE(scheduleEnabled(lockSchedule));

    // Locking the screen now runs the schedule's preset, three seconds later.
    platform::DistributedNotificationCenter::shared().post(QStringLiteral("com.apple.screenIsLocked"));
    EXPECT_TRUE(waitFor([&] { return monitorGot(2, 0x10, 10); })) << traceLines().join(QLatin1Char('\n')).toStdString();

    // An empty argument is refused as an empty id and changes nothing.
    const ToolRun empty = lumivo({QStringLiteral("schedule"), QStringLiteral("disable"), QString()});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, QStringLiteral("Error: Invalid value: the schedule id is empty\n"));
    EXPECT_TRUE(scheduleEnabled(lockSchedule)) << "an empty id selects no schedule";

    // The first eight characters are a prefix that only one schedule has, so they select it.
    const ToolRun partial = lumivo({QStringLiteral("schedule"), QStringLiteral("disable"), lockSchedule.left(8)});
    ASSERT_EQ(partial.exitCode, 0) << partial.err.toStdString();
    EXPECT_FALSE(scheduleEnabled(lockSchedule));
    EXPECT_TRUE(scheduleEnabled(QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47")));

    const ToolRun help = lumivo({QStringLiteral("schedule"), QStringLiteral("enable"), QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("Schedule UUID (or unique prefix)."))) << help.out.toStdString();

    // The widget's toggle.
    openLink(QStringLiteral("lumivo://schedule-set-enabled?id=") + lockSchedule + QStringLiteral("&enabled=true"));
    EXPECT_TRUE(waitFor([&] { return scheduleEnabled(lockSchedule); }));
}

namespace {

// Stored presets whose data is not base64 and stored schedules that are not JSON.
class UnreadableListsEndToEndTest : public PresetsEndToEndTest {
protected:
    // The presets blob is not valid base64, and the schedules blob decodes to JSON cut short after
    // its first key.
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_quenmark_lumivo_presets": {"$data": "@@not base64!!"},
                   "com_lumivo_schedules": {"$data": ")" + QByteArray("[{\"id\": ").toBase64() + R"("}})";
    }
    // The settings file as it is on disk now, so the test can check that the application left the
    // unreadable blobs alone.
    QJsonObject storedSettings() const
    {
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace

TEST_F(UnreadableListsEndToEndTest, AreAnErrorAndStayAsTheyAre)
{
    // The expected values come from the document the fixture wrote at SetUp.
    const QJsonObject before = QJsonDocument::fromJson(settingsDocument()).object();
    const QString presets = QStringLiteral("Error: The stored presets cannot be read; they are kept as they are.\n");
    const QString schedules = QStringLiteral("Error: The stored schedules cannot be read; they are kept as they are.\n");
    const struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{QStringLiteral("preset"), QStringLiteral("list")}, presets},
        {{QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Evening")}, presets},
        {{QStringLiteral("schedule"), QStringLiteral("list")}, schedules},
        {{QStringLiteral("schedule"), QStringLiteral("enable"), lockSchedule}, schedules},
    };
    // Each command that needs the unreadable list fails with exit code 1, prints its own error and
    // writes nothing on standard output.
    for (const auto& c : cases) {
        const ToolRun run = lumivo(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.err, c.err) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // The application did not replace either unreadable blob, for instance with an empty list.
    for (const char* key : {"com_quenmark_lumivo_presets", "com_lumivo_schedules"})
        EXPECT_EQ(storedSettings().value(QLatin1String(key)), before.value(QLatin1String(key))) << key;
}

namespace {

// The application on a disk that takes no settings: every file it writes is held to 4 kB (its replies
// fit), and its settings, padded past that, cannot be rewritten. The refusal is a real one (EFBIG).
class RefusedWritesEndToEndTest : public PresetsEndToEndTest {
protected:
    // Large enough for a reply file, smaller than the padded settings file.
    static constexpr rlim_t fileSizeLimit = 4096;
    void SetUp() override
    {
        // The modifier runs in the child before exec, so the limit applies to the application. An
        // ignored SIGXFSZ stays ignored across exec, so a write past the limit fails with EFBIG
        // instead of ending the process.
        app.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN); // kept across exec: a write past the limit fails instead
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit is lowered; the hard limit stays as it was.
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        // The modifier has to be set before the base SetUp, which starts the application.
        PresetsEndToEndTest::SetUp();
    }
    QByteArray settingsDocument() const override
    {
        // A stored preference record for display 2 means its control-mode change must rewrite the
        // settings. The padding of 4096 characters keeps the file over the limit, so every rewrite
        // fails.
        const QByteArray record = R"([{"cfuuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "name": "DELL U2720Q", "displayName": "DELL U2720Q",
            "preferredControlMode": "external", "showsBrightnessControl": true, "showsContrastControl": true, "showsVolumeControl": true}])";
        QByteArray document = PresetsEndToEndTest::settingsDocument();
        // The closing brace is cut off so more keys can be appended, and it is put back at the
        // end.
        document.chop(1); // the closing brace
        return document + R"(, "com_quenmark_lumivo_display_preferences": {"$data": ")" + record.toBase64() + R"("}, "padding": ")"
            + QByteArray(int(fileSizeLimit), 'x') + R"("})";
    }
    QByteArray stored() const
    {
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

} // namespace

// Every command that stores something and could not says so and fails; what the application answers
// afterwards is what is stored.
TEST_F(RefusedWritesEndToEndTest, ACommandThatCouldNotStoreSaysSoAndFails)
{
    // The file's bytes before any command; the test ends by checking them unchanged.
    const QByteArray before = stored();
    const struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{QStringLiteral("schedule"), QStringLiteral("disable"), QStringLiteral("6F1C8E2A")},
         QStringLiteral("Error: The schedules could not be saved: file too large\n")},
        {{QStringLiteral("schedule"), QStringLiteral("enable"), lockSchedule}, QStringLiteral("Error: The schedules could not be saved: file too large\n")},
        {{QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--control-mode"), QStringLiteral("software")},
         QStringLiteral("Error: The control mode of DELL U2720Q could not be saved: file too large\n")},
        {{QStringLiteral("set"), QStringLiteral("LG HDR 4K"), QStringLiteral("--control-mode"), QStringLiteral("ddc")},
         QStringLiteral("Error: The control mode of LG HDR 4K could not be saved: file too large\n")},
    };
    for (const auto& c : cases) {
        const ToolRun run = lumivo(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.err, c.err) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // After the failed saves, the application answers with the stored states: the time schedule
    // still enabled, the lock schedule still disabled.
    EXPECT_TRUE(scheduleEnabled(QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47")));
    EXPECT_FALSE(scheduleEnabled(lockSchedule));
    const ToolRun get = lumivo({QStringLiteral("get"), QStringLiteral("DELL U2720Q"), QStringLiteral("--json")});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    // Display 2 still reports the control mode it has in the settings file.
    EXPECT_EQ(QJsonDocument::fromJson(get.out.toUtf8()).object().value(QStringLiteral("controlMode")).toString(), QStringLiteral("external"));
    // The file is byte for byte what it was, so no write was partly applied.
    EXPECT_EQ(stored(), before);
}

TEST_F(PresetsEndToEndTest, SyncIsSwitchedOnAndOffAndCarriesLevels)
{
    const auto status = [&] {
        const ToolRun run = lumivo({QStringLiteral("sync"), QStringLiteral("status")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out.toUtf8()).object();
    };
    // With sync off, the status object holds only isEnabled.
    EXPECT_EQ(status(), (QJsonObject{{QStringLiteral("isEnabled"), false}}));

    // The second enable on the same display keeps sync on and returns the same source.
    for (int twice = 0; twice < 2; ++twice) { // enabling the host again keeps it on
        const ToolRun enable = lumivo({QStringLiteral("sync"), QStringLiteral("enable"), QStringLiteral("DELL U2720Q")});
        ASSERT_EQ(enable.exitCode, 0) << enable.err.toStdString();
        const QJsonObject on = QJsonDocument::fromJson(enable.out.toUtf8()).object();
        EXPECT_TRUE(on.value(QStringLiteral("isEnabled")).toBool());
        EXPECT_EQ(on.value(QStringLiteral("sourceDisplayName")).toString(), QStringLiteral("DELL U2720Q"));
        EXPECT_EQ(on.value(QStringLiteral("sourceDisplayUUID")).toString(), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"));
    }
    EXPECT_TRUE(status().value(QStringLiteral("isEnabled")).toBool());

    ASSERT_EQ(lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"), QStringLiteral("40")}).exitCode, 0);
    // Display 2 leads, so display 3 follows to 40.
    EXPECT_TRUE(waitFor([&] { return monitorGot(3, 0x10, 40); })) << "the LG follows";

    const ToolRun disable = lumivo({QStringLiteral("sync"), QStringLiteral("disable")});
    ASSERT_EQ(disable.exitCode, 0) << disable.err.toStdString();
    EXPECT_EQ(status(), (QJsonObject{{QStringLiteral("isEnabled"), false}}));
    ASSERT_EQ(lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"), QStringLiteral("45")}).exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return monitorGot(2, 0x10, 45); }));
    // After disable, display 2 takes 45 and display 3 does not follow.
    EXPECT_FALSE(monitorGot(3, 0x10, 45));
}

namespace {

// Owns the application's bus name and answers each request with a canned reply, recording the URLs.
class FakeResponderTest : public ::testing::Test {
protected:
    // No application runs. An ApplicationBus of this process takes the application's name and
    // sends each URL to the handler, which records it and answers unless silent is set.
    void SetUp() override
    {
        ASSERT_TRUE(end_to_end::applicationNameFree());
        // The handler's second argument is not used here.
        bus = std::make_unique<ApplicationBus>([this](const QStringList& urls, bool) {
            for (const QString& text : urls) {
                received.append(text);
                if (silent)
                    continue;
                // The reply is keyed by the request_id in the URL's query, which the tool waits
                // on.
                answer(QUrlQuery(QUrl(text)).queryItemValue(QStringLiteral("request_id")));
            }
        });
        // Any other registration result means the name is owned elsewhere, and every test here
        // would talk to the wrong owner.
        ASSERT_EQ(bus->registerOnBus(), ApplicationBus::Registration::registered);
    }
    // Destroying the bus releases the name for the next test.
    void TearDown() override { bus.reset(); }

    // Writes the reply as the application does, a temporary renamed into place (the tool, polling, never
    // reads it half-written), and announces it.
    void answer(const QString& id) const
    {
        // The reply is written to a temporary file in /tmp with the ".lumivo-cli-" prefix and
        // renamed to /tmp/lumivo-cli-<id>.json. The notice is posted after that, so the file is
        // complete by the time the tool hears of it.
        EXPECT_TRUE(platform::writeFileAtomically(QStringLiteral("/tmp/lumivo-cli-") + id + QStringLiteral(".json"), reply, platform::Sync::no,
                                                  QStringLiteral(".lumivo-cli-")));
        platform::DistributedNotificationCenter::shared().post(QStringLiteral("com.orvel.lumivo.cli.response.") + id);
    }
    // Both read the last request received, so they are called only after at least one command.
    QUrlQuery lastQuery() const { return QUrlQuery(QUrl(received.last())); }
    QString lastAction() const { return QUrl(received.last()).path(); }

    std::unique_ptr<ApplicationBus> bus;
    QStringList received;
    // The default reply is a bare success with no data, which the tool prints as "OK" in human
    // form.
    QByteArray reply = R"({"success": true})";
    bool silent = false;
};

} // namespace

// Each command has a URL path and query items in a fixed order, with request_id always last. For
// example, a delay of "2" is sent as "2.0", "+7" is sent as "7", and get --all sends the display
// "__all__" with the properties in a fixed order, "brightness,volume".
TEST_F(FakeResponderTest, CommandsSendTheirActionAndItems)
{
    struct Case {
        QStringList args;
        const char* path;
        std::vector<std::pair<const char*, const char*>> items;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("preset"), QStringLiteral("list")}, "/preset-list", {}},
        {{QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Movie Night"), QStringLiteral("--delay"), QStringLiteral("2")},
         "/preset-activate", {{"name", "Movie Night"}, {"delay", "2.0"}}},
        {{QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Work"), QStringLiteral("--delay"), QStringLiteral("0.5")},
         "/preset-activate", {{"name", "Work"}, {"delay", "0.5"}}},
        {{QStringLiteral("schedule"), QStringLiteral("enable"), QStringLiteral("9e3f52b1")}, "/schedule-enable", {{"id", "9e3f52b1"}}},
        {{QStringLiteral("schedule"), QStringLiteral("disable"), QStringLiteral("ABC")}, "/schedule-disable", {{"id", "ABC"}}},
        {{QStringLiteral("sync")}, "/sync-status", {}},
        {{QStringLiteral("sync"), QStringLiteral("--json")}, "/sync-status", {}},
        {{QStringLiteral("sync"), QStringLiteral("enable"), QStringLiteral("--index"), QStringLiteral("0")}, "/sync-enable", {{"display_index", "0"}}},
        {{QStringLiteral("sync"), QStringLiteral("disable")}, "/sync-disable", {}},
        {{QStringLiteral("samsung"), QStringLiteral("Living Room TV"), QStringLiteral("VOLUME-UP")}, "/samsung",
         {{"display", "Living Room TV"}, {"command", "VOLUME-UP"}}},
        {{QStringLiteral("lg"), QStringLiteral("Den"), QStringLiteral("source:HDMI_1")}, "/lg", {{"display", "Den"}, {"command", "source:HDMI_1"}}},
        {{QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--volume"), QStringLiteral("--brightness")}, "/get",
         {{"display", "__all__"}, {"property", "brightness,volume"}}},
        {{QStringLiteral("set"), QStringLiteral("--uuid"), QStringLiteral("X Y"), QStringLiteral("--rotation"), QStringLiteral("-90"),
          QStringLiteral("--control-mode"), QStringLiteral("DDC/CI")},
         "/set", {{"display_uuid", "X Y"}, {"rotation", "-90"}, {"control_mode", "DDC/CI"}}},
        {{QStringLiteral("set"), QStringLiteral("Écran"), QStringLiteral("--input"), QStringLiteral("HDMI 1"), QStringLiteral("--xdr-brightness"), QStringLiteral("+7")},
         "/set", {{"display", "Écran"}, {"input", "HDMI 1"}, {"xdr_brightness", "7"}}},
    };
    for (const Case& c : cases) {
        // --human is added unless the case already asks for --json. mid(1) of a one-element list
        // is empty, so "sync --json" runs as it is.
        const ToolRun run = lumivo(c.args + QStringList{QStringLiteral("--human")}.mid(c.args.contains(QStringLiteral("--json")) ? 1 : 0));
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(run.exitCode, 0) << what << ": " << run.err.toStdString();
        EXPECT_EQ(lastAction(), QString::fromLatin1(c.path)) << what;
        const QUrlQuery query = lastQuery();
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // One item per expected pair plus request_id. The raw URL is printed on a mismatch.
        ASSERT_EQ(items.size(), qsizetype(c.items.size() + 1)) << what << " " << received.last().toStdString();
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(items[qsizetype(i)].first, QString::fromUtf8(c.items[i].first)) << what;
            EXPECT_EQ(items[qsizetype(i)].second, QString::fromUtf8(c.items[i].second)) << what;
        }
        EXPECT_EQ(items.last().first, QStringLiteral("request_id")) << what;
    }
}

TEST_F(FakeResponderTest, RepliesArePrintedAndCleanedUp)
{
    reply = R"({"success": true, "data": {"isEnabled": false}})";
    ToolRun run = lumivo({QStringLiteral("sync"), QStringLiteral("status"), QStringLiteral("--human")});
    EXPECT_EQ(run.out, QStringLiteral("  Is Enabled: No\n"));
    // The tool removes the reply file once it has read it.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/lumivo-cli-") + lastQuery().queryItemValue(QStringLiteral("request_id"))
                               + QStringLiteral(".json")))
        << "the tool deletes the reply it read";

    // success false makes the tool exit 1 and print the error after "Error: ".
    reply = R"({"success": false, "error": "Preset not found: Work"})";
    run = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Work")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Error: Preset not found: Work\n"));

    // A success that is not a boolean is not taken as true. The tool fails and prints an error of
    // its own.
    reply = R"({"success": 1})";
    run = lumivo({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Error: ")));

    reply = R"({"success": true})";
    run = lumivo({QStringLiteral("sync"), QStringLiteral("disable"), QStringLiteral("--human")});
    // A success with no data prints "OK" in human form and nothing at all in JSON form.
    EXPECT_EQ(run.out, QStringLiteral("OK\n"));
    run = lumivo({QStringLiteral("sync"), QStringLiteral("disable"), QStringLiteral("--json")});
    EXPECT_EQ(run.out, QString());
}

// Stored names reach the terminal spelled: no escape sequence, bell, carriage return or direction override
// of a name is written raw, in the list or in an error that quotes it, while emoji print as typed; --json
// gives the names as they are.
TEST_F(FakeResponderTest, NamesNeverWriteControlCharactersToTheTerminal)
{
    // Names with escape sequences and a bell, a carriage return, a direction override, a
    // zero-width space, and emoji that use a variation selector and joiners.
    const QStringList names{QStringLiteral("Red\x1B[31mALERT\x1B[0m \x1B]0;TITLE\x07"), QStringLiteral("Night\rDay"),
                            QStringLiteral(u"\u202EthgiN"), QStringLiteral(u"Night\u200B"), QStringLiteral(u"\u2600\uFE0F Day"),
                            QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")};
    QJsonArray presets;
    for (const QString& name : names)
        presets.append(QJsonObject{{"id", name}, {"name", name}, {"createdOn", 700000000.5}, {"displayCount", 1}, {"isLegacy", false}});
    reply = QJsonDocument(QJsonObject{{"success", true}, {"data", presets}}).toJson();
    // Counts characters that must never reach the terminal raw: controls other than newline,
    // U+202E and U+200B.
    const auto raw = [](const QString& text) {
        return std::count_if(text.begin(), text.end(), [](QChar c) {
            return (c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x202E || c.unicode() == 0x200B;
        });
    };
    ToolRun run = lumivo({QStringLiteral("preset"), QStringLiteral("list"), QStringLiteral("--human")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(raw(run.out), 0) << run.out.toStdString();
    for (const QString& spelled : {QStringLiteral("[0] Red\\u001B[31mALERT\\u001B[0m \\u001B]0;TITLE\\u0007\n"),
                                   QStringLiteral("[1] Night\\u000DDay\n"), QStringLiteral("[2] \\u202EthgiN\n"),
                                   QStringLiteral("[3] Night\\u200B\n"), QStringLiteral(u"[4] \u2600\uFE0F Day\n"),
                                   QStringLiteral(u"[5] \U0001F468\u200D\U0001F469\u200D\U0001F467 Family\n")})
        EXPECT_TRUE(run.out.contains(spelled)) << spelled.toStdString();

    run = lumivo({QStringLiteral("preset"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0);
    // JSON output carries the names unchanged, so the parsed array equals the one that was sent.
    EXPECT_EQ(QJsonDocument::fromJson(run.out.toUtf8()).array(), presets) << "JSON carries the names as they are";

    reply = QJsonDocument(QJsonObject{{"success", false}, {"error", QStringLiteral("Preset not found: ") + names[0]}}).toJson();
    run = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Red")});
    EXPECT_EQ(run.exitCode, 1);
    // An error that quotes a name is spelled the same way as the list.
    EXPECT_EQ(run.err, QStringLiteral("Error: Preset not found: Red\\u001B[31mALERT\\u001B[0m \\u001B]0;TITLE\\u0007\n"));
}

TEST_F(FakeResponderTest, AReplyThatNeverComesTimesOut)
{
    // The responder records the request but never answers, so only the tool's 0.3 s timeout ends
    // the run.
    silent = true;
    const ToolRun run = lumivo({QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("0.3")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Error: Timed out waiting for response from Lumivo.\n"));
    // The request was delivered once and not sent again.
    EXPECT_EQ(received.size(), 1);
}

TEST_F(FakeResponderTest, ABusyApplicationDoesNotStretchTheTimeOut)
{
    // The application is busy for longer than the time-out before it takes the request, then answers
    // it well within twice the time-out.
    bus = std::make_unique<ApplicationBus>([this](const QStringList& urls, bool) {
        // The handler blocks this process for 3 s, longer than the tool's 2 s timeout, so the
        // request is taken late and answered within twice the timeout.
        received.append(urls);
        QThread::msleep(3000);
        answer(QUrlQuery(QUrl(urls.first())).queryItemValue(QStringLiteral("request_id")));
    });
    // The new bus is built before the old one is destroyed by the assignment. The old owner's
    // departure may still be travelling through the bus, so the name is awaited free before
    // registering.
    ASSERT_TRUE(waitFor([] { return !busNameOwned(QStringLiteral("com.orvel.Lumivo")); }, 2000));
    ASSERT_EQ(bus->registerOnBus(), ApplicationBus::Registration::registered);
    const ToolRun run = lumivo({QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 1);
    // The tool still times out after its own 2 s. Time spent waiting on the busy handover counts
    // against the timeout.
    EXPECT_EQ(run.err, QStringLiteral("Error: Timed out waiting for response from Lumivo.\n"));
    ASSERT_EQ(received.size(), 1);
    // The late reply outlived its tool.
    QFile::remove(QStringLiteral("/tmp/lumivo-cli-") + lastQuery().queryItemValue(QStringLiteral("request_id")) + QStringLiteral(".json"));
}

// A request the application refuses without handling it ends the tool with the refusal as soon as it
// comes: long before the time-out, which the tool would otherwise wait out whole.
TEST_F(FakeResponderTest, ARefusalIsSaidAtOnce)
{
    // This responder serves a user other than the tool's.
    bus = std::make_unique<ApplicationBus>([this](const QStringList& urls, bool) { received.append(urls); },
                                           QStringLiteral("com.orvel.Lumivo"), ::getuid() + 1);
    ASSERT_TRUE(waitFor([] { return !busNameOwned(QStringLiteral("com.orvel.Lumivo")); }, 2000));
    ASSERT_EQ(bus->registerOnBus(), ApplicationBus::Registration::registered);
    QElapsedTimer waited;
    waited.start();
    const ToolRun run = lumivo({QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("120")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Error: Lumivo serves only its own user.\n"));
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(received.isEmpty());
    // 60 s is half the 120 s timeout. Staying under it shows the refusal ended the wait.
    EXPECT_LT(waited.elapsed(), 60000) << "the refusal ended the wait, not the time-out";
}

// `version` never fails for want of the application, but says which want it is: none running, one that
// refuses (the handover, or its reply), or one that does not answer.
TEST_F(FakeResponderTest, VersionTellsAnAbsentARefusingAndASilentApplicationApart)
{
    // Each case prepares the fixture, then version runs in both forms. The cases run in order and
    // build on each other: silent is never reset, so the cases after it rely on replacing or
    // removing the bus.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString app;
        // Only the silent case needs a short timeout; every other case answers or refuses well
        // before 60 s.
        const char* timeout = "60"; // only the silent one is waited out
    };
    // Replaces the responder with one for another uid, as ARefusalIsSaidAtOnce does.
    const auto serveAnotherUser = [this] {
        bus = std::make_unique<ApplicationBus>([this](const QStringList& urls, bool) { received.append(urls); },
                                               QStringLiteral("com.orvel.Lumivo"), ::getuid() + 1);
        ASSERT_TRUE(waitFor([] { return !busNameOwned(QStringLiteral("com.orvel.Lumivo")); }, 2000));
        ASSERT_EQ(bus->registerOnBus(), ApplicationBus::Registration::registered);
    };
    const std::vector<Case> cases{
        {"answering", [this] { reply = R"({"success": true, "data": {"appVersion": "3.9.1", "buildNumber": "391"}})"; },
         QStringLiteral("3.9.1 (391)")},
        {"refusing in its reply", [this] { reply = R"({"success": false, "error": "Onboarding is not finished."})"; },
         QStringLiteral("running, but it refused the request: Onboarding is not finished.")},
        {"silent", [this] { silent = true; }, QStringLiteral("running, but not answering"), "0.3"},
        {"refusing the handover", serveAnotherUser,
         QStringLiteral("running, but it refused the request: Lumivo serves only its own user.")},
        {"absent", [this] {
             // Destroying the bus leaves the name unowned, which version reports as not running.
             bus.reset();
             ASSERT_TRUE(waitFor([] { return !busNameOwned(QStringLiteral("com.orvel.Lumivo")); }, 2000));
         },
         QStringLiteral("not running")},
    };
    for (const Case& c : cases) {
        c.arrange();
        const QString timeout = QString::fromLatin1(c.timeout);
        const ToolRun human = lumivo({QStringLiteral("version"), QStringLiteral("--human"), QStringLiteral("--timeout"), timeout});
        EXPECT_EQ(human.exitCode, 0) << c.what;
        EXPECT_EQ(human.out, QStringLiteral("Lumivo CLI 3.9.1\nLumivo App %1\n").arg(c.app)) << c.what;
        const ToolRun json = lumivo({QStringLiteral("version"), QStringLiteral("--json"), QStringLiteral("--timeout"), timeout});
        EXPECT_EQ(json.exitCode, 0) << c.what;
        const QString app = QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("appVersion")).toString();
        // The JSON appVersion is the human text up to " (". For example, "3.9.1 (391)" gives
        // "3.9.1", and "not running" stays whole.
        EXPECT_EQ(app, c.app.section(QStringLiteral(" ("), 0, 0)) << c.what;
    }
}

// The versions the application sends are printed by `version` itself: its JSON, too, holds no escape of half
// a surrogate pair, which strict readers refuse.
TEST_F(FakeResponderTest, VersionJsonCarriesNoHalfSurrogatePair)
{
    // The reply ends its version with a lone high surrogate and starts its build number with a
    // lone low surrogate.
    reply = R"({"success": true, "data": {"appVersion": "3.9\ud800", "buildNumber": "\udc00391"}})";
    const ToolRun json = lumivo({QStringLiteral("version"), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0);
    // JSON output replaces each lone surrogate with U+FFFD and adds cliVersion.
    EXPECT_EQ(json.out.toStdString(),
              QStringLiteral(u"{\n  \"appVersion\" : \"3.9\uFFFD\",\n  \"buildNumber\" : \"\uFFFD391\",\n  \"cliVersion\" : \"3.9.1\"\n}\n").toStdString());
    const ToolRun human = lumivo({QStringLiteral("version"), QStringLiteral("--human")});
    EXPECT_EQ(human.out.toStdString(), "Lumivo CLI 3.9.1\nLumivo App 3.9\\uD800 (\\uDC00391)\n");
}

TEST_F(FakeResponderTest, ALinkPlantedAsTheReplyIsNotFollowed)
{
    // The responder answers with a symbolic link to another file instead of a reply.
    bus = std::make_unique<ApplicationBus>([this](const QStringList& urls, bool) {
        received.append(urls);
        const QString id = QUrlQuery(QUrl(urls.first())).queryItemValue(QStringLiteral("request_id"));
        // A symbolic link takes the reply's path and points at another file. The notice follows as
        // for a real reply.
        QFile::link(QStringLiteral("/etc/hostname"), QStringLiteral("/tmp/lumivo-cli-") + id + QStringLiteral(".json"));
        platform::DistributedNotificationCenter::shared().post(QStringLiteral("com.orvel.lumivo.cli.response.") + id);
    });
    ASSERT_TRUE(waitFor([] { return !busNameOwned(QStringLiteral("com.orvel.Lumivo")); }, 2000));
    ASSERT_EQ(bus->registerOnBus(), ApplicationBus::Registration::registered);
    const ToolRun run = lumivo({QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("0.3")});
    EXPECT_EQ(run.exitCode, 1);
    // The tool does not read through the link, so it finds no reply and times out.
    EXPECT_EQ(run.err, QStringLiteral("Error: Timed out waiting for response from Lumivo.\n"));
}

namespace {

// Writes the reply to the request in `url` as the application does, a temporary renamed into place, and
// announces it unless `announce` is off.
void replyTo(const QString& url, const QByteArray& reply, bool announce = true)
{
    // A free-standing version of FakeResponderTest::answer for NameHolder callbacks. With announce
    // off, the tool can find the reply only by looking for the file itself.
    const QString id = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("request_id"));
    EXPECT_TRUE(platform::writeFileAtomically(QStringLiteral("/tmp/lumivo-cli-") + id + QStringLiteral(".json"), reply, platform::Sync::no,
                                              QStringLiteral(".lumivo-cli-")));
    if (announce)
        platform::DistributedNotificationCenter::shared().post(QStringLiteral("com.orvel.lumivo.cli.response.") + id);
}

// A connection of this process's own that holds the application's name, or waits in its queue, as
// another program may: one that serves nothing at Lumivo's object, one that serves another object there,
// or one that takes each request as Lumivo does (an empty answer at once, unless `answersCalls` is off)
// and then does what `onTaken` says.
class NameHolder {
public:
    // nothing owns the name with no object; anotherObject exports a plain QObject at the
    // application's path; lumivo answers calls there as the application does.
    enum class Serves { nothing, anotherObject, lumivo };

    // Each holder needs its own connection name, because connectToBus returns the existing
    // connection for a name already in use.
    explicit NameHolder(const char* connectionName) : m_connectionName(QString::fromLatin1(connectionName)) {}
    // A holder left holding at the end of a test still releases the name and disconnects.
    ~NameHolder() { giveUp(); }

    // Connects and serves `serves`: owns the name from now on, or with `queue` waits for it behind its owner.
    void hold(Serves serves, bool queue = false)
    {
        // The last holder's departure may still be on its way through the bus.
        if (!queue) {
            ASSERT_TRUE(waitFor([] { return !applicationOnBus(); }, 10000));
        }
        // A private connection, separate from this process's sessionBus, so it has its own unique
        // name and can own or queue for the name independently.
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        ASSERT_TRUE(m_connection->isConnected());
        if (serves == Serves::anotherObject) {
            ASSERT_TRUE(m_connection->registerObject(QStringLiteral("/com/orvel/Lumivo"), &m_anotherObject, QDBusConnection::ExportScriptableContents));
        }
        if (serves == Serves::lumivo) {
            // answersCalls is read when the object is built, so it must be set before hold;
            // changing it later does not affect this holder. The first argument of each call is
            // taken as the list of URLs.
            m_lumivo = std::make_unique<TakesRequests>(answersCalls, [this](const QDBusMessage& call) {
                taken.append(call.arguments().value(0).toStringList());
                if (onTaken)
                    onTaken(taken.last());
            });
            ASSERT_TRUE(m_connection->registerVirtualObject(QStringLiteral("/com/orvel/Lumivo"), m_lumivo.get()));
        }
        // DontQueueService must find the name free. QueueService places the holder behind the
        // current owner, and the expected reply differs accordingly.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = m_connection->interface()->registerService(
            QStringLiteral("com.orvel.Lumivo"), queue ? QDBusConnectionInterface::QueueService : QDBusConnectionInterface::DontQueueService);
        ASSERT_TRUE(registered.isValid()) << registered.error().message().toStdString();
        ASSERT_EQ(registered.value(), queue ? QDBusConnectionInterface::ServiceQueued : QDBusConnectionInterface::ServiceRegistered);
    }
    // The bus has given it the name.
    bool holdsName() const
    {
        // True only when the bus reports this connection's unique name as the owner, so a queued
        // holder reads false until it is promoted.
        return m_connection && QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("com.orvel.Lumivo")).value()
            == m_connection->baseService();
    }
    // Gives the name up (or its place in the queue), staying connected, once the bus has answered.
    void release()
    {
        // Gives up the name or the queue place and stays connected, so any reply still on its way
        // from this connection can go out.
        if (m_connection)
            m_connection->interface()->unregisterService(QStringLiteral("com.orvel.Lumivo"));
    }
    // Closes the connection without a word, as a process that is killed does.
    void closeAbruptly()
    {
        // The handle is dropped and then the named connection is closed. The bus sees the
        // connection vanish with no release first.
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    // Gives the name up in order, so the next holder finds it free, and closes the connection, as Lumivo
    // does as it ends.
    void giveUp()
    {
        // Releasing first means the name passes in order, to the next queued holder or to nobody.
        release();
        closeAbruptly();
    }

    // The URLs this holder took, in order. Tests clear it between cases.
    QStringList taken;
    std::function<void(const QString& url)> onTaken;
    bool answersCalls = true;

private:
    // Takes every call at the path as Lumivo takes a request.
    class TakesRequests : public QDBusVirtualObject {
    public:
        // answers decides whether the call gets an empty reply; taken is the holder's callback.
        TakesRequests(bool answers, std::function<void(const QDBusMessage&)> taken) : m_answers(answers), m_taken(std::move(taken)) {}
        // An empty introspection: the object describes no interface.
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            // The empty reply goes out at once, so the tool sees its handover accepted before the
            // test's onTaken acts.
            if (m_answers)
                connection.send(message.createReply());
            // The callback runs on the next pass of the event loop, after the reply, so onTaken
            // can release or close the connection without losing the reply. this is captured, so
            // the object must outlive the pending timer.
            QTimer::singleShot(0, QCoreApplication::instance(), [this, message] { m_taken(message); });
            // Returning true claims every call at the path, whatever its interface or member.
            return true;
        }

    private:
        bool m_answers;
        std::function<void(const QDBusMessage&)> m_taken;
    };

    QString m_connectionName;
    std::optional<QDBusConnection> m_connection;
    QObject m_anotherObject;
    std::unique_ptr<TakesRequests> m_lumivo;
};

class NameHolderTest : public ::testing::Test {
protected:
    using Serves = NameHolder::Serves;

    // The current owner in every test of this fixture.
    NameHolder holder{"name-holder"};
    // Waits in the name's queue behind the holder.
    NameHolder successor{"name-successor"};
};

// Starts the tool on `bus`, a way to the test's session bus, and waits until its request is held there:
// it has looked the name's owner up, and its request has not reached the bus.
void startToolHeld(QProcess& tool, const HeldRequestBus& bus, const QStringList& args)
{
    // HeldRequestBus provides its own bus address, which the tool is given in place of the session
    // bus's.
    ASSERT_FALSE(bus.address().isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(LUMIVO_TOOL), args);
    // Waits up to 30 s for the request to be held, or for the tool to exit early. In the second
    // case the next assert fails and prints the tool's standard error.
    ASSERT_TRUE(waitFor([&] { return bus.holding() || tool.state() == QProcess::NotRunning; }, 30000));
    ASSERT_TRUE(bus.holding()) << tool.readAllStandardError().toStdString();
}

} // namespace

// Another program holds the name: the tool says so in the words a start uses, never calling it Lumivo;
// `version` says Lumivo is not running, and why, and still ends with 0.
TEST_F(NameHolderTest, AnotherProgramHoldingTheNameIsNotCalledLumivo)
{
    // The text shared by every message in this test that reports another owner of the name.
    const QString held = QStringLiteral("another program holds the name com.orvel.Lumivo on the session bus: ");
    // Two kinds of owner that are not the application: one serving nothing, one serving an
    // unrelated object at the path.
    for (const auto& [what, serves] : {std::pair{"nothing", Serves::nothing}, std::pair{"another object", Serves::anotherObject}}) {
        SCOPED_TRACE(what);
        // ASSERT_NO_FATAL_FAILURE stops the test if hold failed, since every check below depends
        // on the name being held.
        ASSERT_NO_FATAL_FAILURE(holder.hold(serves));
        const ToolRun human = lumivo({QStringLiteral("version"), QStringLiteral("--human"), QStringLiteral("--timeout"), QStringLiteral("60")});
        EXPECT_EQ(human.exitCode, 0);
        EXPECT_TRUE(human.out.startsWith(QStringLiteral("Lumivo CLI 3.9.1\nLumivo App not running; ") + held)) << human.out.toStdString();
        // The human output is exactly two lines: the tool's version, and the not-running reason on
        // one line.
        EXPECT_EQ(human.out.count(QLatin1Char('\n')), 2) << human.out.toStdString();
        EXPECT_TRUE(human.err.isEmpty()) << human.err.toStdString();

        const ToolRun json = lumivo({QStringLiteral("version"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("60")});
        EXPECT_EQ(json.exitCode, 0);
        const QJsonObject versions = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_TRUE(versions.value(QStringLiteral("appVersion")).toString().startsWith(QStringLiteral("not running; ") + held)) << json.out.toStdString();
        // buildNumber is present as an empty string, so JSON readers always find the key.
        EXPECT_EQ(versions.value(QStringLiteral("buildNumber")), QJsonValue(QString())) << json.out.toStdString();
        EXPECT_EQ(versions.value(QStringLiteral("cliVersion")), QJsonValue(QStringLiteral("3.9.1")));

        // Commands that need the application fail with exit code 1 and a one-line error that names
        // the other owner, and print nothing on standard output.
        for (const QStringList& args : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("status")},
                                        QStringList{QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"), QStringLiteral("10")}}) {
            const ToolRun run = lumivo(args + QStringList{QStringLiteral("--timeout"), QStringLiteral("60")});
            const std::string command = args.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(run.exitCode, 1) << command;
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("Error: ") + held)) << command << ": " << run.err.toStdString();
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << command << ": " << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << command << ": " << run.out.toStdString();
        }
        // Releasing in order lets the next iteration's hold find the name free.
        holder.giveUp();
    }
}

// The connection that has the request leaves without answering it (Lumivo quit, crashed or was killed):
// the tool says so as soon as it is gone, not after its time-out, also when another holder has the name
// by then. A reply written just before it left is still read.
TEST_F(NameHolderTest, ARequestWhoseTakerLeavesEndsAtOnce)
{
    struct Case {
        const char* what;
        std::function<void(const QString& url)> leave;
        int exitCode;
        QString err;
        bool answers = true;
        bool successorWaits = false;
    };
    // Every case that leaves without answering ends with this one message.
    const QString quit = QStringLiteral("Error: Lumivo quit before answering.\n");
    // answers false means the handover call itself is never answered. successorWaits adds a queued
    // holder that would answer, but the request must not reach it, and the tool must still end at
    // once.
    const std::vector<Case> cases{
        {"gives the name up", [this](const QString&) { holder.release(); }, 1, quit},
        {"closes its connection", [this](const QString&) { holder.closeAbruptly(); }, 1, quit},
        {"gives the name up and closes, the handover still unanswered", [this](const QString&) { holder.giveUp(); }, 1, quit, false},
        {"closes its connection, the handover still unanswered", [this](const QString&) { holder.closeAbruptly(); }, 1, quit, false},
        {"gives the name to the next in its queue", [this](const QString&) { holder.release(); }, 1, quit, true, true},
        {"gives the name to the next in its queue and closes, the handover still unanswered", [this](const QString&) { holder.giveUp(); },
         1, quit, false, true},
        {"replies, then gives the name up",
         [this](const QString& url) {
             // No notice follows the reply: only the tool's last look finds it.
             replyTo(url, R"({"success": true, "data": {"isEnabled": false}})", false);
             holder.release();
         },
         0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same holder serves every case, so taken is cleared, and onTaken and answersCalls are
        // set before hold reads them.
        holder.taken.clear();
        holder.onTaken = c.leave;
        holder.answersCalls = c.answers;
        ASSERT_NO_FATAL_FAILURE(holder.hold(Serves::lumivo));
        if (c.successorWaits) {
            successor.onTaken = [](const QString& url) { replyTo(url, R"({"success": true})"); };
            ASSERT_NO_FATAL_FAILURE(successor.hold(Serves::lumivo, true));
        }
        QElapsedTimer waited;
        waited.start();
        const ToolRun run = lumivo({QStringLiteral("sync"), QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("60")});
        // The holder took exactly one request, and nothing was sent on to the queued successor.
        EXPECT_EQ(holder.taken.size(), 1);
        EXPECT_TRUE(successor.taken.isEmpty());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
        if (c.exitCode == 0) {
            EXPECT_EQ(QJsonDocument::fromJson(run.out.toUtf8()).object(), (QJsonObject{{QStringLiteral("isEnabled"), false}})) << run.out.toStdString();
        }
        // 30 s is half the 60 s timeout. Staying under it shows the departure ended the wait.
        EXPECT_LT(waited.elapsed(), 30000) << "its departure ended the wait, not the time-out";
        holder.giveUp();
        successor.giveUp();
        // A failed case may leave the name held, so the remaining cases would test nothing.
        if (HasFailure())
            return;
    }
}

// The name passes to another owner after the tool has looked it up, before its request reaches the bus:
// the request goes to whoever holds the name then, and the tool ends with that one's answer. Nobody
// holding it is said at once.
TEST_F(NameHolderTest, ARequestWhoseNameChangesHandsOnItsWayEndsWithTheNewOwnersAnswer)
{
    struct Case {
        const char* what;
        bool successorWaits;
        int exitCode;
        const char* out;
        const char* err;
    };
    const std::vector<Case> cases{
        {"the next in the name's queue takes it", true, 0, "{\n  \"isEnabled\" : true\n}\n", ""},
        {"nobody takes the name", false, 1, "", "Error: Lumivo is not running. Please start Lumivo first.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(holder.hold(Serves::lumivo));
        if (c.successorWaits) {
            successor.onTaken = [](const QString& url) { replyTo(url, R"({"success": true, "data": {"isEnabled": true}})"); };
            ASSERT_NO_FATAL_FAILURE(successor.hold(Serves::lumivo, true));
        }
        // A temporary folder for the HeldRequestBus, removed after each case.
        QTemporaryDir dir;
        HeldRequestBus bus(dir.path());
        QProcess tool;
        // The tool has looked up the owner and its request is held before reaching the bus. Only
        // after that does the owner change.
        ASSERT_NO_FATAL_FAILURE(startToolHeld(
            tool, bus, {QStringLiteral("sync"), QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("60")}));

        // As Lumivo gives its name up as it ends.
        holder.giveUp();
        if (c.successorWaits) {
            ASSERT_TRUE(waitFor([&] { return successor.holdsName(); }));
        } else {
            ASSERT_TRUE(waitFor([] { return !applicationOnBus(); }));
        }
        QElapsedTimer waited;
        waited.start();
        // The held request now reaches the bus, which delivers it to whoever owns the name at that
        // moment.
        bus.release();
        ASSERT_TRUE(waitFor([&] { return tool.state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        EXPECT_EQ(tool.readAllStandardOutput().toStdString(), c.out);
        EXPECT_EQ(tool.readAllStandardError().toStdString(), c.err);
        // The old owner never saw the request, because it gave the name up before the request
        // arrived.
        EXPECT_TRUE(holder.taken.isEmpty());
        EXPECT_EQ(successor.taken.size(), c.successorWaits ? 1 : 0);
        EXPECT_LT(waited.elapsed(), 30000) << "an answer ended the wait, not the time-out";
        // The successor is given up and its record cleared, so the next case starts without it.
        successor.giveUp();
        successor.taken.clear();
        if (HasFailure())
            return;
    }
}

namespace {

// Lumivo started anew: the old one gives the name up as it ends, and the new one takes it.
class LumivoStartedAnewTest : public EndToEndTest {
protected:
    // Unlike the base SetUp, this prepares the settings and environment but does not start the
    // application, so the test decides when it starts.
    void SetUp() override
    {
        ASSERT_TRUE(applicationNameFree());
        prepareApp();
    }
};

} // namespace

// A script's request on its way while Lumivo restarts: it reaches the new Lumivo, and the tool ends with
// its answer.
TEST_F(LumivoStartedAnewTest, ARequestOnItsWayWhileLumivoRestartsEndsWithTheNewLumivosAnswer)
{
    // A NameHolder stands in for the instance that is about to end.
    NameHolder old("old-lumivo");
    ASSERT_NO_FATAL_FAILURE(old.hold(NameHolder::Serves::lumivo));
    HeldRequestBus bus(dir.path());
    QProcess tool;
    ASSERT_NO_FATAL_FAILURE(startToolHeld(tool, bus, {QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("60")}));

    // The old holder ends in order, the real application starts and takes the name, and only then
    // is the held request let through.
    old.giveUp();
    ASSERT_NO_FATAL_FAILURE(launchApp());
    ASSERT_TRUE(waitFor(applicationOnBus, 60000)) << app.readAll().toStdString();
    bus.release();
    ASSERT_TRUE(waitFor([&] { return tool.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // The new application answered the request with its three displays, and the old holder took
    // nothing.
    const QJsonArray displays = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    ASSERT_EQ(displays.size(), 3);
    EXPECT_EQ(displays[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("DELL U2720Q"));
    EXPECT_TRUE(old.taken.isEmpty());
}

namespace {

// The DELL monitor takes seconds over each transfer: a `set` to it is under way for a while.
class SlowMonitorEndToEndTest : public EndToEndTest {
protected:
    // A single display, id 2, with 8 s per transfer, so a set to it is still under way when the
    // application is killed.
    QByteArray machineDescription() const override
    {
        return R"({"architecture": "x86_64", "displays": [
            {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {"faults": {"latencyMs": 8000}}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}
        ]})";
    }
};

} // namespace

// Lumivo killed with a request under way: the tool says it quit before answering as soon as it is gone.
TEST_F(SlowMonitorEndToEndTest, ARequestUnderWayWhenLumivoIsKilledEndsAtOnce)
{
    QProcess tool;
    // The tool runs in the background while this process watches the application's output, so the
    // test can act while the request is in progress.
    tool.start(QStringLiteral(LUMIVO_TOOL), {QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"),
                                             QStringLiteral("10"), QStringLiteral("--timeout"), QStringLiteral("120")});
    QString console;
    ASSERT_TRUE(waitFor([&] {
        console += QString::fromUtf8(app.readAll());
        // The console line shows the application has taken the set request and is working on it.
        return console.contains(QLatin1String("Handling deeplink:  lumivo://cli/set?"));
    }, 60000)) << console.toStdString();
    // SIGKILL, so the application sends no reply and gives no notice; the tool can only notice
    // that its taker is gone.
    app.kill();
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(waitFor([&] { return tool.state() == QProcess::NotRunning; }, 180000));
    const std::string out = tool.readAllStandardOutput().toStdString();
    // The tool itself ends normally, with exit code 1, and prints nothing on standard output.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1) << out;
    EXPECT_EQ(tool.readAllStandardError().toStdString(), "Error: Lumivo quit before answering.\n");
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_LT(waited.elapsed(), 60000) << "its end ended the wait, not the time-out";
    // The next test finds the name free.
    app.waitForFinished();
    EXPECT_TRUE(waitFor([] { return !applicationOnBus(); }));
}

// No application runs here. Each case is decided by the tool's own parsing: help and version exit
// 0, and usage errors exit 64 with a message and the usage text.
TEST(CommandLineTest, UsageErrorsHelpAndVersion)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* errorStart; // first line of standard error, or nullptr for none
        const char* outStart;   // start of standard output, or nullptr
    };
    // The selection rule shared by get and set: exactly one of a name, --uuid, --index or --all.
    const char* selection = "Error: Specify exactly one of: display name, --uuid, --index, or --all.";
    // Numbers must be the whole argument, so trailing whitespace, hex, exponent forms, an infinite
    // "1e400" and "nan" are all rejected. sync takes no --all, so it has its own selection
    // message.
    const std::vector<Case> cases{
        {{}, 0, nullptr, "Control Lumivo from the command line."},
        {{QStringLiteral("--version")}, 0, nullptr, "3.9.1\n"},
        {{QStringLiteral("preset")}, 0, nullptr, "Manage display presets."},
        {{QStringLiteral("schedule")}, 0, nullptr, "Manage schedules."},
        {{QStringLiteral("help"), QStringLiteral("get")}, 0, nullptr, "Get display properties."},
        {{QStringLiteral("get"), QStringLiteral("--help")}, 0, nullptr, "Get display properties."},
        {{QStringLiteral("get")}, 64, selection, nullptr},
        {{QStringLiteral("get"), QStringLiteral("DELL"), QStringLiteral("--all")}, 64, selection, nullptr},
        {{QStringLiteral("set")}, 64, selection, nullptr},
        {{QStringLiteral("set"), QStringLiteral("DELL")}, 64,
         "Error: Specify at least one property to set (--brightness, --contrast, --volume, --input, --rotation, --control-mode, --xdr-brightness).",
         nullptr},
        {{QStringLiteral("set"), QStringLiteral("DELL"), QStringLiteral("--brightness"), QStringLiteral("abc")}, 64, "Error: ", nullptr},
        {{QStringLiteral("set"), QStringLiteral("DELL"), QStringLiteral("--brightness"), QStringLiteral("0x10")}, 64, "Error: ", nullptr},
        {{QStringLiteral("set"), QStringLiteral("DELL"), QStringLiteral("--brightness"), QStringLiteral("1e2")}, 64, "Error: ", nullptr},
        // A number is the whole argument: nothing may trail it, not even a newline.
        {{QStringLiteral("set"), QStringLiteral("DELL"), QStringLiteral("--brightness"), QStringLiteral("35\n")}, 64, "Error: ", nullptr},
        {{QStringLiteral("set"), QStringLiteral("DELL"), QStringLiteral("--brightness"), QStringLiteral("35\t")}, 64, "Error: ", nullptr},
        {{QStringLiteral("get"), QStringLiteral("--index"), QStringLiteral("1\n")}, 64, "Error: ", nullptr},
        {{QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("5\n")}, 64, "Error: ", nullptr},
        {{QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Work"), QStringLiteral("--delay"), QStringLiteral("5\r")}, 64, "Error: ", nullptr},
        {{QStringLiteral("get"), QStringLiteral("DELL"), QStringLiteral("--json=false")}, 64, "Error: ", nullptr},
        {{QStringLiteral("sync"), QStringLiteral("enable")}, 64, "Error: Specify exactly one of: display name, --uuid, or --index.", nullptr},
        {{QStringLiteral("sync"), QStringLiteral("enable"), QStringLiteral("DELL"), QStringLiteral("--index"), QStringLiteral("1")}, 64,
         "Error: Specify exactly one of: display name, --uuid, or --index.", nullptr},
        {{QStringLiteral("sync"), QStringLiteral("enable"), QStringLiteral("--all")}, 64, "Error: ", nullptr},
        {{QStringLiteral("preset"), QStringLiteral("activate")}, 64, "Error: ", nullptr},
        {{QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Work"), QStringLiteral("--delay"), QStringLiteral("soon")}, 64, "Error: ", nullptr},
        {{QStringLiteral("samsung"), QStringLiteral("TV")}, 64, "Error: ", nullptr},
        {{QStringLiteral("bogus")}, 64, "Error: ", nullptr},
        {{QStringLiteral("list"), QStringLiteral("--timeout")}, 64, "Error: ", nullptr},
        {{QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("1e400")}, 64, "Error: ", nullptr},
        {{QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("nan")}, 64, "Error: ", nullptr},
        {{QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Work"), QStringLiteral("--delay"), QStringLiteral("1e400")}, 64, "Error: ", nullptr},
    };
    for (const Case& c : cases) {
        const ToolRun run = lumivo(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.err.toStdString();
        // errorStart is matched against the beginning of standard error. With no errorStart,
        // standard error must be empty.
        if (c.errorStart) {
            EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(c.errorStart))) << what << ": " << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.err.isEmpty()) << what << ": " << run.err.toStdString();
        }
        if (c.outStart) {
            // outStart is searched anywhere in standard output, since help output comes before and
            // after it.
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.outStart))) << what << ": " << run.out.toStdString();
        }
        // Every usage error prints the usage after its message.
        if (c.exitCode == 64) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("Usage"))) << what << ": the usage follows the message";
        }
    }
}

TEST(CommandLineTest, HelpWithoutACommandIsTheRootHelp)
{
    // The bare run's whole output becomes the expected root help for the cases below.
    const ToolRun bare = lumivo({});
    ASSERT_EQ(bare.exitCode, 0);
    ASSERT_TRUE(bare.out.startsWith(QStringLiteral("Control Lumivo from the command line."))) << bare.out.toStdString();
    struct Case {
        QStringList args;
        int exitCode;
        QString out;
        QString err;
    };
    // help with an unknown command, at any depth, prints the error and then the root help on
    // standard error, with exit code 64.
    const std::vector<Case> cases{
        {{QStringLiteral("help")}, 0, bare.out, QString()},
        {{QStringLiteral("help"), QStringLiteral("bogus")}, 64, QString(), QStringLiteral("Error: Unknown command: bogus\n") + bare.out},
        {{QStringLiteral("help"), QStringLiteral("preset"), QStringLiteral("bogus")}, 64, QString(),
         QStringLiteral("Error: Unknown command: bogus\n") + bare.out},
    };
    for (const Case& c : cases) {
        const ToolRun run = lumivo(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        EXPECT_EQ(run.out, c.out) << what;
        EXPECT_EQ(run.err, c.err) << what;
    }
}

namespace {

// The embedded default machine, whose AOC monitor answers no DDC/CI at all.
class EmbeddedMachineEndToEndTest : public EndToEndTest {
protected:
    // An empty description starts the application on its embedded default machine, whose monitors
    // use the "av" transport in the trace.
    QByteArray machineDescription() const override { return {}; }
    // The value of the last Set VCP Feature of `code` that display `id`'s monitor saw; none before any.
    std::optional<int> lastWritten(uint32_t id, uint8_t code) const
    {
        // The prefix uses the same layout as monitorGot, with "av" restored to lower case after
        // toUpper. The five characters after it, such as "00 2A", lose their space and read as
        // hex: 0x002A is 42. The last matching line wins, so the result is the latest value
        // written.
        const QString prefix = QStringLiteral("%1 av write 6E 51 84 03 %2 ").arg(id).arg(code, 2, 16, QLatin1Char('0')).toUpper()
                                   .replace(QStringLiteral("AV WRITE"), QStringLiteral("av write"));
        std::optional<int> value;
        for (const QString& line : traceLines())
            if (line.startsWith(prefix))
                value = line.mid(prefix.size(), 5).remove(QLatin1Char(' ')).toInt(nullptr, 16);
        return value;
    }
    // Settings past onboarding holding one preset `name` with these display states.
    static QByteArray onePresetDocument(const QString& name, const QJsonArray& states)
    {
        // Builds a settings document past onboarding with a single preset, stored as compact JSON
        // in base64 under the presets key.
        const QJsonArray presets{QJsonObject{{QStringLiteral("name"), name},
                                             {QStringLiteral("createdOn"), 650000000},
                                             {QStringLiteral("isLegacyPreset"), false},
                                             {QStringLiteral("data"), QJsonArray()},
                                             {QStringLiteral("displayState"), states}}};
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_quenmark_lumivo_presets": {"$data": ")" + QJsonDocument(presets).toJson(QJsonDocument::Compact).toBase64() + R"("}})";
    }
    // The levels every display reports, in list order.
    std::vector<int> brightnessOfAll()
    {
        // Values come in list order; a missing brightness reads as 0.
        const ToolRun run = lumivo({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--brightness"), QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        std::vector<int> levels;
        for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array())
            levels.push_back(value.toObject().value(QStringLiteral("brightness")).toInt());
        return levels;
    }
};

// The embedded machine with the preset "Evening Dim": built-in 73, DELL 20, LG 73, AOC 73, no sync source.
class EveningDimEndToEndTest : public EmbeddedMachineEndToEndTest {
protected:
    QByteArray settingsDocument() const override
    {
        // The levels from the class comment, by name and UUID.
        struct Held {
            const char* name;
            const char* uuid;
            int level;
        };
        const Held held[] = {{"Built-in Display", "37D8832A-2D66-02CA-B9F7-8F30A301B230", 73},
                             {"DELL U2720Q", "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", 20},
                             {"LG HDR 4K", "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", 73},
                             {"AOC 24B2XH", "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21", 73}};
        QJsonArray states;
        // Every display is included, none is powered off and none is the sync source, so the
        // preset gives each display its own level.
        for (const auto& [name, uuid, level] : held)
            states.append(QJsonObject{{QStringLiteral("displayName"), QString::fromLatin1(name)},
                                      {QStringLiteral("displayUuid"), QString::fromLatin1(uuid)},
                                      {QStringLiteral("includedInPreset"), true},
                                      {QStringLiteral("shouldPowerOff"), false},
                                      {QStringLiteral("isSyncSource"), false},
                                      {QStringLiteral("brightness"), level}});
        return onePresetDocument(QStringLiteral("Evening Dim"), states);
    }
};

// The embedded machine with the preset "Src DELL": brightness 20, contrast 40 and volume 10 on the DELL
// only, which is its sync source.
class SrcDellEndToEndTest : public EmbeddedMachineEndToEndTest {
protected:
    QByteArray settingsDocument() const override
    {
        // Display 2 alone, marked as the sync source, with brightness 20, contrast 40 and volume
        // 10.
        const QJsonArray states{QJsonObject{{QStringLiteral("displayName"), QStringLiteral("DELL U2720Q")},
                                            {QStringLiteral("displayUuid"), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34")},
                                            {QStringLiteral("includedInPreset"), true},
                                            {QStringLiteral("shouldPowerOff"), false},
                                            {QStringLiteral("isSyncSource"), true},
                                            {QStringLiteral("brightness"), 20},
                                            {QStringLiteral("contrast"), 40},
                                            {QStringLiteral("volume"), 10}}};
        return onePresetDocument(QStringLiteral("Src DELL"), states);
    }
    // The levels of the DELL's and the LG's monitors, as the last writes of the trace set them.
    bool monitorsAt(int brightness, int contrast, int volume) const
    {
        // Displays 2 and 3 must both match on all three codes. A display with no write yet gives
        // nullopt, which never equals a level, so the check fails until both displays have been
        // written.
        for (uint32_t id : {2u, 3u})
            if (lastWritten(id, 0x10) != brightness || lastWritten(id, 0x12) != contrast || lastWritten(id, 0x62) != volume)
                return false;
        return true;
    }
};

// The embedded machine with the brightness keys taken for every display, wherever the pointer is.
class KeysUnderSyncEndToEndTest : public EmbeddedMachineEndToEndTest {
protected:
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_lumivo_brightnessKeyAutoMapping": true, "com_lumivo_keyboardControlsOnlyActiveMousedDisplay": false})";
    }
    // Brightness and contrast as the last dimming curve given to display `id` shows them; none before any.
    std::optional<std::pair<int, int>> dimmedTo(uint32_t id) const
    {
        // For example, a line "1 gamma formula 0 0.575 1.0 /" reads as brightness (0.575 - 0.15) /
        // 0.0085 = 50 and contrast 170 - (1.0 - 0.7) / 0.003 = 70. The last matching line wins.
        const QRegularExpression formula(QStringLiteral("^%1 gamma formula 0 ([0-9.]+) ([0-9.]+) /").arg(id));
        std::optional<std::pair<int, int>> levels;
        for (const QString& line : traceLines())
            if (const auto match = formula.match(line); match.hasMatch())
                // The curve tops out at 0.15 + 0.85 x brightness and bends by 0.7 + 0.3 x (170 - contrast).
                levels = std::pair{int(std::lround((match.captured(1).toDouble() - 0.15) / 0.0085)),
                                   int(std::lround(170.0 - (match.captured(2).toDouble() - 0.7) / 0.003))};
        return levels;
    }
    // Brightness and contrast of every display as `lumivo status` reports them, by name.
    std::map<QString, std::pair<int, int>> status()
    {
        // Keyed by name, with -1 for a value the record lacks.
        const ToolRun run = lumivo({QStringLiteral("status"), QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        std::map<QString, std::pair<int, int>> levels;
        for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
            const QJsonObject d = value.toObject();
            levels[d.value(QStringLiteral("name")).toString()] = {d.value(QStringLiteral("brightness")).toInt(-1),
                                                                   d.value(QStringLiteral("contrast")).toInt(-1)};
        }
        return levels;
    }
    // How many times the DELL's brightness was read over DDC/CI: a refresh reads it.
    int dellReads() const
    {
        // Counts one exact trace line for display 2, the read that the fixture's comment says a
        // refresh makes.
        return int(traceLines().filter(QStringLiteral("2 av write 6E 51 82 01 10 AC")).size());
    }
    // Presses and lets go of brightness up or down (the machine's media keys 2 and 3).
    void brightnessKey(bool up)
    {
        // Key 2 steps brightness up and key 3 down. The press and the release are separate calls,
        // as on a real keyboard.
        drive(QStringLiteral("MediaKey"), {up ? 2 : 3, true, false, qulonglong(0)});
        drive(QStringLiteral("MediaKey"), {up ? 2 : 3, false, false, qulonglong(0)});
    }
};

// Before onboarding is finished no display is looked for.
class BeforeOnboardingEndToEndTest : public EndToEndTest {
protected:
    // The onboarding key is absent, so the application has not finished onboarding.
    QByteArray settingsDocument() const override { return R"({"com_lumivo_analyticsEnabledPreference": false})"; }
};

// Unlike lumivo(), this blocks without serving this process's loop, so it suits only runs where
// nothing in this process has to answer. The environment is passed in whole.
ToolRun lumivoWith(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(LUMIVO_TOOL), args);
    tool.waitForFinished(30000);
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

} // namespace

TEST_F(EmbeddedMachineEndToEndTest, SetAllNamesPerDisplayWhatChangedAndWhatFailed)
{
    // The fourth display of the embedded machine answers no DDC/CI, so each brightness write to it
    // is refused with this reason.
    const QString aoc = QStringLiteral("the monitor did not accept the change");
    const QString error = QStringLiteral("Error: Control not supported: brightness of AOC 24B2XH: %1\n").arg(aoc);

    const ToolRun json = lumivo({QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"), QStringLiteral("40"),
                                 QStringLiteral("--json")});
    // One refusal makes the whole --all set exit 1, while the other displays still take the level.
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.err, error);
    const QJsonArray displays = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(displays.size(), 4) << json.out.toStdString();
    for (const QJsonValue& value : displays) {
        const QJsonObject d = value.toObject();
        const QString name = d.value(QStringLiteral("displayName")).toString();
        // The refusing display has no "changed" key and keeps its old level. Every other display
        // lists brightness as changed and has no "failed" key.
        if (name == QLatin1String("AOC 24B2XH")) {
            EXPECT_FALSE(d.contains(QStringLiteral("changed")));
            EXPECT_EQ(d.value(QStringLiteral("failed")).toObject(), (QJsonObject{{QStringLiteral("brightness"), aoc}}));
            EXPECT_NE(d.value(QStringLiteral("brightness")).toInt(), 40) << "it kept its level";
        } else {
            EXPECT_EQ(d.value(QStringLiteral("changed")).toArray(), QJsonArray{QStringLiteral("brightness")}) << name.toStdString();
            EXPECT_FALSE(d.contains(QStringLiteral("failed"))) << name.toStdString();
            EXPECT_EQ(d.value(QStringLiteral("brightness")).toInt(), 40) << name.toStdString();
        }
    }

    const ToolRun text = lumivo({QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"), QStringLiteral("45"),
                                 QStringLiteral("--human")});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err, error);
    // In human form, three displays show "Changed" and the refusing one, index 3, shows "Failed"
    // with its reason.
    EXPECT_EQ(text.out.count(QStringLiteral("  Changed: brightness\n")), 3) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("[3] AOC 24B2XH\n"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("  Failed: brightness: %1\n").arg(aoc))) << text.out.toStdString();

    // A set every display takes answers as before: the records, nothing more.
    const ToolRun fine = lumivo({QStringLiteral("set"), QStringLiteral("--index"), QStringLiteral("1"), QStringLiteral("--contrast"),
                                 QStringLiteral("60"), QStringLiteral("--json")});
    EXPECT_EQ(fine.exitCode, 0) << fine.err.toStdString();
    const QJsonObject dell = QJsonDocument::fromJson(fine.out.toUtf8()).object();
    EXPECT_EQ(dell.value(QStringLiteral("contrast")).toInt(), 60);
    EXPECT_FALSE(dell.contains(QStringLiteral("changed")));
}

TEST_F(EveningDimEndToEndTest, UnderSyncAPresetGivesItsOwnLevelsAndARefusingFollowerKeepsItsOwn)
{
    // Sync leads from display 2, then display 2 is set to 50.
    ASSERT_EQ(lumivo({QStringLiteral("sync"), QStringLiteral("enable"), QStringLiteral("DELL U2720Q")}).exitCode, 0);
    ASSERT_EQ(lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--brightness"), QStringLiteral("50")}).exitCode, 0);
    // Read right after the reply, which comes once the copies have landed: the panel and the LG follow; the
    // AOC answers no DDC write and shows what it had, never the copy it refused.
    EXPECT_EQ(lastWritten(3, 0x10), 50) << "the LG follows";
    const std::vector<int> followed = brightnessOfAll();
    ASSERT_EQ(followed.size(), 4u);
    // The fourth display refused the copy and still shows its own level.
    const int aoc = followed.at(3);
    EXPECT_NE(aoc, 50);
    EXPECT_EQ(followed, (std::vector<int>{50, 50, 50, aoc}));

    const ToolRun activate = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QStringLiteral("Evening Dim")});
    ASSERT_EQ(activate.exitCode, 0) << activate.err.toStdString();
    // The preset gives every display its own stored level. The fourth display still refuses and
    // keeps its level.
    EXPECT_EQ(brightnessOfAll(), (std::vector<int>{73, 20, 73, aoc}));
    EXPECT_EQ(lastWritten(2, 0x10), 20) << "the monitors hold the preset's levels";
    EXPECT_EQ(lastWritten(3, 0x10), 73);
    // Sync is off after the preset, because none of its states is marked as the sync source.
    const ToolRun status = lumivo({QStringLiteral("sync"), QStringLiteral("status")});
    EXPECT_EQ(QJsonDocument::fromJson(status.out.toUtf8()).object(), (QJsonObject{{QStringLiteral("isEnabled"), false}}))
        << "no display is the preset's sync source";
}

TEST_F(EmbeddedMachineEndToEndTest, TheToolsControlModeChangeMovesTheShownLevelToTheNewPath)
{
    const auto set = [&](const char* option, const char* value) {
        const ToolRun run = lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QString::fromLatin1(option), QString::fromLatin1(value)});
        EXPECT_EQ(run.exitCode, 0) << option << " " << value << ": " << run.err.toStdString();
    };
    const auto shown = [&](const char* flag) {
        const ToolRun run = lumivo({QStringLiteral("get"), QStringLiteral("DELL U2720Q"), QString::fromLatin1(flag), QStringLiteral("--json")});
        // The JSON key is the flag without its leading dashes: "--brightness" gives "brightness".
        // A missing key gives -1.
        return QJsonDocument::fromJson(run.out.toUtf8()).object().value(QString::fromLatin1(flag).mid(2)).toInt(-1);
    };
    // Counts gamma lines for display 2. The count rises when software dimming is applied.
    const auto gammaLines = [&] {
        return traceLines().filter(QRegularExpression(QStringLiteral("^2 gamma "))).size();
    };
    set("--brightness", "42");
    set("--contrast", "55");
    // 42 and 55 reach display 2's monitor under DDC/CI.
    ASSERT_TRUE(waitFor([&] { return lastWritten(2, 0x10) == 42 && lastWritten(2, 0x12) == 55; }));

    // Into software dimming: the monitor goes back to its neutral levels, the dimming takes the ones shown.
    const qsizetype gammaBefore = gammaLines();
    set("--control-mode", "software");
    // Entering software mode puts the monitor back to brightness 100 and contrast 70, while the
    // dimming takes over the levels shown.
    EXPECT_TRUE(waitFor([&] { return lastWritten(2, 0x10) == 100 && lastWritten(2, 0x12) == 70; }))
        << trace().toStdString();
    EXPECT_GT(gammaLines(), gammaBefore) << "the dimming is applied";
    // The reported levels stay at 42 and 55 across the change.
    EXPECT_EQ(shown("--brightness"), 42);
    EXPECT_EQ(shown("--contrast"), 55);

    set("--brightness", "30");
    // In software mode a new brightness changes only the dimming, so the monitor's last write is
    // still 100.
    EXPECT_EQ(lastWritten(2, 0x10), 100) << "software dimming writes nothing to the monitor";

    // And out again: the monitor takes the levels reported.
    set("--control-mode", "ddc");
    // Back on DDC/CI, the monitor receives the levels reported: 30, and the contrast of 55.
    EXPECT_TRUE(waitFor([&] { return lastWritten(2, 0x10) == 30 && lastWritten(2, 0x12) == 55; }))
        << trace().toStdString();
    EXPECT_EQ(shown("--brightness"), 30);
    EXPECT_EQ(shown("--contrast"), 55);
}

TEST_F(EmbeddedMachineEndToEndTest, AModeChangeTheNewPathRefusesNamesItsDisplaysAndReportsWhatEachHolds)
{
    const auto run = [&](std::initializer_list<const char*> words) {
        QStringList args;
        for (const char* w : words)
            args.append(QString::fromUtf8(w));
        return lumivo(args);
    };
    const QString refused = QStringLiteral("brightness of %1: ");
    // The fourth display's own level, read before any change; it must come back unchanged.
    const int aocOwn = brightnessOfAll().at(3);

    // The AOC answers no DDC/CI: dimmed in software and back, it took nothing and reports its own level.
    EXPECT_EQ(run({"set", "AOC 24B2XH", "--control-mode", "software"}).exitCode, 0);
    EXPECT_EQ(run({"set", "AOC 24B2XH", "--brightness", "40"}).exitCode, 0);
    // Leaving software mode for DDC/CI has the monitor refuse both brightness and contrast. The
    // error lists both, separated by a semicolon.
    const ToolRun back = run({"set", "AOC 24B2XH", "--control-mode", "ddc"});
    EXPECT_EQ(back.exitCode, 1);
    EXPECT_EQ(back.err, QStringLiteral("Error: Control not supported: brightness of AOC 24B2XH: the monitor did not accept the change; "
                                       "contrast of AOC 24B2XH: the monitor did not accept the change\n"));
    EXPECT_EQ(brightnessOfAll().at(3), aocOwn);

    // Every display dimmed in software, then driven natively: the external monitors hold the neutral levels
    // they were put back to, and say that they did not take the level.
    EXPECT_EQ(run({"set", "--all", "--control-mode", "software"}).exitCode, 0);
    EXPECT_EQ(run({"set", "--all", "--brightness", "33"}).exitCode, 0);
    // In internal mode the three external displays cannot take a level, so each is named in the
    // error, while the panel takes 33 without error.
    const ToolRun internal = run({"set", "--all", "--control-mode", "internal"});
    EXPECT_EQ(internal.exitCode, 1);
    for (const char* name : {"DELL U2720Q", "LG HDR 4K", "AOC 24B2XH"})
        EXPECT_TRUE(internal.err.contains(refused.arg(QString::fromUtf8(name)))) << name << ": " << internal.err.toStdString();
    EXPECT_FALSE(internal.err.contains(QStringLiteral("Built-in Display"))) << internal.err.toStdString();
    // Displays 2 and 3 keep the neutral 100 they were put back to on entering software mode, and
    // the fourth keeps its own level.
    EXPECT_EQ(brightnessOfAll(), (std::vector<int>{33, 100, 100, aocOwn}));
    EXPECT_EQ(lastWritten(2, 0x10), 100);
    EXPECT_EQ(lastWritten(2, 0x12), 70);
    EXPECT_EQ(lastWritten(3, 0x10), 100);

    // Dimmed again, then into DDC/CI: the panel has none and holds its full native level.
    EXPECT_EQ(run({"set", "--all", "--control-mode", "software"}).exitCode, 0);
    EXPECT_EQ(run({"set", "--all", "--brightness", "33"}).exitCode, 0);
    // In DDC/CI mode the panel cannot take the level and falls back to its full native 100. The
    // fourth display refuses again, while displays 2 and 3 take 33.
    const ToolRun ddc = run({"set", "--all", "--control-mode", "ddc"});
    EXPECT_EQ(ddc.exitCode, 1);
    EXPECT_TRUE(ddc.err.contains(refused.arg(QStringLiteral("Built-in Display")))) << ddc.err.toStdString();
    EXPECT_TRUE(ddc.err.contains(refused.arg(QStringLiteral("AOC 24B2XH")))) << ddc.err.toStdString();
    EXPECT_FALSE(ddc.err.contains(QStringLiteral("DELL"))) << ddc.err.toStdString();
    EXPECT_EQ(brightnessOfAll(), (std::vector<int>{100, 33, 33, aocOwn}));
    EXPECT_TRUE(waitFor([&] { return lastWritten(2, 0x10) == 33 && lastWritten(3, 0x10) == 33; })) << trace().toStdString();
}

TEST_F(SrcDellEndToEndTest, APresetWithASyncSourceBringsEveryFollowerToItsLevelsEveryTime)
{
    const auto run = [&](std::initializer_list<const char*> words) {
        QStringList args;
        for (const char* w : words)
            args.append(QString::fromUtf8(w));
        const ToolRun result = lumivo(args);
        return result.exitCode;
    };
    // The fourth display answers no DDC/CI, so every expected list ends with its own level.
    const int aoc = brightnessOfAll().at(3); // it answers no DDC/CI: it keeps its own
    ASSERT_EQ(run({"sync", "enable", "DELL U2720Q"}), 0);
    ASSERT_EQ(run({"set", "DELL U2720Q", "--brightness", "50", "--contrast", "50", "--volume", "50"}), 0);
    // Under sync, display 3 follows display 2's brightness, contrast and volume of 50.
    ASSERT_TRUE(waitFor([&] { return monitorsAt(50, 50, 50) && brightnessOfAll() == std::vector<int>{50, 50, 50, aoc}; }));

    // The preset is activated twice, and both times the followers come to its levels, 20, 40 and
    // 10.
    for (int activation = 1; activation <= 2; ++activation) {
        ASSERT_EQ(run({"preset", "activate", "Src DELL"}), 0);
        EXPECT_TRUE(waitFor([&] { return monitorsAt(20, 40, 10); })) << "activation " << activation << "\n" << trace().toStdString();
        EXPECT_TRUE(waitFor([&] { return brightnessOfAll() == std::vector<int>{20, 20, 20, aoc}; })) << "activation " << activation;
    }

    // A follower changed on its own is brought back when sync is enabled on the display that leads.
    ASSERT_EQ(run({"set", "LG HDR 4K", "--brightness", "70"}), 0);
    ASSERT_TRUE(waitFor([&] { return lastWritten(3, 0x10) == 70; }));
    ASSERT_EQ(run({"sync", "enable", "DELL U2720Q"}), 0);
    EXPECT_TRUE(waitFor([&] { return lastWritten(3, 0x10) == 20 && brightnessOfAll() == std::vector<int>{20, 20, 20, aoc}; }));

    // Every display set at once under sync takes the level asked, each once, whatever sync would map.
    ASSERT_EQ(run({"set", "--all", "--brightness", "58"}), 1) << "the AOC does not take it";
    EXPECT_TRUE(waitFor([&] { return brightnessOfAll() == std::vector<int>{58, 58, 58, aoc}; }));

    // A leader that refuses a level moves no follower (the reply comes once every copy it caused has landed).
    ASSERT_EQ(run({"sync", "enable", "AOC 24B2XH"}), 0);
    // Only the lines written after this point are checked below.
    const qsizetype before = traceLines().size();
    EXPECT_EQ(run({"set", "AOC 24B2XH", "--brightness", "30"}), 1);
    EXPECT_EQ(brightnessOfAll(), (std::vector<int>{58, 58, 58, aoc}));
    // With the fourth display leading and refusing 30, no follower write reached displays 2 or 3.
    EXPECT_EQ(traceLines().mid(before).filter(QRegularExpression(QStringLiteral("^[23] av write"))), QStringList{})
        << "nothing reached the DELL or the LG";
}

TEST_F(KeysUnderSyncEndToEndTest, UnderALeaderThatRefusesTheLevelTheDimmedFollowersReportWhatTheirScreensShow)
{
    const auto run = [&](std::initializer_list<const char*> words) {
        QStringList args;
        for (const char* w : words)
            args.append(QString::fromUtf8(w));
        const ToolRun result = lumivo(args);
        // Every command in this test is expected to succeed.
        EXPECT_EQ(result.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << result.err.toStdString();
    };
    const QString builtIn = QStringLiteral("Built-in Display");
    const QString aoc = QStringLiteral("AOC 24B2XH");
    // What the tool reports for the panel and the AOC is what their dimming shows, and these levels.
    const auto expectShown = [&](std::pair<int, int> panel, std::pair<int, int> monitor, const char* when) {
        const auto reported = status();
        EXPECT_EQ(reported.at(builtIn), panel) << when;
        EXPECT_EQ(reported.at(aoc), monitor) << when;
        EXPECT_EQ(dimmedTo(1), panel) << when;
        EXPECT_EQ(dimmedTo(4), monitor) << when;
    };

    // The panel and the fourth display go into smart-set modes, whose levels this test reads from
    // their dimming curves. Display 2 leads from internal mode, which has no path to its monitor.
    run({"set", "Built-in Display", "--control-mode", "samsungSmart"});
    run({"set", "AOC 24B2XH", "--control-mode", "samsungSmart"});
    run({"set", "DELL U2720Q", "--control-mode", "internal"});
    run({"sync", "enable", "DELL U2720Q"});
    run({"set", "Built-in Display", "--brightness", "97", "--contrast", "70"});
    run({"set", "AOC 24B2XH", "--brightness", "58", "--contrast", "85"});
    // The followers show exactly what was set: 97/70 and 58/85.
    expectShown({97, 70}, {58, 85}, "set");

    // The DELL driven as a panel has no native brightness to compare with what it reports, so a key first
    // reads the displays again; the key is handled once that is done, and a request after it sees the result.
    for (const char* followers : {"samsungSmart", "lgSmart"}) {
        run({"set", "Built-in Display", "--control-mode", followers});
        run({"set", "AOC 24B2XH", "--control-mode", followers});
        for (const bool up : {false, true}) {
            const std::string when = std::string(followers) + (up ? ", brightness up" : ", brightness down");
            // The read count is taken before the key, so waiting for it to grow shows the key's
            // refresh has happened.
            const int reads = dellReads();
            brightnessKey(up);
            ASSERT_TRUE(waitFor([&] { return dellReads() > reads; })) << when;
            expectShown({97, 70}, {58, 85}, when.c_str());
            // The leader refused the step and still reports 50, so the followers keep their own
            // levels.
            EXPECT_EQ(status().at(QStringLiteral("DELL U2720Q")).first, 50) << when << ": the leader refused it";
        }
    }

    // A leader that takes the level takes the followers along.
    run({"set", "DELL U2720Q", "--control-mode", "ddc"});
    for (const bool up : {false, true}) {
        const int level = up ? 50 : 45;
        brightnessKey(up);
        ASSERT_TRUE(waitFor([&] { return dimmedTo(1) == std::pair{level, 70} && dimmedTo(4) == std::pair{level, 85}; }))
            << trace().toStdString();
        expectShown({level, 70}, {level, 85}, up ? "DELL by DDC/CI, brightness up" : "DELL by DDC/CI, brightness down");
        // The leader's own monitor receives the same level.
        EXPECT_TRUE(waitFor([&] { return lastWritten(2, 0x10) == level; }));
    }
}

TEST_F(EmbeddedMachineEndToEndTest, GetAllAnswersForEveryDisplay)
{
    const QStringList names{QStringLiteral("Built-in Display"), QStringLiteral("DELL U2720Q"), QStringLiteral("LG HDR 4K"),
                            QStringLiteral("AOC 24B2XH")};
    const ToolRun json = lumivo({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonArray records = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(records.size(), names.size()) << json.out.toStdString();
    // Each record names its display in list order and includes its control mode.
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(records[i].toObject().value(QStringLiteral("displayName")).toString(), names[i]);
        EXPECT_TRUE(records[i].toObject().contains(QStringLiteral("controlMode")));
    }

    const ToolRun values = lumivo({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--contrast"), QStringLiteral("--json")});
    ASSERT_EQ(values.exitCode, 0) << values.err.toStdString();
    const QJsonArray contrasts = QJsonDocument::fromJson(values.out.toUtf8()).array();
    ASSERT_EQ(contrasts.size(), names.size()) << values.out.toStdString();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QJsonObject value = contrasts[i].toObject();
        // QJsonObject orders its keys alphabetically, so a record holds exactly contrast and
        // displayName.
        EXPECT_EQ(value.keys(), (QStringList{QStringLiteral("contrast"), QStringLiteral("displayName")}));
        EXPECT_EQ(value.value(QStringLiteral("displayName")).toString(), names[i]);
        EXPECT_EQ(value.value(QStringLiteral("contrast")), records[i].toObject().value(QStringLiteral("contrast")));
    }

    // As text, each record and each value under its display's name.
    const ToolRun text = lumivo({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--human")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const ToolRun line = lumivo({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--brightness"), QStringLiteral("--human")});
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    QString expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(text.out.contains(QStringLiteral("[%1] %2\n").arg(i).arg(names[i]))) << text.out.toStdString();
        // Each record after the first is preceded by a blank line, then its index and name, then
        // each value on its own labelled line.
        expected += QStringLiteral("%1[%2] %3\n  Brightness: %4\n")
                        .arg(i ? QStringLiteral("\n") : QString())
                        .arg(i)
                        .arg(names[i])
                        .arg(records[i].toObject().value(QStringLiteral("brightness")).toInt());
    }
    EXPECT_EQ(line.out, expected);

    // Several values: every one asked for, of every display.
    const ToolRun both = lumivo({QStringLiteral("get"), QStringLiteral("--all"), QStringLiteral("--volume"), QStringLiteral("--brightness"),
                                 QStringLiteral("--human")});
    ASSERT_EQ(both.exitCode, 0) << both.err.toStdString();
    expected.clear();
    for (qsizetype i = 0; i < names.size(); ++i)
        expected += QStringLiteral("%1[%2] %3\n  Brightness: %4\n  Volume: %5\n")
                        .arg(i ? QStringLiteral("\n") : QString())
                        .arg(i)
                        .arg(names[i])
                        .arg(records[i].toObject().value(QStringLiteral("brightness")).toInt())
                        .arg(records[i].toObject().value(QStringLiteral("volume")).toInt());
    EXPECT_EQ(both.out, expected);

    // One display answers as before: its record, or bare values.
    const ToolRun one = lumivo({QStringLiteral("get"), QStringLiteral("--index"), QStringLiteral("1"), QStringLiteral("--volume"), QStringLiteral("--json")});
    // One display with one flag returns an object with only that key and no display name.
    EXPECT_EQ(QJsonDocument::fromJson(one.out.toUtf8()).object().keys(), QStringList{QStringLiteral("volume")});
}

// Switching inputs is asked for by name: a display whose control mode has no way to switch them says so
// and fails, where a level it cannot take simply stays.
TEST_F(EmbeddedMachineEndToEndTest, AnInputSwitchAModeCannotMakeIsRefused)
{
    // Counts input writes to display 2 (code 60), the same code the input shortcut in
    // KeysEndToEndTest writes.
    const auto inputWrites = [&] { return traceLines().filter(QRegularExpression(QStringLiteral("^2 av write 6E 51 84 03 60 "))).size(); };
    ASSERT_EQ(lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--control-mode"), QStringLiteral("software")}).exitCode, 0);
    struct Case {
        QStringList display;
        const char* refusal;
    };
    // Software mode on display 2 and the panel's own mode both have no way to switch inputs, and
    // each refusal names its mode.
    const std::vector<Case> cases{
        {{QStringLiteral("DELL U2720Q")}, "input source of DELL U2720Q: the display cannot switch inputs in its control mode, Software Control"},
        {{QStringLiteral("--index"), QStringLiteral("0")},
         "input source of Built-in Display: the display cannot switch inputs in its control mode, Apple Display Protocol"},
    };
    for (const Case& c : cases) {
        const ToolRun run = lumivo(QStringList{QStringLiteral("set")} + c.display + QStringList{QStringLiteral("--input"), QStringLiteral("hdmi1")});
        EXPECT_EQ(run.exitCode, 1) << c.refusal;
        EXPECT_EQ(run.err, QStringLiteral("Error: Control not supported: ") + QString::fromLatin1(c.refusal) + QLatin1Char('\n'));
    }
    // Neither refusal sent anything to the monitor.
    EXPECT_EQ(inputWrites(), 0) << "the monitor was asked for nothing";

    // Back on DDC/CI it switches.
    ASSERT_EQ(lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--control-mode"), QStringLiteral("ddc")}).exitCode, 0);
    // Back on DDC/CI the same input switch succeeds and shows up as a write.
    const ToolRun ddc = lumivo({QStringLiteral("set"), QStringLiteral("DELL U2720Q"), QStringLiteral("--input"), QStringLiteral("hdmi1")});
    EXPECT_EQ(ddc.exitCode, 0) << ddc.err.toStdString();
    EXPECT_TRUE(waitFor([&] { return inputWrites() > 0; })) << trace().toStdString();
}

TEST_F(BeforeOnboardingEndToEndTest, StatusSaysOnboardingIsNotFinished)
{
    for (const char* command : {"status", "list"}) {
        const ToolRun run = lumivo({QString::fromLatin1(command)});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(run.out.isEmpty()) << command;
        // Both commands fail with the onboarding message and print nothing on standard output.
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("Error: Onboarding is not finished, so Lumivo has not looked for displays yet. "
                                                      "Press \"Finish\" in the \"Lumivo Setup\" window")))
            << run.err.toStdString();
    }
    // version does not depend on onboarding.
    EXPECT_EQ(lumivo({QStringLiteral("version")}).exitCode, 0);
}

// A link before onboarding is finished: the running Lumivo brings Setup back and runs nothing, and the
// start that brought the link says that onboarding comes first.
TEST_F(BeforeOnboardingEndToEndTest, ALinkSaysOnboardingComesFirst)
{
    QProcess second;
    second.setProcessEnvironment(app.processEnvironment());
    second.start(QStringLiteral(LUMIVO_APP), {QStringLiteral("lumivo://activate-preset?name=Evening Dim")});
    // The second start exits 1 with no standard output.
    ASSERT_TRUE(waitFor([&second] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()), QString());
    // Only lines starting with "Lumivo: " are checked; lines from loaded libraries are ignored.
    const QStringList said = QString::fromUtf8(second.readAllStandardError()).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Lumivo: ")));
    EXPECT_EQ(said, QStringList{QStringLiteral("Lumivo: onboarding comes first: finish Lumivo Setup, then open the link again")});
    QString console;
    EXPECT_TRUE(waitFor([&] {
        console += QString::fromUtf8(app.readAll());
        // The running application logs that it did nothing with the link, and handles none.
        return console.contains(QStringLiteral("[URL] Nothing done with a link: onboarding comes first"));
    })) << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("Handling deeplink:"))) << console.toStdString();
}

TEST_F(BeforeOnboardingEndToEndTest, StartingLumivoAgainStillLooksForNoDisplays)
{
    // Without a tray a second start shows the panel; before onboarding is finished it brings the Setup
    // window back instead, and the panel's refresh, which would find every display, never comes.
    QProcess again;
    again.setProcessEnvironment(app.processEnvironment());
    // A start with no arguments hands over and exits 0.
    again.start(QStringLiteral(LUMIVO_APP), {});
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(again.readAllStandardOutput()), QStringLiteral("Lumivo is already running.\n"));
    // A few asks in a row: a refresh under way would answer one of them.
    for (int ask = 0; ask < 3; ++ask) {
        const ToolRun run = lumivo({QStringLiteral("list")});
        EXPECT_EQ(run.exitCode, 1) << ask;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("Error: Onboarding is not finished"))) << run.err.toStdString();
    }
}

TEST_F(EndToEndTest, WithoutASessionBusTheToolSaysSo)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The address names a socket that does not exist in the test folder, so the tool finds no bus
    // at all.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    const ToolRun status = lumivoWith({QStringLiteral("status")}, env);
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(status.err, QStringLiteral("Error: No session bus was found. DBUS_SESSION_BUS_ADDRESS must name the session bus "
                                         "Lumivo runs on.\n"));
    const ToolRun version = lumivoWith({QStringLiteral("version"), QStringLiteral("--human")}, env);
    EXPECT_EQ(version.exitCode, 0);
    // version still exits 0 and reports the application as not running.
    EXPECT_EQ(version.out, QStringLiteral("Lumivo CLI 3.9.1\nLumivo App not running\n"));
}

TEST_F(EndToEndTest, ARequestBeyondTheLinksLimitIsRefusedAtOnce)
{
    const struct {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{QStringLiteral("preset"), QStringLiteral("activate"), QString(70000, QLatin1Char('x'))}, "its arguments and names take "},
        {{QStringLiteral("get"), QString(40000, QChar(0x00E9))}, "its arguments and names take "}, // twice as long encoded
    };
    for (const auto& c : cases) {
        QElapsedTimer took;
        took.start();
        const ToolRun run = lumivo(c.args + QStringList{QStringLiteral("--timeout"), QStringLiteral("20")});
        // The refusal comes within 10 s, well under the 20 s timeout.
        EXPECT_LT(took.elapsed(), 10000) << "refused without waiting for the time-out";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("Error: The request is too large: ") + QLatin1String(c.reason))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("Lumivo takes at most 65536.\n"))) << run.err.toStdString();
    }
    // Within the limit a long name is looked up as any other.
    const ToolRun near = lumivo({QStringLiteral("preset"), QStringLiteral("activate"), QString(1000, QLatin1Char('x'))});
    EXPECT_EQ(near.exitCode, 1);
    EXPECT_TRUE(near.err.startsWith(QStringLiteral("Error: Preset not found: "))) << near.err.left(200).toStdString();
}

namespace {
// The embedded machine with a preset that dims the DELL monitor.
class LinkAtStartEndToEndTest : public EmbeddedMachineEndToEndTest {
protected:
    QByteArray settingsDocument() const override
    {
        // One preset that sets display 2 to brightness 10. The added settings make the monitors be
        // read at every discovery.
        const QByteArray presets = R"([{"name": "Night", "createdOn": 650001000, "isLegacyPreset": true, "uuidMap": [], "displayState": [],
            "data": [{"id": 2, "name": "DELL U2720Q", "type": "external", "gpu": "Apple M2 Pro", "brightness": 10, "xdrBrightness": 0}]}])";
        // The monitors are read at every discovery.
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_lumivo_ddcReadValuesEnabled": true, "com_lumivo_DDCReadTryCountBecauseAMD": 1,
                   "com_quenmark_lumivo_presets": {"$data": ")" + presets.toBase64() + R"("}})";
    }
};
} // namespace

// On Apple silicon the first discovery reads the monitors off the main thread: a link given with the
// start waits for it, so the preset reaches the DELL monitor.
TEST_F(LinkAtStartEndToEndTest, ALinkGivenAtTheStartAppliesItsPreset)
{
    // The application SetUp started is stopped, and its trace removed, so only the next start's
    // writes are counted.
    stopApp();
    QFile::remove(tracePath());
    // A first start, with the settings as they were before any.
    QFile settings(settingsPath());
    // The settings are written again because the first run may have changed them. The next start
    // sees them as a first start would.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(settingsDocument());
    settings.close();
    // The link is passed as the start's own argument, not handed over to a running instance.
    app.start(QStringLiteral(LUMIVO_APP), {QStringLiteral("lumivo://activate-preset?name=Night")});
    ASSERT_TRUE(app.waitForStarted());
    ASSERT_TRUE(waitFor(applicationOnBus));
    // Brightness 10 is 0x0A. Its write to display 2 shows the preset was applied after the
    // monitors were first read.
    EXPECT_TRUE(waitFor([&] { return trace().contains(QStringLiteral("2 av write 6E 51 84 03 10 00 0A ")); }))
        << trace().toStdString();
}
