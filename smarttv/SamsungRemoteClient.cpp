/*
 * Runs the client side of the set's remote-control channel over a SecureWebSocket. connect makes
 * the socket and turns its opened, closed and finished signals into delegate calls. Incoming text
 * is read as pairing events, which decide whether sendKey may send, and every error text passes
 * through withoutQuery first. The delegate should be set before connect, since signals that arrive
 * without one are dropped. makeDefaultSamsungClient builds the URL and hands it, with the token
 * and the pinned fingerprint, to a new client.
 */
#include "smarttv/SamsungRemoteClient.h"

#include <QRegularExpression>

namespace smarttv {

namespace {

// Error texts can quote the address they failed on; the token in its query stays out of them.
QString withoutQuery(QString text)
{
    static const QRegularExpression query(QStringLiteral(R"(\?[^\s"']*)"));
    return text.replace(query, QStringLiteral("?…"));
}

} // namespace

SamsungWebSocketClient::SamsungWebSocketClient(QUrl url, std::optional<QString> token, QString pinnedCertificate)
    : m_url(std::move(url)), m_token(std::move(token)), m_pin(std::move(pinnedCertificate))
{
}

SamsungWebSocketClient::~SamsungWebSocketClient() = default;

void SamsungWebSocketClient::connect()
{
    // A second call while a socket exists does nothing; the socket is only ever made here.
    if (m_socket)
        return;
    m_socket = std::make_unique<SecureWebSocket>();
    m_socket->setPinnedCertificate(m_pin);
    m_socket->setOpeningTimeout(SecureWebSocket::openingTimeout);
    QObject::connect(m_socket.get(), &SecureWebSocket::opened, this, [this] {
        if (m_delegate)
            m_delegate->handleConnected(this);
    });
    QObject::connect(m_socket.get(), &SecureWebSocket::textReceived, this, &SamsungWebSocketClient::onText);
    QObject::connect(m_socket.get(), &SecureWebSocket::closed, this, [this] {
        // A closed channel is no longer paired, so sends fail until a new event allows them again.
        m_allowed = false;
        if (m_delegate)
            m_delegate->handleDisconnected(this);
    });
    QObject::connect(m_socket.get(), &SecureWebSocket::finished, this, [this](const std::optional<QString>& failure) {
        // A finish without failure text reports nothing.
        if (failure)
            reportError(*failure);
    });
    m_socket->open(m_url);
}

void SamsungWebSocketClient::disconnect()
{
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

void SamsungWebSocketClient::sendKey(const QString& key)
{
    // The checks run in order: open, then allowed, then the send itself. Each failure reports one
    // error naming the key, and only a send that went out reaches handleCommandSent.
    if (!m_socket || !m_socket->isOpen()) {
        reportError(QStringLiteral("Cannot send %1: not connected.").arg(key));
        return;
    }
    if (!m_allowed) {
        reportError(QStringLiteral("Cannot send %1: the set has not allowed this application.").arg(key));
        return;
    }
    if (!m_socket->sendText(samsungKeyMessage(key))) {
        reportError(QStringLiteral("Cannot send %1.").arg(key));
        return;
    }
    if (m_delegate)
        m_delegate->handleCommandSent(this, key);
}

QString SamsungWebSocketClient::peerCertificateSHA256() const
{
    return m_socket ? m_socket->peerCertificateSHA256() : QString();
}

bool SamsungWebSocketClient::certificateRejected() const
{
    return m_socket && m_socket->certificateRejected();
}

void SamsungWebSocketClient::onText(const QString& text)
{
    const auto event = readSamsungChannelEvent(text);
    if (!event || !event->authStatus)
        return;
    // A later denied or none event clears the permission that an earlier allowed event gave.
    m_allowed = *event->authStatus == SamsungAuthStatus::allowed;
    // A set that grants no token keeps the one offered. The controller judges the token's form.
    if (m_allowed && event->token)
        m_token = event->token;
    if (m_delegate)
        m_delegate->handleAuthStatusUpdate(this, *event->authStatus);
}

void SamsungWebSocketClient::reportError(const QString& error)
{
    // Without a delegate the error is dropped.
    if (m_delegate)
        m_delegate->handleError(this, withoutQuery(error));
}

std::shared_ptr<SamsungRemoteClient> makeDefaultSamsungClient(const QString& applicationName, const QString& address,
                                                              const std::optional<QString>& token,
                                                              const QString& pinnedCertificate)
{
    auto url = samsungRemoteControlURL(applicationName, address, token);
    if (!url)
        return nullptr;
    // The URL carries the fixed port, but the port actually dialled is whatever reachablePort
    // returns for it.
    url->setPort(reachablePort(quint16(url->port())));
    return std::make_shared<SamsungWebSocketClient>(*url, token, pinnedCertificate);
}

} // namespace smarttv

#include "moc_SamsungRemoteClient.cpp"
