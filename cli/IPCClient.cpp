#include "cli/IPCClient.h"

#include "cli/CLIError.h"
#include "platform/ApplicationBusClient.h"
#include "platform/Notifications.h"
#include "platform/UrlQuery.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 maxReplySize = 16 * 1024 * 1024;
constexpr int pollMilliseconds = 50;
// What the answer to the handover means for the request: none while the reply file may still come (taken,
// or not answered in time), the error to end with otherwise.
std::optional<CLIError> handoverRefusal(const QString& service, const QDBusMessage& answer)
{
    using Outcome = ApplicationBusClient::HandOver::Outcome;
    const ApplicationBusClient::HandOver handOver = ApplicationBusClient::answerOf(answer);
    switch (handOver.outcome) {
    case Outcome::taken:
    case Outcome::noAnswer:
        return std::nullopt;
    case Outcome::nobodyThere:
        // It quit between being found and being asked, and nobody took the name over.
        return CLIError(CLIError::Kind::appNotRunning);
    case Outcome::left:
        return CLIError(CLIError::Kind::quitBeforeAnswering);
    case Outcome::notLumivo:
        return CLIError(CLIError::Kind::notLumivo, ApplicationBusClient::heldByAnotherProgram(service, handOver.message));
    case Outcome::refused:
    case Outcome::failed:
        break;
    }
    const QString message = handOver.message.trimmed();
    return CLIError(CLIError::Kind::serverError,
                    message.isEmpty() ? QStringLiteral("Lumivo refused the request (%1).").arg(answer.errorName()) : message);
}

} // namespace

// Who could still answer. The request goes to the name, so the bus hands it to whichever connection holds
// the name when the call arrives: the owner looked up, or one that took the name since (a Lumivo started
// anew). Until the handover is answered that is unknown, but the bus answers it in every case (the taker's
// answer, NameHasNoOwner, or NoReply once the taker left the bus) but one: a connection that keeps the
// call and stays on the bus, which may still answer. So until then the request waits, whatever becomes of
// the name. Once answered, only the connection that answered can reply, and it does not once it has given
// up the name (Lumivo does so only as it ends).
std::optional<CLIError> IPCClient::Signal::ending() const
{
    if (!answered)
        return std::nullopt;
    if (refusal)
        return refusal;
    if (!taker.isEmpty() && !holdsName.value(taker, true))
        return CLIError(CLIError::Kind::quitBeforeAnswering);
    return std::nullopt;
}

void IPCClient::Signal::wake()
{
    if (waiting)
        waiting->quit();
}

IPCClient& IPCClient::shared()
{
    static IPCClient client;
    return client;
}

const QStringList& IPCClient::supportedBundleIdentifiers()
{
    static const QStringList ids{QStringLiteral("com.orvel.Lumivo-vantlo"), QStringLiteral("com.orvel.Lumivo")};
    return ids;
}

std::optional<QString> IPCClient::runningAppBundleIdentifier()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        throw CLIError(CLIError::Kind::noSessionBus);
    for (const QString& id : supportedBundleIdentifiers())
        if (bus.interface()->isServiceRegistered(id).value())
            return id;
    return std::nullopt;
}

QString IPCClient::requestURL(const QString& action, const Params& params, const QString& requestID)
{
    // Names and values are percent-encoded as query components; the application decodes them alike.
    QByteArray query;
    const auto add = [&query](const QString& name, const QString& value) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    };
    for (const auto& [name, value] : params)
        add(name, value);
    add(QStringLiteral("request_id"), requestID);
    return QStringLiteral("lumivo://cli/") + QString::fromLatin1(QUrl::toPercentEncoding(action)) + QLatin1Char('?')
        + QString::fromLatin1(query);
}

std::optional<QString> IPCClient::requestLimitExceeded(const QString& url)
{
    if (url.size() > platform::maximumLinkLength)
        return QStringLiteral("its arguments and names take %1 characters once encoded; Lumivo takes at most %2.")
            .arg(url.size())
            .arg(platform::maximumLinkLength);
    if (const qsizetype items = url.count(QLatin1Char('&')) + 1; items > platform::maximumQueryItems)
        return QStringLiteral("it has %1 parts; Lumivo takes at most %2.").arg(items).arg(platform::maximumQueryItems);
    return std::nullopt;
}

std::optional<QByteArray> IPCClient::readReplyFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size <= maxReplySize) {
        QByteArray data;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || data.size() + n > maxReplySize) {
                if (n == 0)
                    bytes = data;
                break;
            }
            data.append(buffer, n);
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<QByteArray> IPCClient::waitForResponseFile(const QString& path, Signal& signal, const QDeadlineTimer& deadline)
{
    while (!deadline.hasExpired()) {
        if (auto bytes = readReplyFile(path))
            return bytes;
        // Nobody who could answer is left: the read above came after that was seen, so a reply written before
        // has been read.
        if (const auto ending = signal.ending())
            throw *ending;
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            break;
        if (signal.pending == 0) {
            // Wait for the notification, but never longer than one polling step.
            QEventLoop loop;
            QTimer::singleShot(int(std::min<qint64>(remaining, pollMilliseconds)), &loop, &QEventLoop::quit);
            signal.waiting = &loop;
            loop.exec();
            signal.waiting = nullptr;
        }
        if (signal.pending > 0) {
            --signal.pending;
            if (auto bytes = readReplyFile(path))
                return bytes;
        }
    }
    return readReplyFile(path);
}

QByteArray IPCClient::send(const QString& action, const Params& params, double timeout)
{
    // One deadline for the whole request: the handover on the bus and the wait for the reply.
    const qint64 timeoutMs = std::isfinite(timeout) ? qint64(std::clamp(timeout * 1000.0, 0.0, 9.0e15)) : 0;
    const QDeadlineTimer deadline(timeoutMs);

    const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString url = requestURL(action, params, requestID);
    // Lumivo reads no link beyond its limits: such a request would only run into the time-out.
    if (const auto tooLarge = requestLimitExceeded(url))
        throw CLIError(CLIError::Kind::requestTooLarge, *tooLarge);

    const auto bundleID = runningAppBundleIdentifier();
    if (!bundleID)
        throw CLIError(CLIError::Kind::appNotRunning);

    if (!QUrl(url, QUrl::StrictMode).isValid())
        throw CLIError(CLIError::Kind::invalidCommand, QStringLiteral("Failed to construct URL for action: ") + action);

    const QString path = QStringLiteral("/tmp/lumivo-cli-") + requestID + QStringLiteral(".json");
    ::unlink(QFile::encodeName(path).constData());

    Signal signal;
    QObject observer;
    platform::DistributedNotificationCenter::shared().observe(QStringLiteral("com.orvel.lumivo.cli.response.") + requestID,
                                                              &observer, [&signal](const std::optional<QString>&) {
                                                                  ++signal.pending;
                                                                  signal.wake();
                                                              });
    struct CleanUp {
        QString path;
        ~CleanUp() { ::unlink(QFile::encodeName(path).constData()); }
    } cleanUp{path};

    // Watched from before the request goes out (the bus takes the watch in first), so no change of the
    // name's owner after the bus has handed the request on goes unseen.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher owners(*bundleID, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&owners, &QDBusServiceWatcher::serviceOwnerChanged, &observer,
                     [&signal](const QString&, const QString& oldOwner, const QString& newOwner) {
                         if (!oldOwner.isEmpty())
                             signal.holdsName.insert(oldOwner, false);
                         if (!newOwner.isEmpty())
                             signal.holdsName.insert(newOwner, true);
                         signal.wake();
                     });

    // Handed over on the bus, never starting the application. The call is answered once the application
    // took the request; while the reply file is awaited, a refusal (the application quitting, a caller
    // it does not serve) ends the wait at once with the application's own words.
    QDBusMessage call = QDBusMessage::createMethodCall(*bundleID, QString::fromLatin1(objectPath),
                                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    call.setAutoStartService(false);
    call << QStringList{url} << QVariantMap{};
    const int callTimeoutMs = int(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max()));
    QDBusPendingCallWatcher handover(bus.asyncCall(call, callTimeoutMs));
    const auto takeAnswer = [&signal, &handover, &bundleID] {
        const QDBusMessage answer = handover.reply();
        signal.answered = true;
        if (answer.type() == QDBusMessage::ReplyMessage)
            signal.taker = answer.service();
        signal.refusal = handoverRefusal(*bundleID, answer);
        signal.wake();
    };
    QObject::connect(&handover, &QDBusPendingCallWatcher::finished, &observer, takeAnswer);

    auto bytes = waitForResponseFile(path, signal, deadline);
    if (!bytes) {
        // The handover's own time-out ends with the deadline: it has gone out, and what its answer says (a
        // refusal, a taker that has gone) says more than the time-out.
        handover.waitForFinished();
        takeAnswer();
        if (const auto ending = signal.ending())
            throw *ending;
        throw CLIError(CLIError::Kind::timeout);
    }
    return *bytes;
}
