// The real `lumivo` tool against the real application, whose smart sets are fakes on loopback.
#include "EndToEndSupport.h"
#include "FakeLGSet.h"
#include "FakeSamsungSet.h"
#include "TestSupport.h"

#include "core/DisplayPreferences.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

using namespace end_to_end;
using namespace testing_support;

namespace {

// Runs the tool until it succeeds (the application's connection to a set comes up in its own time).
ToolRun untilSuccess(const QStringList& args)
{
    ToolRun run;
    waitFor([&] {
        run = lumivo(args);
        return run.exitCode == 0;
    });
    return run;
}

const QString dellUUID = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
const QString lgUUID = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");

const char* const machine = R"({"architecture": "x86_64", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230", "gpu": "Intel Iris"},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "gpu": "Intel Iris"},
    {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "gpu": "Intel Iris"}
]})";

// The application on its own machine and settings, with a Samsung pairing stored for the DELL monitor
// and an LG pairing for the LG one (both driven over DDC at start), and its set ports led to fakes.
class SmartSetsEndToEndTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(samsung.listen());
        ASSERT_TRUE(lg.listen());
        lg.options.pairing = FakeLGSet::Pairing::accept;
        ApplicationTest::SetUp();
    }
    QByteArray machineDescription() const override { return machine; }
    QByteArray settingsDocument() const override
    {
        DisplayPreference dell = DisplayPreference::makeNew(dellUUID, QStringLiteral("DELL U2720Q"), DisplayType::external);
        dell.samsungSmartConnectionInfo = SamsungSmartConnectionInfo{QStringLiteral("127.0.0.1"), QString(), std::nullopt};
        DisplayPreference lgRecord = DisplayPreference::makeNew(lgUUID, QStringLiteral("LG HDR 4K"), DisplayType::external);
        lgRecord.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral("127.0.0.1"), QString(), std::nullopt};
        const QByteArray records = QJsonDocument(QJsonArray{dell.toJson(), lgRecord.toJson()}).toJson(QJsonDocument::Compact);
        const QJsonObject settingsJson{
            {QStringLiteral("com_lumivo_onboardingCompleted"), true},
            {QStringLiteral("com_lumivo_analyticsEnabledPreference"), false},
            {QStringLiteral("com_quenmark_lumivo_display_preferences"),
             QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(records.toBase64())}}}};
        return QJsonDocument(settingsJson).toJson();
    }
    // The sets' ports are led to the fakes.
    void addEnvironment(QProcessEnvironment& env) const override
    {
        env.insert(QStringLiteral("LUMIVO_SMART_TV_PORTS"),
                   QStringLiteral("8002=%1,3001=%2").arg(samsung.port()).arg(lg.port()));
    }
    // The display records as the application stored them.
    QByteArray storedRecords() const
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
        return QByteArray::fromBase64(settings.value(QStringLiteral("com_quenmark_lumivo_display_preferences"))
                                          .toObject()
                                          .value(QStringLiteral("$data"))
                                          .toString()
                                          .toLatin1());
    }
    QString controlMode(const QString& name)
    {
        const ToolRun list = lumivo({QStringLiteral("list")});
        for (const QJsonValue& d : QJsonDocument::fromJson(list.out.toUtf8()).array()) {
            if (d.toObject().value(QStringLiteral("name")).toString() == name)
                return d.toObject().value(QStringLiteral("controlMode")).toString();
        }
        return QString();
    }

    FakeSamsungSet samsung{TestCertificate::named(QStringLiteral("samsung-set"))};
    FakeLGSet lg{TestCertificate::named(QStringLiteral("lg-set"))};
};

const QString dell = QStringLiteral("DELL U2720Q");
const QString lgName = QStringLiteral("LG HDR 4K");

} // namespace

TEST_F(SmartSetsEndToEndTest, SamsungCommandsAfterTheControlModeChange)
{
    const ToolRun before = lumivo({QStringLiteral("samsung"), dell, QStringLiteral("power")});
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_EQ(before.err, QStringLiteral("Error: Samsung Smart control not available for: DELL U2720Q\n"));
    EXPECT_TRUE(samsung.requests.isEmpty()) << "a pairing alone does not connect while the display is driven over DDC";

    const ToolRun mode = lumivo({QStringLiteral("set"), dell, QStringLiteral("--control-mode"), QStringLiteral("samsung")});
    ASSERT_EQ(mode.exitCode, 0) << mode.err.toStdString();
    EXPECT_EQ(controlMode(dell), QStringLiteral("samsungSmart"));
    ASSERT_TRUE(waitFor([&] { return samsung.hasClient(); }));

    // The person at the set has not answered yet: the command fails and says why.
    const ToolRun early = lumivo({QStringLiteral("samsung"), dell, QStringLiteral("volumeup")});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.startsWith(QStringLiteral("Error: The Samsung set of DELL U2720Q is not connected: ")))
        << early.err.toStdString();
    samsung.acceptPrompt();
    const ToolRun volume = untilSuccess({QStringLiteral("samsung"), dell, QStringLiteral("volumeup")});
    ASSERT_EQ(volume.exitCode, 0) << volume.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return samsung.keys.contains(QStringLiteral("KEY_VOLUP")); }));
    // The granted token is kept apart from the settings.
    const auto fileHolds = [&](const char* name, const QString& text) {
        QFile file(dir.path() + QStringLiteral("/config/lumivo/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
    };
    EXPECT_TRUE(waitFor([&] { return fileHolds("com.orvel.Lumivo.secrets.json", samsung.options.grantedToken); }));
    // The set's certificate is pinned in the record in a save of its own.
    EXPECT_TRUE(waitFor([&] { return storedRecords().contains(R"("samsungSmartConnectionInfo":{"certificateSHA256":")"); }))
        << storedRecords().toStdString();
    EXPECT_FALSE(storedRecords().contains(samsung.options.grantedToken.toUtf8()));

    // The picture-menu walk runs on while the application answers the next command at once.
    samsung.keys.clear();
    ASSERT_EQ(lumivo({QStringLiteral("samsung"), dell, QStringLiteral("brightness-up")}).exitCode, 0);
    ASSERT_EQ(lumivo({QStringLiteral("samsung"), dell, QStringLiteral("mute")}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return samsung.keys.contains(QStringLiteral("KEY_RIGHT")); }));
    EXPECT_EQ(samsung.keys.mid(0, 2), (QStringList{QStringLiteral("KEY_RETURN"), QStringLiteral("KEY_RETURN")}));
    // The walk takes 3.4 s to reach the step; the mute went out before it.
    EXPECT_TRUE(samsung.keys.contains(QStringLiteral("KEY_MUTE")));
    EXPECT_LT(samsung.keys.indexOf(QStringLiteral("KEY_MUTE")), samsung.keys.indexOf(QStringLiteral("KEY_RIGHT")))
        << samsung.keys.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(waitFor([&] { return samsung.keys.count(QStringLiteral("KEY_RETURN")) == 4; }))
        << "the menu closes two seconds after the step: " << samsung.keys.join(QLatin1Char(' ')).toStdString();

    // The set goes away: commands fail instead of vanishing.
    samsung.closeConnection();
    ToolRun gone;
    ASSERT_TRUE(waitFor([&] {
        gone = lumivo({QStringLiteral("samsung"), dell, QStringLiteral("power")});
        return gone.exitCode != 0;
    }));
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, QStringLiteral("Error: The Samsung set of DELL U2720Q is not connected: it is off line.\n"));
    EXPECT_FALSE(samsung.keys.contains(QStringLiteral("KEY_POWER")));

    const ToolRun unknown = lumivo({QStringLiteral("samsung"), dell, QStringLiteral("volume up")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Unknown Samsung command: volume up. Valid commands: volumeup, ")));
}

TEST_F(SmartSetsEndToEndTest, LGCommandsAfterTheControlModeChange)
{
    const ToolRun before = lumivo({QStringLiteral("lg"), lgName, QStringLiteral("volumeup")});
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_EQ(before.err, QStringLiteral("Error: Invalid value: LG Smart control is not available for LG HDR 4K.\n"));

    ASSERT_EQ(lumivo({QStringLiteral("set"), lgName, QStringLiteral("--control-mode"), QStringLiteral("lgSmart")}).exitCode, 0);
    EXPECT_EQ(controlMode(lgName), QStringLiteral("lgSmart"));
    const ToolRun input = untilSuccess({QStringLiteral("lg"), lgName, QStringLiteral("source:HDMI_2")});
    ASSERT_EQ(input.exitCode, 0) << input.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return !lg.withURI(QStringLiteral("ssap://tv/switchInput")).isEmpty(); }));
    EXPECT_EQ(lg.withURI(QStringLiteral("ssap://tv/switchInput"))[0].value("payload").toObject().value("inputId").toString(),
              QStringLiteral("HDMI_2"));
    ASSERT_EQ(lumivo({QStringLiteral("lg"), lgName, QStringLiteral("Volume-Up")}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return !lg.withURI(QStringLiteral("ssap://audio/volumeUp")).isEmpty(); }));

    lg.closeConnection();
    ToolRun gone;
    ASSERT_TRUE(waitFor([&] {
        gone = lumivo({QStringLiteral("lg"), lgName, QStringLiteral("volumedown")});
        return gone.exitCode != 0;
    }));
    EXPECT_EQ(gone.err, QStringLiteral("Error: The LG set of LG HDR 4K is not connected: it is off line.\n"));
    EXPECT_TRUE(lg.withURI(QStringLiteral("ssap://audio/volumeDown")).isEmpty());
}

TEST_F(SmartSetsEndToEndTest, TheControlModeDecidesWhatTheMonitorSees)
{
    // Driven by software, a brightness change never reaches the monitor's DDC.
    ASSERT_EQ(lumivo({QStringLiteral("set"), dell, QStringLiteral("--control-mode"), QStringLiteral("software")}).exitCode, 0);
    EXPECT_EQ(controlMode(dell), QStringLiteral("software"));
    ASSERT_EQ(lumivo({QStringLiteral("set"), dell, QStringLiteral("--brightness"), QStringLiteral("40")}).exitCode, 0);
    EXPECT_FALSE(trace().contains(QStringLiteral("2 i2c write 6E 51 84 03 10 00 28"))) << trace().toStdString();
    EXPECT_TRUE(trace().contains(QStringLiteral("\n2 gamma "))) << "the software dims it instead: " << trace().toStdString();

    // Back to DDC, the next change does.
    ASSERT_EQ(lumivo({QStringLiteral("set"), dell, QStringLiteral("--control-mode"), QStringLiteral("ddc")}).exitCode, 0);
    EXPECT_EQ(controlMode(dell), QStringLiteral("external"));
    ASSERT_EQ(lumivo({QStringLiteral("set"), dell, QStringLiteral("--brightness"), QStringLiteral("45")}).exitCode, 0);
    EXPECT_TRUE(trace().contains(QStringLiteral("2 i2c write 6E 51 84 03 10 00 2D 85"))) << trace().toStdString();

    const ToolRun wrong = lumivo({QStringLiteral("set"), dell, QStringLiteral("--control-mode"), QStringLiteral("vga")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(controlMode(dell), QStringLiteral("external"));
}

// A paired set that floods its prompt's time-outs and new grants for 2 s: the secret is not written again
// and the application keeps answering.
TEST_F(SmartSetsEndToEndTest, AFloodFromAPairedSetWritesNoSecretAndTheToolIsAnswered)
{
    ASSERT_EQ(lumivo({QStringLiteral("set"), dell, QStringLiteral("--control-mode"), QStringLiteral("samsung")}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return samsung.hasClient(); }));
    samsung.acceptPrompt();
    ASSERT_EQ(untilSuccess({QStringLiteral("samsung"), dell, QStringLiteral("volumeup")}).exitCode, 0);
    const QString secretsPath = dir.path() + QStringLiteral("/config/lumivo/com.orvel.Lumivo.secrets.json");
    // Once the pairing is stored whole (the secret, and the certificate in the record), nothing is to be written.
    ASSERT_TRUE(waitFor([&] {
        QFile file(secretsPath);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(samsung.options.grantedToken.toUtf8())
            && storedRecords().contains(R"("samsungSmartConnectionInfo":{"certificateSHA256":")");
    }));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(secretsPath).constData(), &before), 0);

    int sent = 0;
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        for (int i = 0; i < 20; ++i, ++sent) {
            samsung.sendEvent(QStringLiteral("ms.channel.timeOut"));
            samsung.sendEvent(QStringLiteral("ms.channel.connect"), {{"token", QString::number(50000000 + sent)}});
        }
    });
    flood.start(0);
    QElapsedTimer floodTime;
    floodTime.start();
    qint64 slowest = 0;
    while (floodTime.elapsed() < 2000) {
        QElapsedTimer answer;
        answer.start();
        const ToolRun version = lumivo({QStringLiteral("version")});
        slowest = std::max(slowest, answer.elapsed());
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    }
    flood.stop();
    // How quickly it answered is recorded, not asserted: a loaded machine or a sanitizer build takes
    // seconds too. Each answer came within the tool's own time limit (its status above).
    RecordProperty("slowest_version_ms", int(slowest));
    EXPECT_GT(sent, 1000);

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(secretsPath).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the secrets file was written again";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
