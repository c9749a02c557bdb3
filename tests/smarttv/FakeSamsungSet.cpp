/*
 * A fake of a set's remote-control channel, built on the same secure WebSocket server helper as
 * FakeLGSet. Each incoming socket has its URL query recorded, and only a socket on the
 * remote-control path becomes the current client. That client is granted at once when it offers
 * the granted token; otherwise `options.pairing` decides whether it is granted, refused, sent a
 * time-out event, or left waiting for acceptPrompt or refusePrompt. Text from the client is sorted
 * into key clicks and other texts, and sendEvent writes only to the current client.
 */
#include "FakeSamsungSet.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

namespace testing_support {

FakeSamsungSet::FakeSamsungSet(const TestCertificate& certificate, QObject* parent)
    : QObject(parent), m_server(makeSecureServer(QStringLiteral("fake-samsung"), certificate, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeSamsungSet::onNewConnection);
}

FakeSamsungSet::~FakeSamsungSet()
{
    // Stops listening before the child server is destroyed together with this object.
    m_server->close();
}

bool FakeSamsungSet::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeSamsungSet::port() const
{
    return m_server->serverPort();
}

void FakeSamsungSet::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QUrl url = socket->requestUrl();
        // Recorded before the path is checked, so requests on a wrong path also show up in
        // `requests`.
        requests.append(QUrlQuery(url));
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (socket->closeCode() == QWebSocketProtocol::CloseCodeGoingAway)
                ++closedByClient;
            if (socket == m_client)
                m_client = nullptr;
            socket->deleteLater();
        });
        // A wrong path is closed with the policy-violated code. The disconnected handler above
        // still deletes the socket, and the socket never becomes m_client.
        if (url.path() != QLatin1String("/api/v2/channels/samsung.remote.control")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        m_client = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, &FakeSamsungSet::onMessage);

        // The token is fully decoded before comparing. An absent or empty token never counts as a
        // match, even if grantedToken is empty.
        const QString offered = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        if (!offered.isEmpty() && offered == options.grantedToken) {
            grant();
            continue;
        }
        switch (options.pairing) {
        // Prompt and silent behave alike here: no event is sent, and the channel waits for
        // acceptPrompt, refusePrompt or the client.
        case Pairing::prompt: case Pairing::silent: break;
        case Pairing::accept: grant(); break;
        case Pairing::refuse: refuse(); break;
        case Pairing::timeOut: sendEvent(QStringLiteral("ms.channel.timeOut")); break;
        }
    }
}

void FakeSamsungSet::onMessage(const QString& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    // A key counts only when the method, Cmd and TypeOfRemote fields all match and DataOfCmd is a
    // string. Anything else, unparsable text included, is kept verbatim in otherTexts.
    if (message.value(QStringLiteral("method")).toString() == QLatin1String("ms.remote.control")
        && params.value(QStringLiteral("Cmd")).toString() == QLatin1String("Click")
        && params.value(QStringLiteral("TypeOfRemote")).toString() == QLatin1String("SendRemoteKey")
        && params.value(QStringLiteral("DataOfCmd")).isString())
        keys.append(params.value(QStringLiteral("DataOfCmd")).toString());
    else
        otherTexts.append(text);
}

void FakeSamsungSet::sendEvent(const QString& event, const QJsonObject& data)
{
    // With no current client the event is dropped.
    if (!m_client)
        return;
    QJsonObject message{{QStringLiteral("event"), event}};
    // An empty `data` leaves the "data" field out entirely rather than sending an empty object.
    if (!data.isEmpty())
        message.insert(QStringLiteral("data"), data);
    m_client->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void FakeSamsungSet::grant()
{
    // The grant event carries a fixed id and the granted token, which a client can offer on its
    // next connection.
    sendEvent(QStringLiteral("ms.channel.connect"),
              {{QStringLiteral("id"), QStringLiteral("c0ffee")}, {QStringLiteral("token"), options.grantedToken}});
}

void FakeSamsungSet::refuse()
{
    sendEvent(QStringLiteral("ms.channel.unauthorized"));
    // With closeAfterRefusal set, the channel is closed with the normal code right after the
    // unauthorized event.
    if (options.closeAfterRefusal)
        closeConnection();
}

void FakeSamsungSet::acceptPrompt()
{
    grant();
}

void FakeSamsungSet::refusePrompt()
{
    refuse();
}

void FakeSamsungSet::closeConnection()
{
    if (m_client)
        m_client->close(QWebSocketProtocol::CloseCodeNormal);
}

} // namespace testing_support
