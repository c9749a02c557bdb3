#include "platform/Console.h"

#include "platform/HiddenCharacters.h"

#include <QTextBoundaryFinder>
#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

enum class Written { all, some, closed };

// Writes what the output takes without waiting: a pipe that polls writable takes PIPE_BUF bytes whole, so
// chunks of that size never block; a regular file always takes them. `done` grows by what went out.
Written writeWithoutWaiting(int fd, const QByteArray& data, qsizetype& done)
{
    while (done < data.size()) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0 || (ready.revents & (POLLERR | POLLNVAL)))
            return Written::closed;
        if (!(ready.revents & POLLOUT))
            return Written::some;
        const ssize_t n = ::write(fd, data.constData() + done, size_t(std::min<qsizetype>(data.size() - done, PIPE_BUF)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Written::some;
        if (n < 0)
            return Written::closed;
        done += n;
    }
    return Written::all;
}

// Writes all of it, waiting as long as the reader takes; false when the output is closed or fails.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { // someone made it non-blocking
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray droppedNotice(quint64 count)
{
    return QStringLiteral("[Console] Lines left out while the output was not read: %1\n").arg(count).toUtf8();
}

void flushAtExit()
{
    using namespace std::chrono_literals;
    ConsoleOutput::standardOutput().flush(250ms);
    ConsoleOutput::standardError().flush(250ms);
}

ConsoleOutput* processOutput(int fd)
{
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(flushAtExit); });
    // Never destroyed: a line may come from any thread until the very end, and a write the reader holds
    // up must not hold up the end of the process.
    return new ConsoleOutput(fd);
}

void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (line.isNull())
        return;
    ConsoleOutput& output = ConsoleOutput::standardError();
    output.write(line.toUtf8());
    if (type == QtFatalMsg) // the process aborts next
        output.flush(std::chrono::milliseconds(250));
}

} // namespace

struct ConsoleOutput::Private {
    int fd;
    qsizetype bound;
    std::mutex mutex;
    std::condition_variable wake;     // lines to write, or the end
    std::condition_variable progress; // lines written
    std::deque<QByteArray> lines;     // each with its line feed
    qsizetype waiting = 0;            // bytes taken and not yet written, the one being written too
    quint64 written = 0;              // bytes written by the thread, ever
    quint64 dropped = 0;              // lines dropped since the reader last took any
    bool writing = false;
    bool closed = false;
    bool ending = false;
    std::thread thread;

    void queue(QByteArray bytes)
    {
        waiting += bytes.size();
        lines.push_back(std::move(bytes));
    }
};

ConsoleOutput::ConsoleOutput(int fd, qsizetype bound)
    : d(std::make_unique<Private>())
{
    d->fd = fd;
    d->bound = bound;
}

ConsoleOutput::~ConsoleOutput()
{
    {
        std::lock_guard lock(d->mutex);
        d->ending = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

void ConsoleOutput::write(const QByteArray& line)
{
    QByteArray bytes = line + '\n';
    std::lock_guard lock(d->mutex);
    if (d->closed)
        return;
    if (d->lines.empty() && !d->writing) {
        // Nothing waits: what the output takes now goes out at once, in this thread.
        if (d->dropped) {
            bytes.prepend(droppedNotice(d->dropped));
            d->dropped = 0;
        }
        qsizetype done = 0;
        switch (writeWithoutWaiting(d->fd, bytes, done)) {
        case Written::all:
            return;
        case Written::closed:
            d->closed = true;
            return;
        case Written::some:
            if (done == 0 && bytes.size() > d->bound) {
                ++d->dropped;
                return;
            }
            bytes.remove(0, done);
            d->queue(std::move(bytes));
            break;
        }
    } else if (d->waiting + bytes.size() > d->bound) {
        ++d->dropped;
        return;
    } else {
        if (d->dropped) {
            d->queue(droppedNotice(d->dropped));
            d->dropped = 0;
        }
        d->queue(std::move(bytes));
    }
    if (!d->thread.joinable())
        d->thread = std::thread([this] { run(); });
    d->wake.notify_one();
}

void ConsoleOutput::run()
{
    // A reader that went away shows as EPIPE here, not as a signal that ends the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::unique_lock lock(d->mutex);
    for (;;) {
        d->wake.wait(lock, [this] { return d->ending || !d->lines.empty(); });
        if (d->lines.empty())
            return;
        QByteArray batch;
        for (const QByteArray& line : d->lines)
            batch += line;
        d->lines.clear();
        d->writing = true;
        lock.unlock();
        const bool ok = writeAll(d->fd, batch);
        lock.lock();
        d->writing = false;
        d->waiting -= batch.size();
        d->written += quint64(batch.size());
        if (!ok) {
            d->closed = true;
            d->lines.clear();
            d->waiting = 0;
        } else if (d->lines.empty() && d->dropped) {
            d->queue(droppedNotice(d->dropped));
            d->dropped = 0;
        }
        d->progress.notify_all();
        if (d->closed)
            return;
    }
}

bool ConsoleOutput::flush(std::chrono::milliseconds patience)
{
    const auto giveUp = std::chrono::steady_clock::now() + 4 * patience;
    std::unique_lock lock(d->mutex);
    const auto done = [this] { return d->closed || (d->lines.empty() && !d->writing); };
    while (!done()) {
        const quint64 before = d->written;
        const bool moved = d->progress.wait_for(lock, patience, [&] { return done() || d->written != before; });
        if (!moved || std::chrono::steady_clock::now() > giveUp)
            return done();
    }
    return true;
}

ConsoleOutput& ConsoleOutput::standardOutput()
{
    static ConsoleOutput* const output = processOutput(STDOUT_FILENO);
    return *output;
}

ConsoleOutput& ConsoleOutput::standardError()
{
    static ConsoleOutput* const output = processOutput(STDERR_FILENO);
    return *output;
}

void printLine(const QString& text)
{
    ConsoleOutput::standardOutput().write(text.toUtf8());
}

QString consoleText(const QString& text)
{
    qsizetype characters = 0;
    qsizetype cut = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())
            continue;
        if (characters == consoleTextLength)
            cut = i;
        ++characters;
    }
    if (characters <= consoleTextLength)
        return text::spelledOut(text);
    // Cut between two characters as a reader sees them (an emoji's parts stay together); only the head
    // is looked at, so a text of megabytes costs little more than a short one.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.left(cut + 2));
    clusters.setPosition(cut);
    if (!clusters.isAtBoundary() && clusters.toPreviousBoundary() > 0)
        cut = clusters.position();
    return text::spelledOut(text.left(cut)) + QStringLiteral("\u2026 (%1 characters)").arg(characters);
}

void sendQtMessagesToConsole()
{
    qInstallMessageHandler(qtMessage);
}

} // namespace platform
