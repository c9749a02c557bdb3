/*
 * Test doubles for the set side of a TLS WebSocket remote-control link, plus helpers that make
 * certificates and misbehaving loopback servers. TestCertificate::named runs the openssl tool once
 * per name and caches the result for the whole process. makeSecureServer turns that certificate
 * into a secure-mode QWebSocketServer, which FakeLGSet builds on. FakeLGSet sorts each accepted
 * socket into either the single main socket, whose JSON text onMessage answers according to
 * `options`, or a pointer socket, whose raw bytes are only recorded; every answer passes through
 * reply(), which can hold it until releaseReplies(). EndlessUpgradeServer, SilentServer and
 * refusingLoopbackPort give, in turn, an opening answer that never ends, a peer that never speaks,
 * and a port that refuses connections.
 */
#include "FakeLGSet.h"

#include <QSslSocket>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <map>
#include <utility>

namespace testing_support {

// Returns a reference into a function-static std::map. Inserting later names does not move
// existing elements, so the reference stays valid for the life of the process;
// EndlessUpgradeServer relies on this because it keeps such a reference.
const TestCertificate& TestCertificate::named(const QString& name)
{
    static std::map<QString, TestCertificate> made;
    // A failed run is cached as well, so later calls with the same name return the same null
    // certificate without running openssl again.
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    TestCertificate result;
    // The temporary directory and both PEM files are removed when `dir` goes out of scope, so both
    // files are read inside this function.
    QTemporaryDir dir;
    QProcess openssl;
    // The arguments ask for a self-signed certificate with an EC P-256 key, an unencrypted key
    // file (-nodes), two days of validity, and the given name as subject CN.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    // Waits at most 30 s. A time-out, a failed start or a non-zero exit leaves `result` null, and
    // the null result is what gets cached.
    if (openssl.waitForFinished(30000) && openssl.exitCode() == 0) {
        QFile cert(dir.filePath(QStringLiteral("cert.pem")));
        QFile key(dir.filePath(QStringLiteral("key.pem")));
        // If either file cannot be opened, `result` stays entirely null; a certificate is never
        // kept without its key.
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            result.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
            result.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
            // Lowercase hex of the SHA-256 digest of the certificate. The tests compare this
            // string with what the controller stores and with the pin passed to its client
            // factory.
            result.sha256 = QString::fromLatin1(result.certificate.digest(QCryptographicHash::Sha256).toHex());
        }
    }
    return made.emplace(name, result).first->second;
}

// VerifyNone means the server never asks the client for a certificate. The returned server is
// owned by `parent`.
QWebSocketServer* makeSecureServer(const QString& name, const TestCertificate& certificate, QObject* parent)
{
    // The server is made a child of `parent`; for the fakes that parent is the fake itself, so the
    // server is deleted along with it.
    auto* server = new QWebSocketServer(name, QWebSocketServer::SecureMode, parent);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate.certificate);
    tls.setPrivateKey(certificate.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(tls);
    return server;
}

FakeLGSet::FakeLGSet(const TestCertificate& certificate, QObject* parent)
    : QObject(parent), m_server(makeSecureServer(QStringLiteral("fake-lg"), certificate, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeLGSet::onNewConnection);
}

FakeLGSet::~FakeLGSet()
{
    // Stops listening before the child server and sockets are destroyed with this object.
    m_server->close();
}

bool FakeLGSet::listen()
{
    // Port 0 lets the system choose a free loopback port. Read it with port() only after listen()
    // has returned true.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeLGSet::port() const
{
    return m_server->serverPort();
}

void FakeLGSet::onNewConnection()
{
    // Drains every pending connection in one signal, since several can queue up before the slot
    // runs.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        // Reparenting ties each socket's lifetime to the fake, so sockets still open are deleted
        // together with it.
        socket->setParent(this);
        // Sockets are told apart by URL path. The default socketPath given in the
        // getPointerInputSocket reply ends in this suffix, so a client that follows that reply
        // lands in the pointer branch.
        const bool pointer = socket->requestUrl().path().endsWith(QLatin1String("pointer.sock"));
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // Only a close with the going-away code counts. Tests use this to check that the
            // client closed the connection itself.
            if (socket->closeCode() == QWebSocketProtocol::CloseCodeGoingAway)
                ++closedByClient;
            // Clearing m_main makes later send() and closeConnection() calls no-ops instead of
            // touching a socket that is being deleted. deleteLater is needed because this runs
            // inside the socket's own signal.
            if (socket == m_main)
                m_main = nullptr;
            m_pointers.removeAll(socket);
            socket->deleteLater();
        });
        // Pointer sockets are not counted in `connections`, and their text is never parsed or
        // answered.
        if (pointer) {
            m_pointers.append(socket);
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) { pointerReceived.append(bytes); });
            continue;
        }
        // The newest main socket replaces m_main. An older one that is still open keeps feeding
        // onMessage, but every reply goes to the newest socket.
        ++connections;
        m_main = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) { onMessage(socket, text); });
    }
}

// A message with no "type" reads as an empty string, so only an empty `type` argument matches it.
// withURI works the same way with "uri".
QList<QJsonObject> FakeLGSet::ofType(const QString& type) const
{
    QList<QJsonObject> out;
    for (const auto& m : received) {
        if (m.value(QStringLiteral("type")).toString() == type)
            out.append(m);
    }
    return out;
}

QList<QJsonObject> FakeLGSet::withURI(const QString& uri) const
{
    QList<QJsonObject> out;
    for (const auto& m : received) {
        if (m.value(QStringLiteral("uri")).toString() == uri)
            out.append(m);
    }
    return out;
}

bool FakeLGSet::hasPointerClient() const
{
    return !m_pointers.isEmpty();
}

void FakeLGSet::send(const QJsonObject& message)
{
    // Compact JSON, UTF-8 encoded.
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void FakeLGSet::sendText(const QString& text)
{
    // Without a main socket the text is dropped and nothing reports it.
    if (m_main)
        m_main->sendTextMessage(text);
}

// Wraps `payload` as {type, id, payload}, with type "response" unless another is given. With
// holdReplies set, the already serialized text is queued instead of being sent.
void FakeLGSet::reply(const QString& id, const QJsonObject& payload, const QString& type)
{
    const QJsonObject message{{QStringLiteral("type"), type}, {QStringLiteral("id"), id}, {QStringLiteral("payload"), payload}};
    if (options.holdReplies)
        m_held.append(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    else
        send(message);
}

void FakeLGSet::releaseReplies()
{
    // std::exchange takes the queue and leaves it empty, so a second call does not send the same
    // replies again.
    const QStringList held = std::exchange(m_held, {});
    for (const QString& text : held)
        sendText(text);
}

void FakeLGSet::sendRegistered()
{
    // Answers with the id of the most recent register message, so acceptPrompt and a correct PIN
    // both complete that register. Because it goes through reply(), holdReplies delays this answer
    // too.
    reply(m_registerId, {{QStringLiteral("client-key"), options.grantedKey}}, QStringLiteral("registered"));
}

void FakeLGSet::acceptPrompt()
{
    sendRegistered();
}

void FakeLGSet::refusePrompt()
{
    // Sent directly rather than through reply(), so a refusal is never held back by holdReplies.
    send({{QStringLiteral("type"), QStringLiteral("error")},
          {QStringLiteral("id"), m_registerId},
          {QStringLiteral("error"), QStringLiteral("403 User rejected pairing")},
          {QStringLiteral("payload"), QJsonObject()}});
}

void FakeLGSet::closeConnection()
{
    // Closes with the normal code, so this close does not add to closedByClient.
    if (m_main)
        m_main->close(QWebSocketProtocol::CloseCodeNormal);
}

// An unparsable text becomes an empty object. It is still recorded, and then falls through to the
// generic success reply at the end.
void FakeLGSet::onMessage(QWebSocket* socket, const QString& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Every message is recorded before any rule is checked, so messages that are closed on or
    // ignored in silent mode still appear in `received`.
    received.append(message);
    const QString type = message.value(QStringLiteral("type")).toString();
    const QString id = message.value(QStringLiteral("id")).toString();
    const QString uri = message.value(QStringLiteral("uri")).toString();
    const QJsonObject payload = message.value(QStringLiteral("payload")).toObject();

    // Checked before the silent mode, so closing on a URI works in every pairing mode. An empty
    // closeOnURI turns this rule off.
    if (!options.closeOnURI.isEmpty() && uri == options.closeOnURI) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    // Silent: records everything and answers nothing, not even hello.
    if (options.pairing == Pairing::silent)
        return;
    // Hello returns here whether it was answered or not; a register is never triggered by the set
    // itself.
    if (type == QLatin1String("hello")) {
        if (options.answersHello)
            reply(id, {{QStringLiteral("protocolVersion"), 1}, {QStringLiteral("deviceOS"), QStringLiteral("webOS")}},
                  QStringLiteral("hello"));
        return;
    }
    if (type == QLatin1String("register")) {
        // Remembers the register id so that a later acceptPrompt, refusePrompt or correct PIN can
        // answer this same request.
        m_registerId = id;
        // A client that offers the granted key is registered at once, whatever the pairing mode,
        // which is how reconnecting with a stored key works.
        if (payload.value(QStringLiteral("client-key")).toString() == options.grantedKey) {
            sendRegistered();
            return;
        }
        switch (options.pairing) {
        // Prompt and PIN answer only with the pairing type. The register then stays open until
        // acceptPrompt or refusePrompt is called, or until a setPin request arrives.
        case Pairing::prompt: reply(id, {{QStringLiteral("pairingType"), QStringLiteral("PROMPT")}}); break;
        case Pairing::pin: reply(id, {{QStringLiteral("pairingType"), QStringLiteral("PIN")}}); break;
        case Pairing::refuse:
            // Refuse mimics a person declining: it shows the prompt, then immediately sends the
            // 403 error carrying the same register id.
            reply(id, {{QStringLiteral("pairingType"), QStringLiteral("PROMPT")}});
            refusePrompt();
            break;
        case Pairing::accept: sendRegistered(); break;
        case Pairing::silent: break;
        }
        return;
    }
    // A correct PIN completes the remembered register. A wrong PIN gets an error carrying the
    // setPin request's own id, so the register stays open.
    if (uri == QLatin1String("ssap://pairing/setPin")) {
        if (payload.value(QStringLiteral("pin")).toString() == options.pin)
            sendRegistered();
        else
            send({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("id"), id},
                  {QStringLiteral("error"), QStringLiteral("500 Wrong PIN")}});
        return;
    }
    if (uri == QLatin1String("ssap://com.webos.service.networkinput/getPointerInputSocket")) {
        // By default the path points back at this same server and port, and it ends in the pointer
        // suffix, so the client's pointer socket is filed in m_pointers.
        const QString path = options.socketPath.isEmpty()
            ? QStringLiteral("wss://127.0.0.1:%1/resources/f00d/netinput.pointer.sock").arg(port())
            : options.socketPath;
        reply(id, {{QStringLiteral("returnValue"), true}, {QStringLiteral("socketPath"), path}});
        return;
    }
    // Answers with the current options and marks the answer as subscribed. The controller's later
    // volume re-reads are answered from the same fields.
    if (uri == QLatin1String("ssap://audio/getVolume")) {
        reply(id, {{QStringLiteral("returnValue"), true},
                   {QStringLiteral("subscribed"), true},
                   {QStringLiteral("volumeStatus"),
                    QJsonObject{{QStringLiteral("volume"), options.volume}, {QStringLiteral("muteStatus"), options.muted}}}});
        return;
    }
    if (uri == QLatin1String("ssap://tv/getExternalInputList")) {
        reply(id, {{QStringLiteral("returnValue"), true}, {QStringLiteral("devices"), options.devices}});
        return;
    }
    // Stores the requested volume so that later getVolume answers report it; the request itself
    // then gets the generic success reply below.
    if (uri == QLatin1String("ssap://audio/setVolume"))
        options.volume = payload.value(QStringLiteral("volume")).toInt();
    // Every other request gets a plain success. This includes the test's "marker" messages, which
    // have no uri.
    reply(id, {{QStringLiteral("returnValue"), true}});
}

// Takes over the accepted descriptor as a TLS socket that is a child of this server. After the
// handshake, it answers the client's first data with a 101 status and a header line that is never
// ended.
void EndlessUpgradeServer::incomingConnection(qintptr handle)
{
    ++connections;
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    socket->setLocalCertificate(m_certificate.certificate);
    socket->setPrivateKey(m_certificate.key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Guards the test against a client that never stops reading.
    constexpr qint64 limit = 64LL * 1024 * 1024;
    // Writes one 16 KiB chunk, but only while connected, below the cap, and with no more than 256
    // KiB still queued. Because it runs again on every encryptedBytesWritten, output is paced by
    // how fast the client reads.
    auto more = [this, socket] {
        if (socket->state() != QAbstractSocket::ConnectedState || written >= limit
            || socket->encryptedBytesToWrite() + socket->bytesToWrite() > 256 * 1024)
            return;
        const QByteArray chunk(16 * 1024, 'a');
        written += socket->write(chunk);
    };
    connect(socket, &QSslSocket::readyRead, this, [this, socket, more] {
        // Reads and discards the client's opening request.
        socket->readAll();
        // A non-zero `written` means the head has already gone out, so later reads only drain.
        if (written > 0)
            return;
        // The head ends in the middle of an open header line and never sends the blank line that
        // would end the headers; the 'a' chunks that follow extend that one header value.
        const QByteArray head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nX-Endless: ";
        written += socket->write(head);
        more();
    });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [more](qint64) { more(); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Starts the server side of the TLS handshake with the certificate set above.
    socket->startServerEncryption();
}

// Binds a free loopback port and releases it at once, so connecting to it is refused. Returns 0
// when even the bind fails.
quint16 refusingLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The socket is kept as a child of the server and never read or written. Tests count such children
// with findChildren to know the TCP connection was accepted.
void SilentServer::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(handle);
}

} // namespace testing_support
