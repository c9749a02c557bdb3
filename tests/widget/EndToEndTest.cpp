// The widget and its controls against the real application, on this test's own session bus: links go
// over the bus as the program's do, and what comes back comes through the suite.
#include "platform/GuiApplication.h"

#include "EndToEndSupport.h"
#include "WidgetTestSupport.h"

#include "widget/ControlPlacements.h"
#include "widget/ControlsWindow.h"
#include "widget/PresetsWidget.h"
#include "widget/SharedData.h"
#include "widget/WidgetLinks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QDBusReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

using namespace end_to_end;
using namespace widget;

namespace {

// On both architectures: on Apple silicon the first discovery reads the monitors off the main thread, so a
// link given at the start arrives while it still runs.
QByteArray machine(const char* architecture)
{
    return QByteArray(R"({"architecture": ")") + architecture + R"(", "osVersion": 26, "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230", "gpu": "Intel Iris"},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {"faults": {"latencyMs": 30}}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "gpu": "Intel Iris"}
]})";
}

const QString lockSchedule = QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F");

// Two presets for the DELL monitor, one with a name that needs escaping, and a disabled schedule.
class WidgetEndToEndTest : public ApplicationTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        if (HasFatalFailure())
            return;
        // This process reads the suite the application writes.
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        ASSERT_TRUE(waitFor([] { return loadSharedPresetNames().size() == 2 && loadSharedSchedules().size() == 1; }))
            << app.readAll().toStdString();
    }
    QByteArray machineDescription() const override { return machine(GetParam()); }
    QByteArray settingsDocument() const override
    {
        const QByteArray presets = R"([
            {"name": "Evening & Night #1", "createdOn": 650000000, "isLegacyPreset": true, "uuidMap": [], "displayState": [],
             "data": [{"id": 2, "name": "DELL U2720Q", "type": "external", "gpu": "Intel Iris", "brightness": 30, "xdrBrightness": 0}]},
            {"name": "Night", "createdOn": 650001000, "isLegacyPreset": true, "uuidMap": [], "displayState": [],
             "data": [{"id": 2, "name": "DELL U2720Q", "type": "external", "gpu": "Intel Iris", "brightness": 10, "xdrBrightness": 0}]}])";
        const QByteArray schedules = R"([
            {"id": "0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F", "trigger": "lock", "presetId": "Night", "isEnabled": false,
             "triggerConfiguration": {"lock": {}}}])";
        // Monitors are read at every discovery, so the first one takes a while on either architecture.
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false,
                   "com_lumivo_ddcReadValuesEnabled": true, "com_lumivo_DDCReadTryCountBecauseAMD": 1,
                   "com_quenmark_lumivo_presets": {"$data": ")" + presets.toBase64() + R"("},
                   "com_lumivo_schedules": {"$data": ")" + schedules.toBase64() + R"("}})";
    }
    // Whether a Set VCP Feature of brightness to `value` reached the DELL monitor.
    bool brightnessReached(int value) const
    {
        const QString prefix = QStringLiteral("2 %1 write 6E 51 84 03 10 00 %2 ")
                                   .arg(QByteArray(GetParam()) == "arm64" ? QStringLiteral("av") : QStringLiteral("i2c"),
                                        QString::number(value, 16).rightJustified(2, QLatin1Char('0')).toUpper());
        const QStringList lines = traceLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
};

INSTANTIATE_TEST_SUITE_P(Architectures, WidgetEndToEndTest, ::testing::Values("arm64", "x86_64"));

} // namespace

TEST_P(WidgetEndToEndTest, ACapsuleClickAppliesItsPresetInTheRunningLumivo)
{
    LinkOpener opener([](const QString&, const QString&) {
        ADD_FAILURE() << "Lumivo is running: nothing is started";
        return false;
    });
    PresetsWidgetView view(WidgetFamily::systemMedium, [&opener](const QUrl& link) { opener.open(link); });
    view.show();
    const QList<PresetCapsule*> capsules = view.capsules();
    ASSERT_EQ(capsules.size(), 2);
    EXPECT_EQ(capsules[0]->item().name, QStringLiteral("Evening & Night #1"));
    EXPECT_FALSE(brightnessReached(30));
    QTest::mouseClick(capsules[0], Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return brightnessReached(30); })) << traceLines().join(QLatin1Char('\n')).toStdString();
}

TEST_P(WidgetEndToEndTest, AToggleSwitchesItsScheduleThenShowsTheNewState)
{
    QTemporaryDir host;
    ControlPlacements placements(host.filePath(QStringLiteral("widget-host.json")));
    placements.add({ControlKind::scheduleToggle, std::nullopt, entityQuery::entities({lockSchedule}).value(0)});
    ASSERT_TRUE(placements.placements().at(0).schedule.has_value());
    LinkOpener opener;
    ControlsWindow window(placements, [&opener](const QUrl& link) { opener.open(link); });
    SuiteWatcher suite;
    QObject::connect(&suite, &SuiteWatcher::changed, &window, &ControlsWindow::reload);
    window.show();
    ASSERT_EQ(window.tiles().size(), 1);
    EXPECT_FALSE(window.tiles()[0]->content().isOn);
    EXPECT_EQ(window.tiles()[0]->content().title, QStringLiteral("Night"));

    QTest::mouseClick(window.tiles()[0], Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !window.tiles().isEmpty() && window.tiles()[0]->content().isOn; }))
        << app.readAll().toStdString();
    EXPECT_EQ(window.tiles()[0]->content().valueLabel, QStringLiteral("Enabled"));
    EXPECT_TRUE(loadSharedSchedules().at(0).isEnabled);

    // And off again.
    QTest::mouseClick(window.tiles()[0], Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !window.tiles().isEmpty() && !window.tiles()[0]->content().isOn; }));
}

TEST_P(WidgetEndToEndTest, WithoutLumivoTheLinkStartsItBesideTheWidget)
{
    stopApp();
    ASSERT_FALSE(applicationOnBus());
    // The started Lumivo has this process's environment: the test's machine, settings and trace.
    const QProcessEnvironment env = app.processEnvironment();
    for (const QString& name : {QStringLiteral("LUMIVO_MACHINE"), QStringLiteral("LUMIVO_SIM_TRACE"), QStringLiteral("XDG_STATE_HOME"),
                                QStringLiteral("QT_QPA_PLATFORM")})
        qputenv(name.toUtf8().constData(), env.value(name).toUtf8());
    QFile::remove(tracePath());

    QStringList started;
    LinkOpener opener([&started](const QString& program, const QString& link) {
        started << program << link;
        return QProcess::startDetached(program, {link});
    });
    opener.open(presetURL(QStringLiteral("Night")));
    opener.drain();
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[0], LinkOpener::lumivoProgram());
    EXPECT_TRUE(started[0].endsWith(QStringLiteral("/Lumivo")));
    EXPECT_EQ(started[1], QStringLiteral("lumivo://activate-preset?name=Night"));
    EXPECT_TRUE(waitFor(applicationOnBus));
    EXPECT_TRUE(waitFor([&] { return brightnessReached(10); })) << trace().toStdString();

    // It is not this process's child: it is ended through its bus name.
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("com.orvel.Lumivo"));
    ASSERT_TRUE(pid.isValid());
    ::kill(pid_t(pid.value()), SIGTERM);
    EXPECT_TRUE(waitFor([] { return !applicationOnBus(); }, 30000));
    for (const QString& name : {QStringLiteral("LUMIVO_MACHINE"), QStringLiteral("LUMIVO_SIM_TRACE")})
        qunsetenv(name.toUtf8().constData());
}

// Another program holds Lumivo's name, serving nothing there or something else: a capsule's link is not
// taken, and the widget says who holds the name in the words the tool and a start use. It starts no
// Lumivo, which could not take the name either.
TEST(WidgetLinksTest, AnotherProgramHoldingTheNameIsNotCalledLumivo)
{
    QObject anotherObject;
    for (const bool servesAnObject : {false, true}) {
        SCOPED_TRACE(servesAnObject ? "another object" : "nothing");
        ASSERT_TRUE(applicationNameFree());
        {
            QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("another-program"));
            if (servesAnObject) {
                ASSERT_TRUE(other.registerObject(QStringLiteral("/com/orvel/Lumivo"), &anotherObject, QDBusConnection::ExportScriptableContents));
            }
            ASSERT_TRUE(other.registerService(QStringLiteral("com.orvel.Lumivo")));
            LinkOpener opener([](const QString&, const QString&) {
                ADD_FAILURE() << "another program holds the name: no Lumivo is started";
                return false;
            });
            ::testing::internal::CaptureStderr();
            opener.open(presetURL(QStringLiteral("Night")));
            // The holder answers on this process's loop.
            std::atomic<bool> drained = false;
            std::thread drain([&] {
                opener.drain();
                drained = true;
            });
            const bool handedOver = waitFor([&] { return drained.load(); }, 30000);
            drain.join();
            const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
            EXPECT_TRUE(handedOver);
            EXPECT_TRUE(err.startsWith(QStringLiteral("lumivo-widget: another program holds the name com.orvel.Lumivo on the session bus: ")))
                << err.toStdString();
            EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
            other.unregisterService(QStringLiteral("com.orvel.Lumivo"));
            other.unregisterObject(QStringLiteral("/com/orvel/Lumivo"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("another-program"));
    }
}
