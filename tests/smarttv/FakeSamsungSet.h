#pragma once

#include "FakeLGSet.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

class QWebSocket;
class QWebSocketServer;

namespace testing_support {

// A Samsung smart monitor's remote-control channel on 127.0.0.1: a TLS WebSocket server that
// asks the person at the set, grants a token, refuses, says nothing or times out, and records the
// keys it was sent.
class FakeSamsungSet : public QObject {
    Q_OBJECT
public:
    enum class Pairing { prompt, accept, refuse, silent, timeOut };
    struct Options {
        Pairing pairing = Pairing::prompt;
        QString grantedToken = QStringLiteral("48151623");
        // Closes the channel right after refusing, as sets do.
        bool closeAfterRefusal = false;
    };

    explicit FakeSamsungSet(const TestCertificate& certificate, QObject* parent = nullptr);
    ~FakeSamsungSet() override;

    bool listen();
    quint16 port() const;
    Options options;

    // The query of every channel request, in order.
    QList<QUrlQuery> requests;
    // The key of every key message received, in order.
    QStringList keys;
    // Every text received that is not a well-formed key message.
    QStringList otherTexts;
    int closedByClient = 0;
    bool hasClient() const { return m_client != nullptr; }

    // The person at the set answers the prompt.
    void acceptPrompt();
    void refusePrompt();
    void sendEvent(const QString& event, const QJsonObject& data = {});
    void closeConnection();

private:
    void onNewConnection();
    void onMessage(const QString& text);
    void grant();
    void refuse();

    QWebSocketServer* m_server;
    QWebSocket* m_client = nullptr;
};

} // namespace testing_support
