#include "smarttv/SecureWebSocket.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace smarttv {

bool isDottedQuadIPv4(const QString& text)
{
    // No leading zeros: "010" means 8 to some readers and 10 to others.
    // Anchored on the whole text: a bare `$` would also match before a final line break.
    static const QRegularExpression quad(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3})")));
    return quad.match(text).hasMatch();
}

quint16 reachablePort(quint16 standardPort)
{
    const QString map = qEnvironmentVariable("LUMIVO_SMART_TV_PORTS");
    for (const QString& entry : map.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pair = entry.trimmed().split(QLatin1Char('='));
        bool fromOK = false;
        bool toOK = false;
        const uint from = pair.value(0).toUInt(&fromOK);
        const uint to = pair.value(1).toUInt(&toOK);
        if (pair.size() == 2 && fromOK && toOK && from == standardPort && to >= 1 && to <= 65535)
            return quint16(to);
    }
    return standardPort;
}

QString certificateFingerprint(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

SecureWebSocket::SecureWebSocket(QObject* parent) : QObject(parent)
{
    // A TV's messages are small; a peer cannot make us hold gigabytes.
    m_socket.setMaxAllowedIncomingMessageSize(maxMessageSize);
    m_socket.setMaxAllowedIncomingFrameSize(maxMessageSize);
    QObject::connect(&m_socket, &QWebSocket::sslErrors, this, &SecureWebSocket::onSslErrors);
    QObject::connect(&m_socket, &QWebSocket::connected, this, &SecureWebSocket::onConnected);
    QObject::connect(&m_socket, &QWebSocket::disconnected, this, &SecureWebSocket::onDisconnected);
    QObject::connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     &SecureWebSocket::onError);
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, this, &SecureWebSocket::textReceived);
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, this, &SecureWebSocket::binaryReceived);
}

SecureWebSocket::~SecureWebSocket()
{
    m_pingTimer.cancel();
    m_openingTimer.cancel();
    m_socket.disconnect(this);
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

void SecureWebSocket::open(const QUrl& url)
{
    if (m_started)
        return;
    m_started = true;
    if (!url.isValid() || url.scheme() != QLatin1String("wss") || url.host().isEmpty()) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(this, [this] { finish(QStringLiteral("Not a secure WebSocket address.")); },
                                  Qt::QueuedConnection);
        return;
    }
    // No authority vouches for a set: every certificate comes to onSslErrors, which checks the pin.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({});
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket.setSslConfiguration(tls);
    if (m_openingTimeout.count() > 0) {
        QPointer<SecureWebSocket> self(this);
        m_openingTimer = platform::Clock::shared().after(m_openingTimeout, [self] {
            if (self && !self->m_open && !self->m_finished)
                self->failOpening(QStringLiteral("The set did not answer in time."));
        });
    }
    m_socket.open(url);
    watchHandshake();
}

void SecureWebSocket::watchHandshake()
{
    // The opening answer is read by the WebSocket's own socket, which has no limit of its own: an
    // answer that never ends would be buffered and rescanned without end. Its buffer is capped and an
    // answer that fills it ends the opening.
    auto* transport = m_socket.findChild<QAbstractSocket*>();
    if (!transport)
        return;
    transport->setReadBufferSize(maxHandshakeSize);
    QPointer<QAbstractSocket> watched(transport);
    QObject::connect(transport, &QAbstractSocket::readyRead, this, [this, watched] {
        if (!watched || m_open || m_finished)
            return;
        if (watched->bytesAvailable() >= maxHandshakeSize)
            failOpening(QStringLiteral("The set's answer to the opening request is too long."));
    });
}

void SecureWebSocket::failOpening(const QString& reason)
{
    if (m_open || m_finished)
        return;
    if (!m_failure)
        m_failure = reason;
    m_closing = true;
    m_socket.abort();
    finish(m_failure);
}

void SecureWebSocket::onSslErrors(const QList<QSslError>&)
{
    const QString seen = certificateFingerprint(m_socket.sslConfiguration().peerCertificate());
    if (seen.isEmpty() || (!m_pin.isEmpty() && seen.compare(m_pin, Qt::CaseInsensitive) != 0)) {
        m_certificateRejected = !seen.isEmpty();
        m_failure = m_certificateRejected ? QStringLiteral("The set's certificate differs from the one seen at pairing.")
                                          : QStringLiteral("The set showed no certificate.");
        return; // not ignored: the handshake fails and nothing is sent
    }
    m_seen = seen;
    m_socket.ignoreSslErrors();
}

void SecureWebSocket::onConnected()
{
    // A certificate that raised no error never reached onSslErrors; check it here all the same.
    const QString seen = certificateFingerprint(m_socket.sslConfiguration().peerCertificate());
    if (seen.isEmpty() || (!m_pin.isEmpty() && seen.compare(m_pin, Qt::CaseInsensitive) != 0)) {
        m_certificateRejected = true;
        m_failure = QStringLiteral("The set's certificate differs from the one seen at pairing.");
        m_socket.abort();
        return;
    }
    m_seen = seen;
    m_openingTimer.cancel();
    m_open = true;
    // Messages have their own limits; the handshake's cap is lifted.
    if (auto* transport = m_socket.findChild<QAbstractSocket*>())
        transport->setReadBufferSize(0);
    armPing();
    Q_EMIT opened();
}

void SecureWebSocket::armPing()
{
    if (m_pingInterval.count() <= 0 || !m_open)
        return;
    QPointer<SecureWebSocket> self(this);
    m_pingTimer = platform::Clock::shared().after(m_pingInterval, [self] {
        if (!self || !self->m_open)
            return;
        self->m_socket.ping();
        self->armPing();
    });
}

bool SecureWebSocket::sendText(const QString& text)
{
    if (!m_open)
        return false;
    return m_socket.sendTextMessage(text) >= 0;
}

bool SecureWebSocket::sendBinary(const QByteArray& bytes)
{
    if (!m_open)
        return false;
    return m_socket.sendBinaryMessage(bytes) >= 0;
}

void SecureWebSocket::close(QWebSocketProtocol::CloseCode code)
{
    m_closing = true;
    m_pingTimer.cancel();
    m_openingTimer.cancel();
    if (m_socket.state() == QAbstractSocket::UnconnectedState) {
        if (m_started && !m_finished)
            QMetaObject::invokeMethod(this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    if (m_open)
        m_socket.close(code);
    else
        m_socket.abort();
}

void SecureWebSocket::onError(QAbstractSocket::SocketError)
{
    if (!m_failure)
        m_failure = m_socket.errorString();
    // Any failure before the handshake ends the opening at once, with its own reason: nothing
    // waits for the time-out. Reported from the event loop, outside the socket's own signal.
    if (!m_open) {
        QPointer<SecureWebSocket> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->failOpening(self->m_failure.value_or(QStringLiteral("The connection failed.")));
        }, Qt::QueuedConnection);
    }
}

void SecureWebSocket::onDisconnected()
{
    m_pingTimer.cancel();
    m_openingTimer.cancel();
    const bool wasOpen = m_open;
    m_open = false;
    if (wasOpen)
        Q_EMIT closed();
    if (wasOpen || m_closing) {
        finish(m_failure);
        return;
    }
    // Closed before it opened, and not by us: a failure, whose reason the error that follows gives.
    QPointer<SecureWebSocket> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->finish(self->m_failure.value_or(QStringLiteral("The connection closed before it opened.")));
    }, Qt::QueuedConnection);
}

void SecureWebSocket::finish(const std::optional<QString>& failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_pingTimer.cancel();
    m_openingTimer.cancel();
    Q_EMIT finished(failure);
}

} // namespace smarttv

#include "moc_SecureWebSocket.cpp"
