#pragma once

#include "smarttv/SamsungMessages.h"
#include "smarttv/SecureWebSocket.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace smarttv {

class SamsungRemoteClient;

// What a client reports. Each callback names the client it comes from, so that a controller can
// drop what a replaced client still says.
class SamsungRemoteClientDelegate {
public:
    virtual ~SamsungRemoteClientDelegate() = default;
    virtual void handleConnected(SamsungRemoteClient* client) = 0;
    virtual void handleDisconnected(SamsungRemoteClient* client) = 0;
    virtual void handleAuthStatusUpdate(SamsungRemoteClient* client, SamsungAuthStatus status) = 0;
    virtual void handleCommandSent(SamsungRemoteClient* client, const QString& key) = 0;
    virtual void handleError(SamsungRemoteClient* client, const QString& error) = 0;
};

// The connection to one Samsung set's remote-control channel.
class SamsungRemoteClient {
public:
    virtual ~SamsungRemoteClient() = default;
    // Not owned; cleared by a controller that drops the client.
    virtual void setDelegate(SamsungRemoteClientDelegate* delegate) = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void sendKey(const QString& key) = 0;
    // The token it holds: the one it was made with, or the one the set granted since (a secret).
    virtual std::optional<QString> token() const = 0;
    // The fingerprint of the certificate the set showed; empty before the socket opened.
    virtual QString peerCertificateSHA256() const = 0;
    // The set showed a certificate other than the pinned one.
    virtual bool certificateRejected() const = 0;
};

// Makes the client for a connection: the application name, the set's address, the token to offer and
// the certificate fingerprint the set must show (empty: trust on first use). None when the name is
// empty or the address is not a dotted-quad IPv4 address.
using SamsungClientFactory = std::function<std::shared_ptr<SamsungRemoteClient>(
    const QString& applicationName, const QString& address, const std::optional<QString>& token,
    const QString& pinnedCertificate)>;

// The client over a secure WebSocket to the set's port 8002.
class SamsungWebSocketClient : public QObject, public SamsungRemoteClient {
    Q_OBJECT
public:
    SamsungWebSocketClient(QUrl url, std::optional<QString> token, QString pinnedCertificate);
    ~SamsungWebSocketClient() override;

    void setDelegate(SamsungRemoteClientDelegate* delegate) override { m_delegate = delegate; }
    void connect() override;
    void disconnect() override;
    void sendKey(const QString& key) override;
    std::optional<QString> token() const override { return m_token; }
    QString peerCertificateSHA256() const override;
    bool certificateRejected() const override;

private:
    void onText(const QString& text);
    void reportError(const QString& error);

    QUrl m_url; // holds the token in its query: never logged
    std::optional<QString> m_token;
    QString m_pin;
    SamsungRemoteClientDelegate* m_delegate = nullptr;
    std::unique_ptr<SecureWebSocket> m_socket;
    bool m_allowed = false;
};

// The client the controller uses by default.
std::shared_ptr<SamsungRemoteClient> makeDefaultSamsungClient(const QString& applicationName, const QString& address,
                                                              const std::optional<QString>& token,
                                                              const QString& pinnedCertificate);

} // namespace smarttv
