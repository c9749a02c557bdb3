// The real application on the embedded machine, ended by SIGTERM at different moments of its life, with
// onboarding still to do (its window animating in) and with it done (displays refreshed, monitor reports
// probing the monitors): it always ends with status 0.
#include "EndToEndSupport.h"
#include "SlowWritesTest.h"
#include "TestKeyring.h"

#include "core/DisplayPreferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <ostream>

using end_to_end::ApplicationTest;
using end_to_end::applicationNameFree;
using end_to_end::catchesTermination;
using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

struct QuitCase {
    const char* name;
    bool onboardingCompleted;
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << "onboarding " << c.name; }
};

class QuitTest : public ApplicationTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(applicationNameFree());
        prepareApp();
    }
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override
    {
        // Analytics on and monitor reads on, so the reports have work to do on their queue.
        return GetParam().onboardingCompleted
            ? R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_ddcReadValuesEnabled": true})"
            : R"({"com_lumivo_onboardingCompleted": false})";
    }
};

TEST_P(QuitTest, SIGTERMEndsWithStatusZeroAtAnyMoment)
{
    // Milliseconds after the program can take the signal.
    for (const int delayMs : {0, 500, 1000, 3000, 6000}) {
        SCOPED_TRACE(delayMs);
        launchApp();
        ASSERT_TRUE(waitFor([this] { return catchesTermination(app.processId()); }));
        QTest::qWait(delayMs);
        ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
        ::kill(pid_t(app.processId()), SIGTERM);
        expectCleanEnd();
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Onboarding, QuitTest,
                         ::testing::Values(QuitCase{"shown", false}, QuitCase{"completed", true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// An LG pairing looked up at start from a keyring that never answers: quitting leaves that work.
class QuitWithSilentKeyringTest : public ApplicationTest {
protected:
    QByteArray machineDescription() const override
    {
        return R"({"architecture": "x86_64", "displays": [
            {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD"},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {},
             "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"}]})";
    }
    QByteArray settingsDocument() const override
    {
        DisplayPreference lg = DisplayPreference::makeNew(QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"),
                                                          QStringLiteral("LG HDR 4K"), DisplayType::lgSmart);
        lg.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral("127.0.0.1"), QString(), std::nullopt};
        const QByteArray records = QJsonDocument(QJsonArray{lg.toJson()}).toJson(QJsonDocument::Compact);
        return QJsonDocument(QJsonObject{
                                 {QStringLiteral("com_lumivo_onboardingCompleted"), true},
                                 {QStringLiteral("com_quenmark_lumivo_display_preferences"),
                                  QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(records.toBase64())}}}})
            .toJson();
    }
    // Made before the application's environment is taken, which then names it.
    testing_support::TestKeyring keyring{testing_support::TestKeyring::neverAnswers};
};

TEST_F(QuitWithSilentKeyringTest, SIGTERMEndsSoonWithStatusZero)
{
    ASSERT_TRUE(keyring.registered);
    ASSERT_TRUE(waitFor([this] { return keyring.calls > 0; })) << "the stored pairing's key is looked up";
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    expectCleanEnd();
    // About 1 s on a quiet machine; the keyring's own time-out alone would be 25 s.
    EXPECT_LT(clock.elapsed(), 10000) << "quitting waits about 1 s at most for the keyring";
}

class QuitWithSlowWritesTest : public SlowWritesTest {
protected:
    // A call of the running application's, as another program makes it.
    static QDBusMessage ask(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), QStringLiteral("/com/orvel/Lumivo"), interface, method);
        call.setAutoStartService(false);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }
};

TEST_F(QuitWithSlowWritesTest, RequestsThatComeWhileTheWritesDrainAreRefusedAtOnceAndTheOneUnderWayEnds)
{
    ASSERT_EQ(lumivo({QStringLiteral("list")}).exitCode, 0);
    // Still under way when the signal comes.
    QProcess setAll;
    ASSERT_NO_FATAL_FAILURE(startSetAll(setAll, 20));
    ::kill(pid_t(app.processId()), SIGTERM);

    // Back to back, as the signal has come: each is answered at once, however long the writes take.
    const QDBusMessage open = ask(QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"),
                                  {QStringList{QStringLiteral("lumivo://cli/version?request_id=5D1A8E0C-3F7B-4C2A-9E61-0B8D4F2A7C35")}, QVariantMap()});
    EXPECT_EQ(open.errorMessage().toStdString(), "Lumivo is quitting.");
    const QDBusMessage action = ask(QStringLiteral("com.orvel.Lumivo.Actions"), QStringLiteral("PerformAction"),
                                    {QStringLiteral("GetDisplaySyncStatus"), QVariantMap()});
    EXPECT_EQ(action.errorMessage().toStdString(), "Lumivo is quitting.");
    const end_to_end::ToolRun status = lumivo({QStringLiteral("status")});
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(status.err.toStdString(), "Error: Lumivo is quitting.\n");

    ASSERT_TRUE(waitFor([this] { return app.state() == QProcess::NotRunning; }, 30000));
    // In order once the writes are out, or by the guard that ends a quit within 3 s (128 + SIGTERM).
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(app.exitCode() == 0 || app.exitCode() == 128 + SIGTERM) << app.exitCode();
    // The request under way hears that Lumivo has gone, well before its 20 s.
    ASSERT_TRUE(waitFor([&setAll] { return setAll.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(setAll.exitCode(), 1);
    EXPECT_EQ(setAll.readAllStandardError().toStdString(), "Error: Lumivo quit before answering.\n");
}

} // namespace
