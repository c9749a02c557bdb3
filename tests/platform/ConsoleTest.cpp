#include "platform/Console.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <chrono>

#include <poll.h>
#include <unistd.h>

using platform::ConsoleOutput;
using namespace std::chrono_literals;

namespace {

// A pipe of the test's own; each end closed once.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe()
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

// Nobody reads: the writer goes on at once; the lines beyond the pipe and the bound are left out, and
// when the reader comes, their count follows the lines kept, before any later line.
TEST(ConsoleOutputTest, AReaderThatFallsBehindHoldsUpNoWriter)
{
    Pipe pipe;
    ConsoleOutput output(pipe.ends[1], 64 * 1024);
    constexpr int lines = 10000; // about 1 MB, many times what the pipe and the bound hold
    for (int i = 0; i < lines; ++i)
        output.write(QByteArray::number(i) + ' ' + QByteArray(95, 'x'));

    const QByteArray prefix = "[Console] Lines left out while the output was not read: ";
    QByteArray read;
    while (!read.contains(prefix) || !read.endsWith('\n')) {
        const QByteArray more = pipe.readThrough("\n", read);
        ASSERT_GT(more.size(), read.size()) << "the reader takes lines again: the count follows";
        read = more;
    }
    output.write("after");
    const QList<QByteArray> got = pipe.readThrough("after\n", read).split('\n');
    ASSERT_GE(got.size(), 3);
    EXPECT_EQ(got.at(got.size() - 2), "after");
    EXPECT_EQ(got.last(), "");
    const QByteArray notice = got.at(got.size() - 3);
    ASSERT_TRUE(notice.startsWith(prefix)) << notice.toStdString();
    const qsizetype kept = got.size() - 3;
    for (qsizetype i = 0; i < kept; ++i)
        ASSERT_TRUE(got.at(i).startsWith(QByteArray::number(i) + ' ')) << "in order, none lost in between: " << i;
    EXPECT_GT(kept, 600) << "what the pipe and the bound hold";
    EXPECT_EQ(kept + notice.mid(prefix.size()).toLongLong(), lines);
    EXPECT_TRUE(output.flush(5s));
}

// A reader that went away (`| head -3`) ends nothing: neither before the first line nor while lines wait.
TEST(ConsoleOutputTest, AClosedOutputIsLeft)
{
    for (const bool linesWaiting : {false, true}) {
        SCOPED_TRACE(linesWaiting ? "lines waiting" : "nothing waiting");
        Pipe pipe;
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

// A file takes every line before `write` returns: what reads it next sees them.
TEST(ConsoleOutputTest, AFileHasTheLinesAtOnce)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ConsoleOutput output(file.handle());
    output.write("one");
    output.write(QByteArray(100000, 'z'));
    output.write("three");
    QFile reader(file.fileName());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), "one\n" + QByteArray(100000, 'z') + "\nthree\n");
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
