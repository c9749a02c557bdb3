// The real application with its console sent where a launcher or a pipeline may send it: into a pipe that
// nobody reads, and into `head -3`, which leaves after three lines. Thousands of requests later it still
// answers, and it ends in order (not by SIGPIPE, not by the stall guard).
#include "EndToEndSupport.h"

#include <QElapsedTimer>

#include <ostream>

using end_to_end::ApplicationTest;
using end_to_end::applicationOnBus;
using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

struct Reader {
    const char* name;
    const char* program;
    QStringList arguments;
    friend void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }
};

class ConsoleEndToEndTest : public ApplicationTest, public ::testing::WithParamInterface<Reader> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(applicationOnBus());
        prepareApp();
        // Standard output and standard error both, laid before either end starts.
        app.setStandardOutputProcess(&reader);
        launchApp();
        reader.start(QString::fromLatin1(GetParam().program), GetParam().arguments);
        ASSERT_TRUE(reader.waitForStarted());
        ASSERT_TRUE(waitFor(applicationOnBus));
    }
    void TearDown() override
    {
        ApplicationTest::TearDown();
        reader.kill();
        reader.waitForFinished();
    }
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override { return R"({"com_lumivo_onboardingCompleted": true})"; }

    static bool answersVersion()
    {
        return !lumivo({QStringLiteral("version"), QStringLiteral("--json")}).out.contains(QLatin1String("not running"));
    }

    QProcess reader;
};

TEST_P(ConsoleEndToEndTest, ItAnswersAfterThousandsOfRequestsAndEndsInOrder)
{
    // 3,000 links of 200 characters for presets that do not exist: two console lines each, about 1.3 MB,
    // twenty times what a pipe holds.
    QProcess burst;
    burst.start(QStringLiteral(OPEN_CALLER), {QStringLiteral("com.orvel.Lumivo"), QStringLiteral("burst"), QStringLiteral("3000"),
                                              QStringLiteral("200")});
    ASSERT_TRUE(waitFor([&burst] { return burst.canReadLine() || burst.state() == QProcess::NotRunning; }, 120000));
    ASSERT_TRUE(burst.canReadLine()) << burst.readAllStandardError().toStdString();
    // Each try waits at most the tool's 5 s; the first tries may come while the links are still handled.
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!answered && clock.elapsed() < 120000)
        answered = answersVersion();
    EXPECT_TRUE(answered);
    burst.closeWriteChannel();
    burst.waitForFinished();
    // Then a quit signal: status 0 (stopApp checks it).
}

INSTANTIATE_TEST_SUITE_P(Readers, ConsoleEndToEndTest,
                         ::testing::Values(Reader{"nobody", "sleep", {QStringLiteral("600")}},
                                           Reader{"head", "head", {QStringLiteral("-n"), QStringLiteral("3")}}),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

} // namespace
