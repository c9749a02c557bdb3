/*
 * Declares the webOS client, which fulfils LGSmartControlClient with a main JSON socket and a
 * pointer socket for buttons, and the factory the controller uses.
 */
#pragma once

#include "smarttv/LGSmartControlClient.h"
#include "smarttv/SecureWebSocket.h"

#include <QObject>

#include <memory>

namespace smarttv {

// The webOS client: the main socket speaking JSON, and the pointer socket the set names for buttons.
class LGWebOSClient : public QObject, public LGSmartControlClient {
    Q_OBJECT
public:
    LGWebOSClient(QUrl url, LGSmartControlClientDelegate* delegate, platform::Duration pingInterval,
                  QString pinnedCertificate);
    ~LGWebOSClient() override;

    void setDelegate(LGSmartControlClientDelegate* delegate) override { m_delegate = delegate; }
    void connect() override;
    std::optional<QString> sendRequest(const LGSmartRequest& request, const QString& id) override;
    void sendText(const QString& text) override;
    void sendButton(LGPointerButton button) override;
    void disconnect() override;
    QString peerCertificateSHA256() const override;
    bool certificateRejected() const override;

    // True only while a pointer socket exists and is open; sendButton checks only that it exists.
    bool isPointerSocketOpen() const { return m_pointer && m_pointer->isOpen(); }

private:
    void onText(const QString& text);
    void openPointerSocket(const QString& socketPath);

    QUrl m_url;
    // Not owned; setDelegate may replace or clear it, and each callback checks it for null first.
    LGSmartControlClientDelegate* m_delegate;
    platform::Duration m_pingInterval;
    // The certificate digest the main socket must show.
    QString m_pin;
    std::unique_ptr<SecureWebSocket> m_main;
    std::unique_ptr<SecureWebSocket> m_pointer;
    // Empty until the first registered reply with a client key; afterwards it is the id of the
    // pointer socket request.
    QString m_pointerRequestId;
    bool m_connected = false;
};

// The client the controller uses by default: a ping every 10 seconds.
std::shared_ptr<LGSmartControlClient> makeDefaultLGClient(const QUrl& url, LGSmartControlClientDelegate* delegate,
                                                          const QString& pinnedCertificate);

} // namespace smarttv
