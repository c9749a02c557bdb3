#include "cli/IPCClient.h"

#include "cli/CLIError.h"
#include "platform/Notifications.h"
#include "platform/UrlQuery.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
} // namespace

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
                                                                  if (signal.waiting)
                                                                      signal.waiting->quit();
                                                              });
    struct CleanUp {
        QString path;
        ~CleanUp() { ::unlink(QFile::encodeName(path).constData()); }
    } cleanUp{path};

    // Handed over on the bus, never starting the application; a failed handover just runs into the time-out.
    QDBusMessage call = QDBusMessage::createMethodCall(*bundleID, QString::fromLatin1(objectPath),
                                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    call.setAutoStartService(false);
    call << QStringList{url} << QVariantMap{};
    // A busy application answers the call late; its answer is not needed, only the reply file.
    const int callTimeoutMs = int(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max()));
    QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs);

    auto bytes = waitForResponseFile(path, signal, deadline);
    if (!bytes)
        throw CLIError(CLIError::Kind::timeout);
    return *bytes;
}
