#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace testing_support {

// A self-signed certificate made for the test with the openssl tool.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString sha256;
    // One certificate per name for the life of the process; a null certificate when it cannot be made.
    static const TestCertificate& named(const QString& name);
};

// A secure WebSocket server that shows `certificate`, as a smart set does.
QWebSocketServer* makeSecureServer(const QString& name, const TestCertificate& certificate, QObject* parent);

// An LG webOS set on 127.0.0.1: a TLS WebSocket server that speaks the set's side of the messages,
// records what it received, and can prompt, ask for a PIN, accept, refuse, stay silent or close.
class FakeLGSet : public QObject {
    Q_OBJECT
public:
    enum class Pairing { prompt, pin, refuse, accept, silent };
    struct Options {
        Pairing pairing = Pairing::prompt;
        QString grantedKey = QStringLiteral("fake-client-key-7f3a");
        QString pin = QStringLiteral("4321");
        bool answersHello = true;
        int volume = 12;
        bool muted = false;
        QJsonArray devices;
        // Closes the main socket when a request with this URI arrives.
        QString closeOnURI;
        // The pointer socket's address it names; empty: its own wss address.
        QString socketPath;
        // Keeps its answers back until releaseReplies(), like a set that answers late.
        bool holdReplies = false;
    };

    explicit FakeLGSet(const TestCertificate& certificate, QObject* parent = nullptr);
    ~FakeLGSet() override;

    bool listen();
    quint16 port() const;
    Options options;

    // Every text message received on main sockets, parsed, in order.
    QList<QJsonObject> received;
    // What arrived on pointer sockets.
    QList<QByteArray> pointerReceived;
    int connections = 0;
    int closedByClient = 0;

    // The received messages with this type, or with this URI.
    QList<QJsonObject> ofType(const QString& type) const;
    QList<QJsonObject> withURI(const QString& uri) const;
    bool hasPointerClient() const;

    // The person at the set answers the prompt.
    void acceptPrompt();
    void refusePrompt();
    // Sends a message to the connected client.
    void send(const QJsonObject& message);
    void sendText(const QString& text);
    void closeConnection();
    // Sends the answers held back so far, in order.
    void releaseReplies();

private:
    void onNewConnection();
    void onMessage(QWebSocket* socket, const QString& text);
    void reply(const QString& id, const QJsonObject& payload, const QString& type = QStringLiteral("response"));
    void sendRegistered();

    QWebSocketServer* m_server;
    QWebSocket* m_main = nullptr;
    QList<QWebSocket*> m_pointers;
    QString m_registerId;
    QStringList m_held;
};

// A server on 127.0.0.1 that takes connections and never says a word.
class SilentServer : public QTcpServer {
public:
    bool listenLocally() { return listen(QHostAddress::LocalHost, 0); }

protected:
    void incomingConnection(qintptr handle) override;
};

// A set on 127.0.0.1 that takes the TLS connection and answers the WebSocket opening request with a
// header that never ends. `written` counts what it managed to send.
class EndlessUpgradeServer : public QTcpServer {
public:
    explicit EndlessUpgradeServer(const TestCertificate& certificate) : m_certificate(certificate) {}
    bool listenLocally() { return listen(QHostAddress::LocalHost, 0); }
    qint64 written = 0;
    int connections = 0;

protected:
    void incomingConnection(qintptr handle) override;

private:
    const TestCertificate& m_certificate;
};

// A loopback port on which nothing listens: connecting to it is refused.
quint16 refusingLoopbackPort();

} // namespace testing_support
