#include "platform/Console.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using platform::ConsoleOutput;
using namespace std::chrono_literals;

namespace {

// Two ends of an output of the test's own: `write` for the console, `read` for the test; each closed once.
struct Channel {
    enum class Kind { pipe, terminal, socket };

    explicit Channel(Kind kind)
    {
        switch (kind) {
        case Kind::pipe:
            EXPECT_EQ(::pipe(ends), 0);
            break;
        case Kind::terminal: {
            // A terminal nobody reads: the other side of a hung terminal emulator or a stalled ssh session.
            ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(ends[0], 0);
            EXPECT_EQ(::grantpt(ends[0]), 0);
            EXPECT_EQ(::unlockpt(ends[0]), 0);
            ends[1] = ::open(::ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(ends[1], 0);
            termios raw {};
            EXPECT_EQ(::tcgetattr(ends[1], &raw), 0);
            ::cfmakeraw(&raw); // the bytes as written, without "\r" before each line feed
            EXPECT_EQ(::tcsetattr(ends[1], TCSANOW, &raw), 0);
            break;
        }
        case Kind::socket: {
            int pair[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            ends[0] = pair[0];
            ends[1] = pair[1];
            break;
        }
        }
    }
    ~Channel()
    {
        closeReadEnd();
        if (ends[1] >= 0)
            ::close(ends[1]);
    }
    void closeReadEnd()
    {
        if (ends[0] >= 0)
            ::close(ends[0]);
        ends[0] = -1;
    }
    // Reads at least once more, until the text read so far ends with `last`, or nothing comes for 10 s.
    QByteArray readThrough(const QByteArray& last, QByteArray got = {})
    {
        char buffer[65536];
        do {
            pollfd ready{ends[0], POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0)
                break;
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        } while (!got.endsWith(last));
        return got;
    }
    int ends[2] = {-1, -1};
};

const char* nameOf(Channel::Kind kind)
{
    switch (kind) {
    case Channel::Kind::pipe:
        return "a pipe";
    case Channel::Kind::terminal:
        return "a terminal";
    case Channel::Kind::socket:
        return "a socket";
    }
    return "";
}

// True when `step` returned on a thread of its own within a minute: a writer held up by its reader
// never returns at all. Otherwise `release` runs until it has returned, and the answer is false.
bool returns(const std::function<void()>& step, const std::function<void()>& release)
{
    std::atomic<bool> done{false};
    std::promise<void> finished;
    std::thread thread([&] {
        step();
        done = true;
        finished.set_value();
    });
    const bool returned = finished.get_future().wait_for(60s) == std::future_status::ready;
    while (!done)
        release();
    thread.join();
    return returned;
}

// Nobody reads: the writer goes on at once, on a pipe, a terminal and a socket alike; the lines beyond
// the output and the bound are left out, and when the reader comes, their count follows the lines kept,
// before any later line.
TEST(ConsoleOutputTest, AReaderThatFallsBehindHoldsUpNoWriter)
{
    for (const Channel::Kind kind : {Channel::Kind::pipe, Channel::Kind::terminal, Channel::Kind::socket}) {
        SCOPED_TRACE(nameOf(kind));
        Channel channel(kind);
        ConsoleOutput output(channel.ends[1], 64 * 1024);
        constexpr int lines = 10000; // about 1 MB, many times what the output and the bound hold
        ASSERT_TRUE(returns(
            [&output] {
                for (int i = 0; i < lines; ++i)
                    output.write(QByteArray::number(i) + ' ' + QByteArray(95, 'x'));
            },
            [&channel] { channel.readThrough("\n"); }))
            << "the writer was held up by its reader";

        // Lines in order; each count of lines left out says how many are missing where it stands.
        const QByteArray prefix = "[Console] Lines left out while the output was not read: ";
        QByteArray read;
        while (!read.contains(prefix) || !read.endsWith('\n')) {
            const QByteArray more = channel.readThrough("\n", read);
            ASSERT_GT(more.size(), read.size()) << "the reader takes lines again: the count follows";
            read = more;
        }
        output.write("after");
        QList<QByteArray> got = channel.readThrough("after\n", read).split('\n');
        ASSERT_GE(got.size(), 3);
        EXPECT_EQ(got.takeLast(), "");
        EXPECT_EQ(got.takeLast(), "after");
        qsizetype next = 0; // the number the next line kept should have
        qsizetype kept = 0;
        qint64 counted = 0; // by the counts since the last line kept
        for (const QByteArray& line : std::as_const(got)) {
            if (line.startsWith(prefix)) {
                counted += line.mid(prefix.size()).toLongLong();
                continue;
            }
            const qsizetype number = line.left(line.indexOf(' ')).toLongLong();
            ASSERT_GE(number, next) << "in order: " << line.toStdString();
            EXPECT_EQ(counted, number - next) << "the lines left out before " << number << " are counted";
            counted = 0;
            next = number + 1;
            ++kept;
        }
        EXPECT_EQ(counted, lines - next) << "the last lines left out are counted";
        // The writing thread may still have made room when the last lines came: then they were kept.
        if (next < lines) {
            EXPECT_TRUE(got.last().startsWith(prefix)) << "and before any later line";
        }
        EXPECT_GT(kept, 600) << "what the bound holds";
        EXPECT_TRUE(output.flush(5s));
    }
}

// A reader that went away (`| head -3`) ends nothing: neither before the first line nor while lines wait.
TEST(ConsoleOutputTest, AClosedOutputIsLeft)
{
    for (const bool linesWaiting : {false, true}) {
        SCOPED_TRACE(linesWaiting ? "lines waiting" : "nothing waiting");
        Channel pipe(Channel::Kind::pipe);
        ConsoleOutput output(pipe.ends[1]);
        if (linesWaiting) {
            for (int i = 0; i < 2000; ++i) // fills the pipe; the rest waits for the writing thread
                output.write(QByteArray(99, 'x'));
        }
        pipe.closeReadEnd();
        for (int i = 0; i < 2000; ++i)
            output.write(QByteArray(99, 'y'));
        EXPECT_TRUE(output.flush(5s)) << "nothing is left to write";
    }
}

// A file has every line once they are flushed.
TEST(ConsoleOutputTest, AFileHasTheLinesOnceFlushed)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ConsoleOutput output(file.handle());
    output.write("one");
    output.write(QByteArray(100000, 'z'));
    output.write("three");
    EXPECT_TRUE(output.flush(5s));
    QFile reader(file.fileName());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), "one\n" + QByteArray(100000, 'z') + "\nthree\n");
}

// A file on a full disk (its descriptor on /dev/full) loses the lines it cannot take; once writes go
// through again (the descriptor on a file) it takes lines again, and says first how many were lost.
TEST(ConsoleOutputTest, AFileThatFailedTakesLinesAgainAndSaysHowManyWereLost)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto pointAt = [fd](const char* path, int flags) {
        const int target = ::open(path, flags | O_CLOEXEC);
        ASSERT_GE(target, 0) << path;
        ASSERT_EQ(::dup3(target, fd, O_CLOEXEC), fd);
        ::close(target);
    };
    ConsoleOutput output(fd);
    pointAt("/dev/full", O_WRONLY);
    constexpr int lost = 250;
    for (int i = 0; i < lost; ++i)
        output.write("lost " + QByteArray::number(i));
    EXPECT_TRUE(output.flush(5s)) << "lines that fail are not kept waiting";
    pointAt(QFile::encodeName(file.fileName()).constData(), O_WRONLY | O_APPEND);
    output.write("after");
    output.write("and more");
    EXPECT_TRUE(output.flush(5s));
    ::close(fd);
    QFile reader(file.fileName());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    const QList<QByteArray> got = reader.readAll().split('\n');
    ASSERT_EQ(got.size(), 4) << got.join('|').toStdString();
    const QByteArray prefix = "[Console] Lines lost while the output could not be written (";
    EXPECT_TRUE(got[0].startsWith(prefix)) << got[0].toStdString();
    EXPECT_TRUE(got[0].endsWith("): " + QByteArray::number(lost))) << got[0].toStdString();
    EXPECT_EQ(got[1], "after");
    EXPECT_EQ(got[2], "and more");
    EXPECT_EQ(got[3], "");
}

TEST(ConsoleTextTest, SpelledAndCutWithItsLength)
{
    const QString x300(300, QLatin1Char('x'));
    const struct {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"a name", QStringLiteral("Night"), QStringLiteral("Night")},
        {"escapes, a bell and a line break", QStringLiteral("Red\x1B[31mALERT\x1B]0;TITLE\x07\nforged"),
         QStringLiteral("Red\\u001B[31mALERT\\u001B]0;TITLE\\u0007\\u000Aforged")},
        {"a direction override", QStringLiteral(u"\u202Eyad"), QStringLiteral("\\u202Eyad")},
        {"emoji", QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2600\uFE0F"),
         QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u2600\uFE0F")},
        {"300 characters", x300, x300},
        {"301 characters", x300 + QLatin1Char('y'), x300 + QStringLiteral(u"\u2026 (301 characters)")},
        {"characters beyond the first plane count once", QString(301, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral(u"\U0001F319")),
         QString(300, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral(u"\U0001F319")) + QStringLiteral(u"\u2026 (301 characters)")},
        {"an emoji across the cut stays whole or goes", QString(299, QLatin1Char('x')) + QStringLiteral(u"\U0001F468\u200D\U0001F469 tail"),
         QString(299, QLatin1Char('x')) + QStringLiteral(u"\u2026 (307 characters)")},
        {"a control in the cut text is spelled", QString(299, QLatin1Char('x')) + QStringLiteral("\x1B\x1B\x1B"),
         QString(299, QLatin1Char('x')) + QStringLiteral(u"\\u001B\u2026 (302 characters)")},
        {"3 MB", QString(3 << 20, QLatin1Char('x')), x300 + QStringLiteral(u"\u2026 (3145728 characters)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::consoleText(c.text).toStdString(), c.shown.toStdString()) << c.what;
}

} // namespace
