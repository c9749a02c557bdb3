#pragma once

#include "smarttv/LGMessages.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace smarttv {

class LGSmartControlClient;

// What a client reports. Each callback names the client it comes from, so that a controller can
// drop what a replaced client still says.
class LGSmartControlClientDelegate {
public:
    virtual ~LGSmartControlClientDelegate() = default;
    virtual void handleConnected(LGSmartControlClient* client) = 0;
    virtual void handlePairingPrompt(LGSmartControlClient* client) = 0;
    virtual void handlePINRequested(LGSmartControlClient* client) = 0;
    // `clientKey` is a secret: never log it.
    virtual void handleRegistered(LGSmartControlClient* client, const QString& clientKey) = 0;
    virtual void handleResponse(LGSmartControlClient* client, const LGResult& result) = 0;
    // Every text message as received, before its decoded form.
    virtual void handleJSONResponse(LGSmartControlClient* client, const QString& text) = 0;
    virtual void handleNetworkError(LGSmartControlClient* client, const std::optional<QString>& error) = 0;
    virtual void handleDisconnected(LGSmartControlClient* client) = 0;
};

// The connection to one LG webOS set.
class LGSmartControlClient {
public:
    virtual ~LGSmartControlClient() = default;
    // Not owned; cleared by a controller that drops the client.
    virtual void setDelegate(LGSmartControlClientDelegate* delegate) = 0;
    virtual void connect() = 0;
    // The id, or none when the request cannot be sent.
    virtual std::optional<QString> sendRequest(const LGSmartRequest& request, const QString& id) = 0;
    virtual void sendText(const QString& text) = 0;
    virtual void sendButton(LGPointerButton button) = 0;
    virtual void disconnect() = 0;
    // The fingerprint of the certificate the set showed on the main socket; empty before it opened.
    virtual QString peerCertificateSHA256() const = 0;
    // The set showed a certificate other than the pinned one.
    virtual bool certificateRejected() const = 0;
};

// Makes the client for a connection: the URL, the delegate, and the certificate fingerprint the set
// must show (empty: trust on first use).
using LGClientFactory = std::function<std::shared_ptr<LGSmartControlClient>(
    const QUrl& url, LGSmartControlClientDelegate* delegate, const QString& pinnedCertificate)>;

} // namespace smarttv
