// The real application on the embedded machine, ended by SIGTERM at different moments of its life, with
// onboarding still to do (its window animating in) and with it done (displays refreshed, monitor reports
// probing the monitors): it always ends with status 0.
#include "EndToEndSupport.h"
#include "TestKeyring.h"

#include "core/DisplayPreferences.h"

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

} // namespace
