#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <optional>

class QSslCertificate;

namespace smarttv {

// True for a dotted-quad IPv4 address: four decimal numbers 0 to 255 separated by points.
bool isDottedQuadIPv4(const QString& text);

// The port to reach a set's service on: the standard one, unless LUMIVO_SMART_TV_PORTS maps it to
// another ("3001=41234,8002=41235"), as tests do to reach fake sets on loopback.
quint16 reachablePort(quint16 standardPort);

// SHA-256 of a certificate's DER form, in lower-case hex.
QString certificateFingerprint(const QSslCertificate& certificate);

// A secure WebSocket to a smart TV. Sets show self-signed certificates, so no authority vouches for
// them: the socket trusts the certificate on first use and, once it is pinned, accepts only a
// certificate with that fingerprint. Only wss URLs are opened. Main thread only.
class SecureWebSocket : public QObject {
    Q_OBJECT
public:
    explicit SecureWebSocket(QObject* parent = nullptr);
    static constexpr quint64 maxMessageSize = 4 * 1024 * 1024;
    // The set's answer to the opening request: a few headers. Anything longer is cut off.
    static constexpr qint64 maxHandshakeSize = 64 * 1024;
    // The opening handshake of the clients' sockets must finish this soon.
    static constexpr platform::Duration openingTimeout = std::chrono::seconds(8);
    ~SecureWebSocket() override;

    // The fingerprint the peer must show; empty: accept the first certificate and pin it.
    void setPinnedCertificate(const QString& sha256) { m_pin = sha256; }
    // The fingerprint of the certificate the peer showed and this socket accepted; empty before.
    const QString& peerCertificateSHA256() const { return m_seen; }
    // A WebSocket ping this often while open (none when zero).
    void setPingInterval(platform::Duration interval) { m_pingInterval = interval; }
    // The opening handshake must finish this soon (none when zero).
    void setOpeningTimeout(platform::Duration timeout) { m_openingTimeout = timeout; }

    void open(const QUrl& url);
    bool isOpen() const { return m_open; }
    // False when the socket is not open.
    bool sendText(const QString& text);
    bool sendBinary(const QByteArray& bytes);
    void close(QWebSocketProtocol::CloseCode code);
    // The peer showed a certificate other than the pinned one.
    bool certificateRejected() const { return m_certificateRejected; }

Q_SIGNALS:
    void opened();
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& bytes);
    // The socket that had opened closed, for any reason.
    void closed();
    // The socket's work ended, opened or not; `failure` tells why when it failed.
    void finished(const std::optional<QString>& failure);

private:
    void onSslErrors(const QList<QSslError>& errors);
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void armPing();
    void watchHandshake();
    // Ends an opening that failed: the connection is cut and the reason reported.
    void failOpening(const QString& reason);
    void finish(const std::optional<QString>& failure);

    QWebSocket m_socket;
    QString m_pin;
    QString m_seen;
    platform::Duration m_pingInterval{0};
    platform::Duration m_openingTimeout{0};
    platform::TimerHandle m_pingTimer;
    platform::TimerHandle m_openingTimer;
    bool m_open = false;
    bool m_finished = false;
    bool m_started = false;
    bool m_certificateRejected = false;
    bool m_closing = false;
    std::optional<QString> m_failure;
};

} // namespace smarttv
