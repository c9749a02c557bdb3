/*
 * Drives a webOS set over two secure sockets. connect opens the main socket, whose text frames go
 * to onText; a "registered" reply carrying a client key makes the client ask the set, once, for
 * its pointer socket, and the reply to that request makes openPointerSocket open it. Every socket
 * event and every decoded reply is passed on to the delegate. Any delegate callback may clear the
 * delegate or destroy the client, so onText checks a QPointer after such calls.
 * makeDefaultLGClient builds the client with a 10-second ping on the port that reachablePort
 * gives.
 */
#include "smarttv/LGWebOSClient.h"

#include "platform/Console.h"

#include <QHostAddress>

using namespace std::chrono_literals;

namespace smarttv {

LGWebOSClient::LGWebOSClient(QUrl url, LGSmartControlClientDelegate* delegate, platform::Duration pingInterval,
                             QString pinnedCertificate)
    : m_url(std::move(url)), m_delegate(delegate), m_pingInterval(pingInterval), m_pin(std::move(pinnedCertificate))
{
}

LGWebOSClient::~LGWebOSClient() = default;

void LGWebOSClient::connect()
{
    // Returns at once while a main socket exists, so a second connect opens no second connection.
    if (m_main)
        return;
    m_main = std::make_unique<SecureWebSocket>();
    // The pin given at construction guards the main socket; the pointer socket later takes the
    // digest this socket actually saw.
    m_main->setPinnedCertificate(m_pin);
    m_main->setPingInterval(m_pingInterval);
    m_main->setOpeningTimeout(SecureWebSocket::openingTimeout);
    QPointer<LGWebOSClient> self(this);
    QObject::connect(m_main.get(), &SecureWebSocket::opened, this, [this] {
        m_connected = true;
        if (m_delegate)
            m_delegate->handleConnected(this);
    });
    QObject::connect(m_main.get(), &SecureWebSocket::textReceived, this, &LGWebOSClient::onText);
    // The pointer socket was asked for over this connection, so it is closed along with it.
    QObject::connect(m_main.get(), &SecureWebSocket::closed, this, [this] {
        m_connected = false;
        if (m_pointer)
            m_pointer->close(QWebSocketProtocol::CloseCodeGoingAway);
        if (m_delegate)
            m_delegate->handleDisconnected(this);
    });
    // Both sockets send finished to the same delegate callback, so the delegate cannot tell which
    // of them ended.
    QObject::connect(m_main.get(), &SecureWebSocket::finished, this, [this](const std::optional<QString>& failure) {
        if (m_delegate)
            m_delegate->handleNetworkError(this, failure);
    });
    m_main->open(m_url);
}

std::optional<QString> LGWebOSClient::sendRequest(const LGSmartRequest& request, const QString& id)
{
    // encodeLGRequest gives an empty text for a request it cannot encode; nothing is sent then,
    // and the result is nullopt instead of the id.
    const QString text = encodeLGRequest(request, id);
    if (text.isEmpty())
        return std::nullopt;
    // Without a main socket sendText sends nothing, but the id is still returned.
    sendText(text);
    return id;
}

void LGWebOSClient::sendText(const QString& text)
{
    if (m_main)
        m_main->sendText(text);
}

void LGWebOSClient::sendButton(LGPointerButton button)
{
    // Dropped while the pointer socket is not open.
    if (m_pointer)
        m_pointer->sendBinary(lgPointerButtonMessage(button));
}

void LGWebOSClient::disconnect()
{
    // The pointer socket is closed first, then the main one; the main socket's closed handler then
    // also asks the pointer socket to close.
    if (m_pointer)
        m_pointer->close(QWebSocketProtocol::CloseCodeGoingAway);
    if (m_main)
        m_main->close(QWebSocketProtocol::CloseCodeGoingAway);
}

QString LGWebOSClient::peerCertificateSHA256() const
{
    return m_main ? m_main->peerCertificateSHA256() : QString();
}

bool LGWebOSClient::certificateRejected() const
{
    // Either socket refusing the set's certificate counts, so a mismatch on the pointer socket is
    // reported like one on the main socket.
    return (m_main && m_main->certificateRejected()) || (m_pointer && m_pointer->certificateRejected());
}

void LGWebOSClient::onText(const QString& text)
{
    // The delegate may drop this client on any callback: stop reading then.
    QPointer<LGWebOSClient> self(this);
    auto delegate = [&]() { return self ? m_delegate : nullptr; };
    if (auto* d = delegate())
        d->handleJSONResponse(this, text);
    if (!self)
        return;

    // Text that does not parse gives a null object, which decodeLGMessage turns into an error
    // result; that result reaches only handleResponse.
    const auto object = parseLGMessage(text);
    const LGResult result = decodeLGMessage(object ? &*object : nullptr);
    if (result.error) {
        if (auto* d = delegate())
            d->handleResponse(this, result);
        return;
    }
    const LGReply& reply = *result.reply;
    const QJsonObject payload = reply.payload.value_or(QJsonObject());

    // Only a registered reply whose client-key is a string hands the key to the delegate and leads
    // to the pointer socket request.
    if (reply.type == QLatin1String("registered") && payload.value(QStringLiteral("client-key")).isString()) {
        if (auto* d = delegate())
            d->handleRegistered(this, payload.value(QStringLiteral("client-key")).toString());
        // The delegate may have dropped the client or its main socket in handleRegistered; a
        // request without a main socket would go nowhere.
        if (!self || !m_main)
            return;
        // The pointer socket is asked for once per connection, however often the set says it again.
        if (m_pointerRequestId.isEmpty()) {
            // The id is kept so that only the reply to this request, checked below, may open the
            // pointer socket.
            m_pointerRequestId = newLGRequestId();
            sendRequest(LGSmartRequest::simple(LGSmartRequest::Kind::getPointerInputSocket), m_pointerRequestId);
        }
    }
    // The pairing type is read from every reply that decoded without error, registered or not.
    const QString pairingType = payload.value(QStringLiteral("pairingType")).toString();
    if (pairingType == QLatin1String("PROMPT")) {
        if (auto* d = delegate())
            d->handlePairingPrompt(this);
    } else if (pairingType == QLatin1String("PIN")) {
        if (auto* d = delegate())
            d->handlePINRequested(this);
    }
    if (!self)
        return;
    // Example: a reply whose id equals m_pointerRequestId and whose socketPath is a string opens
    // the pointer socket; a socketPath in any other reply is ignored.
    if (payload.value(QStringLiteral("socketPath")).isString() && !m_pointerRequestId.isEmpty()
        && reply.id == m_pointerRequestId)
        openPointerSocket(payload.value(QStringLiteral("socketPath")).toString());
    // After the specific callbacks the delegate still gets the whole result of every reply.
    if (auto* d = delegate())
        d->handleResponse(this, result);
}

void LGWebOSClient::openPointerSocket(const QString& socketPath)
{
    // The set names the socket; it must be on the same host, over TLS, and show the same certificate.
    const QUrl url(socketPath, QUrl::StrictMode);
    const QHostAddress host(url.host());
    if (!url.isValid() || url.scheme() != QLatin1String("wss") || host.isNull() || host != QHostAddress(m_url.host())) {
        platform::printLine(QStringLiteral("[LGSmartController] Ignored a pointer socket that is not on the set."));
        return;
    }
    // A newer socketPath replaces any earlier pointer socket.
    if (m_pointer)
        m_pointer->close(QWebSocketProtocol::CloseCodeGoingAway);
    m_pointer = std::make_unique<SecureWebSocket>();
    // Falls back to the configured pin only when no main socket exists.
    m_pointer->setPinnedCertificate(m_main ? m_main->peerCertificateSHA256() : m_pin);
    m_pointer->setOpeningTimeout(SecureWebSocket::openingTimeout);
    // The pointer socket has no opened or closed handlers; only its finish reaches the delegate.
    QObject::connect(m_pointer.get(), &SecureWebSocket::finished, this, [this](const std::optional<QString>& failure) {
        if (m_delegate)
            m_delegate->handleNetworkError(this, failure);
    });
    m_pointer->open(url);
}

std::shared_ptr<LGSmartControlClient> makeDefaultLGClient(const QUrl& url, LGSmartControlClientDelegate* delegate,
                                                          const QString& pinnedCertificate)
{
    QUrl reached = url;
    // QUrl::port() is -1 when the URL names no port; such a URL is used unchanged, otherwise
    // reachablePort chooses the port.
    if (url.port() > 0)
        reached.setPort(reachablePort(quint16(url.port())));
    return std::make_shared<LGWebOSClient>(reached, delegate, 10s, pinnedCertificate);
}

} // namespace smarttv

#include "moc_LGWebOSClient.cpp"
