// The real application with its console sent where a launcher, a pipeline or a terminal may send it: into
// a pipe that nobody reads, into `head -3`, which leaves after three lines, and onto a terminal nobody
// reads (a hung terminal emulator, a stalled ssh session). Thousands of requests later it still answers,
// each of 500 requests in turn is answered, and it ends in order (not by SIGPIPE, not by the stall guard).
#include "EndToEndSupport.h"

#include <QElapsedTimer>

#include <ostream>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using end_to_end::ApplicationTest;
using end_to_end::applicationNameFree;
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
        ASSERT_TRUE(applicationNameFree());
        prepareApp();
        // Standard output and standard error both, laid before either end starts.
        if (GetParam().program) {
            app.setStandardOutputProcess(&reader);
        } else {
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(terminal, 0);
            ASSERT_EQ(::grantpt(terminal), 0);
            ASSERT_EQ(::unlockpt(terminal), 0);
            app.setStandardOutputFile(QString::fromLocal8Bit(::ptsname(terminal)));
        }
        launchApp();
        if (GetParam().program) {
            reader.start(QString::fromLatin1(GetParam().program), GetParam().arguments);
            ASSERT_TRUE(reader.waitForStarted());
        }
        ASSERT_TRUE(waitFor(applicationOnBus));
    }
    void TearDown() override
    {
        ApplicationTest::TearDown();
        reader.kill();
        reader.waitForFinished();
        if (terminal >= 0)
            ::close(terminal);
    }
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override { return R"({"com_lumivo_onboardingCompleted": true})"; }

    static bool answersVersion()
    {
        return !lumivo({QStringLiteral("version"), QStringLiteral("--json")}).out.contains(QLatin1String("not running"));
    }

    QProcess reader;
    int terminal = -1; // the side a terminal emulator would read, which nobody reads here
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

    // Then one request after another, each answered before the next is sent.
    QProcess calls;
    calls.start(QStringLiteral(OPEN_CALLER), {QStringLiteral("com.orvel.Lumivo"), QStringLiteral("calls"), QStringLiteral("500"),
                                              QStringLiteral("200")});
    ASSERT_TRUE(waitFor([&calls] { return calls.state() == QProcess::NotRunning; }, 600000));
    EXPECT_EQ(calls.readAllStandardOutput().trimmed(), "500") << calls.readAllStandardError().toStdString();
    // Then a quit signal: status 0 (stopApp checks it).
}

INSTANTIATE_TEST_SUITE_P(Readers, ConsoleEndToEndTest,
                         ::testing::Values(Reader{"nobody", "sleep", {QStringLiteral("600")}},
                                           Reader{"head", "head", {QStringLiteral("-n"), QStringLiteral("3")}},
                                           Reader{"terminal", nullptr, {}}),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

} // namespace
