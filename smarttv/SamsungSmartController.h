#pragma once

#include "core/SmartTVControllers.h"
#include "platform/Clock.h"
#include "smarttv/SamsungRemoteClient.h"
#include "smarttv/SmartControllerSupport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class Display;

namespace smarttv {

enum class SamsungSmartControlConnectionState { needsSetup, connecting, connected, connectedAndAuthorised, denied, error, disconnected };

// Where the set's picture menu stands.
enum class BrightnessChangeState { none, switching, brightness, contrast };

// Drives one Samsung smart monitor as a display: connection, pairing token, remote keys, and brightness
// and contrast by walking the set's picture menu. The walks run on timers, so the main thread never
// waits for the set. Main thread only. Callbacks of a client it no longer holds are dropped.
class SamsungSmartController : public QObject, public ::SamsungSmartController, public SamsungRemoteClientDelegate {
    Q_OBJECT
public:
    explicit SamsungSmartController(Display* display, SamsungClientFactory clientFactory = makeDefaultSamsungClient);
    ~SamsungSmartController() override;

    static constexpr platform::Duration connectionTimeout = std::chrono::seconds(8);
    // The picture menu closes this long after the last step.
    static constexpr platform::Duration menuCloseDelay = std::chrono::seconds(2);

    void setConnectionInfo(const QString& ipAddress, const QString& token) override;
    void connect() override;
    void disconnect() override;
    void sendKey(SamsungRemoteKey key) override;
    std::optional<QString> notReadyReason() const override;

    SamsungSmartControlConnectionState connectionState() const { return m_connectionState; }
    bool isConnectedAndAuthorised() const override { return m_connectionState == SamsungSmartControlConnectionState::connectedAndAuthorised; }
    BrightnessChangeState changeState() const { return m_changeState; }
    const std::optional<QString>& ipAddress() const { return m_ipAddress; }
    bool hasToken() const { return bool(m_token); }
    SamsungRemoteClient* client() const { return m_client.get(); }
    // How many times the pairing was written.
    int pairingSaves() const { return m_pairingSaves; }

    // SamsungRemoteClientDelegate
    void handleConnected(SamsungRemoteClient* client) override;
    void handleDisconnected(SamsungRemoteClient* client) override;
    void handleAuthStatusUpdate(SamsungRemoteClient* client, SamsungAuthStatus status) override;
    void handleCommandSent(SamsungRemoteClient* client, const QString& key) override;
    void handleError(SamsungRemoteClient* client, const QString& error) override;

Q_SIGNALS:
    void connectionStateChanged();
    void changeStateChanged();
    // One picture-menu step was taken; the menu closes once these stop for a while.
    void pictureStepTaken();

private:
    // One step of a picture-menu walk: a pause, a key, or a change of what the controller knows.
    struct MenuStep {
        platform::Duration pause{0};
        std::optional<SamsungRemoteKey> key;
        std::function<void()> action;
    };

    bool isCurrent(SamsungRemoteClient* client) const { return client && client == m_client.get(); }
    void setConnectionState(SamsungSmartControlConnectionState state);
    void setChangeState(BrightnessChangeState state);
    void cancelConnectionTimeout();
    void dropClient();
    void applyAuthStatus(SamsungRemoteClient* client, SamsungAuthStatus status);
    void saveToken(const QString& token, const QString& certificate);
    bool isSavedPairing(const QString& certificate) const;
    QString pinnedCertificate() const;

    void sendRemoteKey(SamsungRemoteKey key);
    void stepPicture(BrightnessChangeState row, SamsungRemoteKey stepKey);
    void takeStep(SamsungRemoteKey stepKey);
    void scheduleMenuClose();
    void closeMenu();
    void startWalk(std::vector<MenuStep> steps);
    void continueWalk();
    static std::vector<MenuStep> openingSteps();

    QPointer<Display> m_display;
    SamsungClientFactory m_clientFactory;
    std::shared_ptr<SamsungRemoteClient> m_client;
    std::optional<QString> m_ipAddress;
    std::optional<QString> m_token;
    QString m_certificate; // seen when the current token was granted, this session
    QString m_offeredToken; // the token this connection offered; empty when none
    std::optional<SamsungAuthStatus> m_lastAuthStatus; // on this connection
    // Open from connect() until the set allows or denies, or the time-out: only then is a status heard,
    // so a set cannot reopen pairing by itself.
    bool m_pairingOpen = false;
    OncePerFrame m_displayChange{std::chrono::milliseconds(16)};
    int m_pairingSaves = 0;
    platform::TimerHandle m_connectionTimeoutWorkItem;
    SamsungSmartControlConnectionState m_connectionState = SamsungSmartControlConnectionState::needsSetup;

    BrightnessChangeState m_changeState = BrightnessChangeState::none;
    std::deque<MenuStep> m_walk;
    platform::TimerHandle m_walkTimer;
    platform::TimerHandle m_menuCloseTimer;
};

// Installs the real Samsung controller as the display store's factory.
void installSamsungControllerFactory();

} // namespace smarttv
