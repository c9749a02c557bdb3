#pragma once

#include "core/SmartTVControllers.h"
#include "platform/Clock.h"
#include "smarttv/LGSmartControlClient.h"
#include "smarttv/LGWebOSClient.h"
#include "smarttv/SmartControllerSupport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Display;

namespace smarttv {

enum class LGSmartControlConnectionState { needsSetup, connecting, awaitingPermission, awaitingPIN, connected, denied, error, disconnected };

// One external input the set reported.
struct LGSmartInputSource {
    QString id;
    QString label;
    bool connected = false;
    std::optional<int> port;
    bool operator==(const LGSmartInputSource&) const = default;
};

// Drives one LG webOS set as a display: connection, pairing, commands and the set's reports.
// Main thread only. Callbacks of a client it no longer holds are dropped.
class LGSmartController : public QObject, public ::LGSmartController, public LGSmartControlClientDelegate {
    Q_OBJECT
public:
    explicit LGSmartController(Display* display, LGClientFactory clientFactory = makeDefaultLGClient);
    ~LGSmartController() override;

    static constexpr platform::Duration connectionTimeout = std::chrono::seconds(8);
    static constexpr platform::Duration registerFallbackDelay = std::chrono::milliseconds(1000);
    static constexpr platform::Duration volumeRereadDelay = std::chrono::milliseconds(350);
    static constexpr int port = 3001;
    // The set's state reports are applied at most once this often: a set that floods them costs one
    // application per frame.
    static constexpr platform::Duration reportFrame = std::chrono::milliseconds(16);

    // Where the set's client key is kept in the secret store, for the display with that UUID.
    static QString clientKeyAccount(const QString& displayUUID);

    // Connection and pairing.
    void setConnectionInfo(const QString& ipAddress, const QString& clientKey) override;
    void connect() override;
    void disconnect() override;
    void submitPIN(const QString& pin);

    // Commands.
    void sendKey(LGRemoteKey key) override;
    void setVolume(int volume) override;
    void setMute(bool mute) override;
    // False for an input value that has no LG input; nothing is sent then.
    bool switchInputSource(int inputValue);
    void switchInput(int inputValue) override { switchInputSource(inputValue); }
    void selectInputSource(const QString& inputId) override;
    std::optional<QString> notReadyReason() const override;
    // Asks for the set's volume (subscribing), at once or after `delay`.
    void requestVolumeStatus(platform::Duration delay);

    // Published state.
    LGSmartControlConnectionState connectionState() const { return m_connectionState; }
    bool isConnected() const override { return m_connectionState == LGSmartControlConnectionState::connected; }
    bool isMuted() const override { return m_isMuted; }
    std::optional<bool> supportsDirectVolume() const override { return m_supportsDirectVolume; }
    int volumeMax() const { return m_volumeMax; }
    const std::vector<LGSmartInputSource>& inputSources() const { return m_inputSources; }
    std::vector<::LGReportedInput> reportedInputs() const override { std::vector<::LGReportedInput> list; for (const auto& i : m_inputSources) list.push_back({i.id, i.label, i.connected}); return list; }
    const std::optional<QString>& selectedInputSourceId() const { return m_selectedInputSourceId; }
    bool isApplyingRemoteVolumeUpdate() const override { return m_isApplyingRemoteVolumeUpdate; }
    const std::optional<QString>& ipAddress() const { return m_ipAddress; }
    bool hasClientKey() const { return bool(m_clientKey); }
    LGSmartControlClient* client() const { return m_client.get(); }
    bool hasSentRegisterRequest() const { return m_hasSentRegisterRequest; }
    // How many times the pairing was written, and how many batches of state reports were applied.
    int pairingSaves() const { return m_pairingSaves; }
    int handledReports() const { return m_handledReports; }

    // What the set reported, applied (called for every message the client reads).
    void applyResponse(const LGReply& reply);
    void applyRawPayload(const LGSmartRawPayload& payload);
    void applyRemoteVolume(qint64 volume);
    // The volume and mute state a decoded reply tells.
    static LGSmartRawPayload stateOf(const LGReply& reply);

    // LGSmartControlClientDelegate
    void handleConnected(LGSmartControlClient* client) override;
    void handlePairingPrompt(LGSmartControlClient* client) override;
    void handlePINRequested(LGSmartControlClient* client) override;
    void handleRegistered(LGSmartControlClient* client, const QString& clientKey) override;
    void handleResponse(LGSmartControlClient* client, const LGResult& result) override;
    void handleJSONResponse(LGSmartControlClient* client, const QString& text) override;
    void handleNetworkError(LGSmartControlClient* client, const std::optional<QString>& error) override;
    void handleDisconnected(LGSmartControlClient* client) override;

Q_SIGNALS:
    void connectionStateChanged();
    void isMutedChanged();
    void supportsDirectVolumeChanged();
    void volumeMaxChanged();
    void inputSourcesChanged();
    void selectedInputSourceIdChanged();

private:
    bool isCurrent(LGSmartControlClient* client) const { return client && client == m_client.get(); }
    void setConnectionState(LGSmartControlConnectionState state);
    void setMutedState(bool muted);
    void sendRegisterRequest(LGPairingType pairingType, const QString& clientKey);
    void send(const LGSmartRequest& request);
    void scheduleConnectionTimeout();
    void cancelPendingTasks();
    void dropClient();
    void markDenied();
    void failPendingConnection();
    void applyRegistration(const QString& clientKey, const QString& certificate);
    void saveConnectionInfo(const QString& clientKey, const QString& certificate);
    bool isSavedPairing(const QString& clientKey, const QString& certificate) const;
    void applyInputs(const QJsonObject& payload);
    void queueReport(const LGSmartRawPayload& report);
    void flushReports();
    // The certificate the set must show: the one seen when the offered key was granted.
    QString pinnedCertificate() const;
    QString offeredKey() const { return m_clientKey.value_or(QString()); }

    QPointer<Display> m_display;
    std::shared_ptr<LGSmartControlClient> m_client;
    std::optional<QString> m_ipAddress;
    std::optional<QString> m_clientKey;
    QString m_certificate; // seen when the current key was granted, this session
    platform::TimerHandle m_connectionTimeoutWorkItem;
    platform::TimerHandle m_registerFallbackWorkItem;
    bool m_hasSentRegisterRequest = false;
    // Open from connect() until the set's answer or the time-out: only then is a prompt, a PIN request
    // or a registration heard, so a set cannot reopen pairing by itself.
    bool m_pairingOpen = false;
    OncePerFrame m_displayChange{reportFrame};
    LGClientFactory m_clientFactory;
    bool m_isApplyingRemoteVolumeUpdate = false;
    QString m_offeredKey; // the key this connection offered; empty when none
    int m_pairingSaves = 0;
    LGSmartRawPayload m_pendingReport;
    platform::TimerHandle m_reportFlush;
    bool m_reportFlushPending = false;
    int m_handledReports = 0;

    LGSmartControlConnectionState m_connectionState = LGSmartControlConnectionState::needsSetup;
    bool m_isMuted = false;
    std::optional<bool> m_supportsDirectVolume;
    int m_volumeMax = 100;
    std::vector<LGSmartInputSource> m_inputSources;
    std::optional<QString> m_selectedInputSourceId;
};

// Installs the real LG controller as the display store's factory.
void installLGControllerFactory();

} // namespace smarttv
