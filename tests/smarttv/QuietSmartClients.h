/*
 * Client doubles that never touch the network. The controller under test installs itself as the
 * delegate, and the helpers below call that delegate as if a set had answered. Each helper maps a
 * wanted connection state to the one delegate call that leads there. QuietLGClient also records
 * which request kinds were sent.
 */
#pragma once

#include "smarttv/LGMessages.h"
#include "smarttv/LGSmartControlClient.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SamsungRemoteClient.h"
#include "smarttv/SamsungSmartController.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace testing_support {

// A Samsung client that reaches no set: it says nothing until the test speaks for the set through its delegate.
class QuietSamsungClient : public smarttv::SamsungRemoteClient {
public:
    // Null until the controller calls setDelegate. The answer helpers dereference it, so the
    // controller must have done that first.
    smarttv::SamsungRemoteClientDelegate* delegate = nullptr;
    void setDelegate(smarttv::SamsungRemoteClientDelegate* d) override { delegate = d; }
    void connect() override {}
    void disconnect() override {}
    void sendKey(const QString&) override {}
    std::optional<QString> token() const override { return std::nullopt; }
    QString peerCertificateSHA256() const override { return {}; }
    bool certificateRejected() const override { return false; }
};

// The LG counterpart; it keeps the address of every request it was given.
class QuietLGClient : public smarttv::LGSmartControlClient {
public:
    smarttv::LGSmartControlClientDelegate* delegate = nullptr;
    QStringList requests;
    void setDelegate(smarttv::LGSmartControlClientDelegate* d) override { delegate = d; }
    void connect() override {}
    std::optional<QString> sendRequest(const smarttv::LGSmartRequest& request, const QString& id) override
    {
        // Only the URI of the request's kind is kept, not its payload.
        requests << smarttv::lgRequestURI(request.kind);
        // Returning the id reports the request as sent under that id.
        return id;
    }
    void sendText(const QString&) override {}
    void sendButton(smarttv::LGPointerButton) override {}
    void disconnect() override {}
    QString peerCertificateSHA256() const override { return {}; }
    bool certificateRejected() const override { return false; }
};

// Speaks for the set so that a controller connecting through `client` reaches `state`; a state the set
// has no say in (setup, connecting) leaves it be.
inline void answerAsSamsungSet(QuietSamsungClient& client, smarttv::SamsungSmartControlConnectionState state)
{
    using S = smarttv::SamsungSmartControlConnectionState;
    using A = smarttv::SamsungAuthStatus;
    switch (state) {
    case S::connected: client.delegate->handleConnected(&client); break;
    // Being authorised arrives as an "allowed" auth status, not as a separate callback.
    case S::connectedAndAuthorised: client.delegate->handleAuthStatusUpdate(&client, A::allowed); break;
    case S::denied: client.delegate->handleAuthStatusUpdate(&client, A::denied); break;
    case S::error: client.delegate->handleError(&client, QStringLiteral("refused")); break;
    case S::disconnected: client.delegate->handleDisconnected(&client); break;
    case S::needsSetup:
    case S::connecting: break;
    }
}

// The LG counterpart of answerAsSamsungSet. Here a pairing prompt, a PIN request and a
// registration each have their own callback.
inline void answerAsLGSet(QuietLGClient& client, smarttv::LGSmartControlConnectionState state)
{
    using L = smarttv::LGSmartControlConnectionState;
    switch (state) {
    case L::awaitingPermission: client.delegate->handlePairingPrompt(&client); break;
    case L::awaitingPIN: client.delegate->handlePINRequested(&client); break;
    case L::connected: client.delegate->handleRegistered(&client, QStringLiteral("key")); break;
    case L::denied:
        // A refusal arrives as a JSON error response carrying a 403 text, not through a callback
        // of its own.
        client.delegate->handleJSONResponse(&client, QStringLiteral(R"({"type":"error","error":"403 User rejected"})"));
        break;
    case L::error: client.delegate->handleNetworkError(&client, QStringLiteral("refused")); break;
    case L::disconnected: client.delegate->handleDisconnected(&client); break;
    case L::needsSetup:
    case L::connecting: break;
    }
}

} // namespace testing_support
