#include "platform/Console.h"

#include "platform/HiddenCharacters.h"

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

// Writes all of it, waiting as long as the reader takes. On failure, `done` says how much went out and
// the errno is returned; 0 when all went.
int writeAll(int fd, const QByteArray& data, qsizetype& done)
{
    done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { // someone made it non-blocking
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

// A reader that went away, or no output at all: nothing will ever take lines again. Anything else (a
// full disk, a quota, an I/O error) may pass.
bool closedBy(int error)
{
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EBADF || error == EINVAL;
}

QByteArray droppedNotice(quint64 count)
{
    return QStringLiteral("[Console] Lines left out while the output was not read: %1\n").arg(count).toUtf8();
}

QByteArray lostNotice(quint64 count, int error)
{
    return QStringLiteral("[Console] Lines lost while the output could not be written (%1): %2\n")
        .arg(qt_error_string(error))
        .arg(count)
        .toUtf8();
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
    qsizetype waiting = 0;            // bytes taken and not yet written, those being written too
    quint64 written = 0;              // bytes the thread is done with, ever
    quint64 dropped = 0;              // lines left out past the bound since the reader last took any
    quint64 lost = 0;                 // lines the output failed to take since it last took any
    int lostError = 0;                // why, the last time
    bool midLine = false;             // a failed write ended within a line
    bool inCaller = false;            // for tests only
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
    // Only handed over, whatever the output: a terminal that polls writable may still hold up a write of
    // a few bytes, and a file on a stalled disk holds up any write.
    QByteArray bytes = line + '\n';
    {
        std::lock_guard lock(d->mutex);
        if (d->closed)
            return;
        if (d->inCaller) {
            qsizetype done = 0;
            writeAll(d->fd, bytes, done);
            return;
        }
        if (d->waiting + bytes.size() > d->bound) {
            ++d->dropped;
            return;
        }
        if (d->dropped) {
            d->queue(droppedNotice(d->dropped));
            d->dropped = 0;
        }
        d->queue(std::move(bytes));
        if (!d->thread.joinable())
            d->thread = std::thread([this] { run(); });
    }
    d->wake.notify_one();
}

void ConsoleOutput::run()
{
    // A reader that went away shows as EPIPE here, not as a signal that ends the process; a file past
    // its size limit as EFBIG.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_lock lock(d->mutex);
    for (;;) {
        d->wake.wait(lock, [this] { return d->ending || !d->lines.empty(); });
        if (d->lines.empty())
            return;
        // What failed before is said first, on a line of its own.
        QByteArray batch;
        if (d->lost)
            batch = (d->midLine ? QByteArray("\n") : QByteArray()) + lostNotice(d->lost, d->lostError);
        const qsizetype taken = d->waiting;
        for (const QByteArray& line : d->lines)
            batch += line;
        const qsizetype said = batch.size() - taken;
        d->lines.clear();
        d->writing = true;
        lock.unlock();
        qsizetype done = 0;
        const int error = writeAll(d->fd, batch, done);
        lock.lock();
        d->writing = false;
        d->waiting -= taken;
        d->written += quint64(taken);
        if (error == 0) {
            d->lost = 0;
            d->midLine = false;
        } else if (closedBy(error)) {
            d->closed = true;
            d->lines.clear();
            d->waiting = 0;
        } else {
            // Lines that did not go out whole are lost; the notice, if it did not go, is said again later.
            const QByteArray rest = batch.mid(std::max(done, said));
            if (done >= said)
                d->lost = 0;
            d->lost += quint64(rest.count('\n'));
            d->lostError = error;
            d->midLine = done > 0 && batch.at(done - 1) != '\n';
        }
        if (!d->closed && d->lines.empty() && d->dropped) {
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

void ConsoleOutput::writeInCallerForTesting()
{
    for (ConsoleOutput* output : {&standardOutput(), &standardError()}) {
        output->flush(std::chrono::seconds(5));
        std::lock_guard lock(output->d->mutex);
        output->d->inCaller = true;
    }
}

void printLine(const QString& text)
{
    ConsoleOutput::standardOutput().write(text.toUtf8());
}

QString consoleText(const QString& text)
{
    return text::elided(text, consoleTextLength, text::spelledOut);
}

void sendQtMessagesToConsole()
{
    qInstallMessageHandler(qtMessage);
}

} // namespace platform
