#include "platform/Termination.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program ends on a termination signal even while its main thread is held, here by opening a FIFO
// nobody writes to. With a grace in seconds (the widget's) and in milliseconds (the application's).
void expectSignalEndsHeldProgram(const std::function<void()>& armGrace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::catchTerminationSignals();
        armGrace();
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(2);
        ::open(fifo.constData(), O_RDONLY); // held here: no one ever writes
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(100000); // into the open
    ASSERT_EQ(::kill(child, SIGTERM), 0);

    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            ::usleep(10000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the signal did not end it";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST(TerminationTest, ASignalEndsAProgramWhoseMainThreadIsHeld)
{
    expectSignalEndsHeldProgram([] { platform::endIfQuitStalls(1); });
    expectSignalEndsHeldProgram([] { platform::endIfQuitStalls(std::chrono::milliseconds(300)); });
}

// A quit that got through ends with its own status, however long the work at exit takes (a sanitizer's
// leak check, say).
TEST(TerminationTest, AQuitThatGotThroughEndsWithItsOwnStatus)
{
    QProcess program;
    program.start(QStringLiteral(QUIT_THAT_GETS_THROUGH), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
