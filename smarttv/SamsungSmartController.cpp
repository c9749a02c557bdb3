/*
 * Drives a Samsung set as a display's remote control. connect() asks the client factory for a
 * client, becomes its delegate, and moves a connection state machine from the client's callbacks;
 * callbacks from any client other than the held one are dropped. A pairing window opened by
 * connect() decides which authorisation statuses count, and an allowed status stores the granted
 * token and the set's certificate. Brightness and contrast presses become timed walks through the
 * set's picture menu, queued in m_walk and run by continueWalk on timers. setConnectionInfo must
 * come before connect(), or connect() ends in the error state.
 */
#include "smarttv/SamsungSmartController.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/SecretStore.h"
#include "smarttv/SmartControllerSupport.h"


using namespace std::chrono_literals;

namespace smarttv {

namespace {

using SamsungState = SamsungSmartControlConnectionState;
using Key = SamsungRemoteKey;

void samsungLog(const QString& line)
{
    platform::printLine(QStringLiteral("[SamsungSmartController] ") + line);
}

// Falls through to an empty string for a value outside the three named cases.
QString statusWord(SamsungAuthStatus status)
{
    switch (status) {
    case SamsungAuthStatus::none: return QStringLiteral("none");
    case SamsungAuthStatus::allowed: return QStringLiteral("allowed");
    case SamsungAuthStatus::denied: return QStringLiteral("denied");
    }
    return {};
}

} // namespace

// An empty factory passed in is replaced by makeDefaultSamsungClient, so m_clientFactory is never
// empty afterwards.
SamsungSmartController::SamsungSmartController(Display* display, SamsungClientFactory clientFactory)
    : m_display(display),
      m_clientFactory(clientFactory ? std::move(clientFactory) : SamsungClientFactory(makeDefaultSamsungClient))
{
}

SamsungSmartController::~SamsungSmartController()
{
    cancelConnectionTimeout();
    m_walkTimer.cancel();
    m_menuCloseTimer.cancel();
    dropClient();
}

// Takes effect at the next connect() and leaves the connection state alone. The certificate is
// cleared because it belonged to the token held before.
void SamsungSmartController::setConnectionInfo(const QString& ipAddress, const QString& token)
{
    m_ipAddress = ipAddress;
    m_certificate.clear();
    if (token.isEmpty()) {
        m_token.reset();
    } else if (!isAcceptableSamsungToken(token)) {
        // Never put into a URL; the set asks to pair again instead.
        samsungLog(QStringLiteral("The stored token is not in the expected form; the set will ask to pair again."));
        m_token.reset();
    } else {
        m_token = token;
    }
}

// The time-out is cancelled before the equality check, so setting an unchanged state other than
// connecting still clears a pending time-out. The lambda keeps its own QPointer to the display and
// checks it again, because m_displayChange may run it later.
void SamsungSmartController::setConnectionState(SamsungState state)
{
    if (state != SamsungState::connecting)
        cancelConnectionTimeout();
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    Q_EMIT connectionStateChanged();
    if (m_display)
        m_displayChange.run([display = m_display] {
            if (display)
                Q_EMIT display->willChange();
        });
}

void SamsungSmartController::cancelConnectionTimeout()
{
    m_connectionTimeoutWorkItem.cancel();
    // Resetting the handle to a default one leaves no reference to the ended timer.
    m_connectionTimeoutWorkItem = {};
}

void SamsungSmartController::dropClient()
{
    retireClient(m_client);
}

// The lookup returns a stored certificate only when the stored address equals the current one, so
// a pin saved for another address is not offered.
QString SamsungSmartController::pinnedCertificate() const
{
    return pinnedSetCertificate(bool(m_token), m_certificate, m_display, [this](const Display& display) -> std::optional<QString> {
        const auto record = DisplayPreferencesStore::shared().preference(display);
        if (!record || !record->samsungSmartConnectionInfo || record->samsungSmartConnectionInfo->ipAddress != m_ipAddress)
            return std::nullopt;
        return record->samsungSmartConnectionInfo->certificateSHA256;
    });
}

// A connection that is starting or live is torn down first. disconnect() passes through
// needsSetup, so observers see that state before connecting.
void SamsungSmartController::connect()
{
    if (m_connectionState == SamsungState::connecting || m_connectionState == SamsungState::connected
        || m_connectionState == SamsungState::connectedAndAuthorised)
        disconnect();
    if (!m_ipAddress) {
        setConnectionState(SamsungState::error);
        return;
    }
    setConnectionState(SamsungState::connecting);
    // Kept so that applyAuthStatus can tell whether the set granted the same token it was offered.
    m_offeredToken = m_token.value_or(QString());
    m_lastAuthStatus.reset();
    m_pairingOpen = true;
    QPointer<SamsungSmartController> self(this);
    // The time-out acts only if the state is still connecting when it fires. Any later state has
    // already cancelled it through setConnectionState.
    m_connectionTimeoutWorkItem = platform::Clock::shared().after(connectionTimeout, [self] {
        if (!self || self->m_connectionState != SamsungState::connecting)
            return;
        samsungLog(QStringLiteral("The set did not answer in time."));
        self->m_pairingOpen = false;
        self->dropClient();
        self->setConnectionState(SamsungState::error);
    });

    // A null client means the factory refused the address. The error state set next also cancels
    // the time-out armed just above.
    auto client = m_clientFactory(QStringLiteral("Lumivo"), *m_ipAddress, m_token, pinnedCertificate());
    if (!client) {
        samsungLog(platform::consoleLine(u"Could not make the remote-control client: \"%1\" is not an IPv4 address.", *m_ipAddress));
        setConnectionState(SamsungState::error);
        return;
    }
    // A client left over from an ended connection is closed, so its late reports reach no one.
    dropClient();
    m_client = client;
    m_client->setDelegate(this);
    m_client->connect();
}

// Ends in needsSetup rather than disconnected. Only a close reported by the set itself leads to
// disconnected.
void SamsungSmartController::disconnect()
{
    m_pairingOpen = false;
    cancelConnectionTimeout();
    dropClient();
    setConnectionState(SamsungState::needsSetup);
}

// Returns nullopt only when connected and authorised. Every other state gives the reason that the
// dropped-key logs show.
std::optional<QString> SamsungSmartController::notReadyReason() const
{
    switch (m_connectionState) {
    case SamsungState::connectedAndAuthorised: return std::nullopt;
    case SamsungState::needsSetup: return tr("it is not paired");
    case SamsungState::connecting: return tr("it is still connecting");
    case SamsungState::connected: return tr("it waits for permission on the set");
    case SamsungState::denied: return tr("the set refused the pairing");
    case SamsungState::error: return tr("it could not connect");
    case SamsungState::disconnected: return tr("it is off line");
    }
    return tr("it is off line");
}

void SamsungSmartController::handleConnected(SamsungRemoteClient* client)
{
    if (!isCurrent(client))
        return;
    setConnectionState(SamsungState::connected);
}

void SamsungSmartController::handleDisconnected(SamsungRemoteClient* client)
{
    if (!isCurrent(client))
        return;
    setConnectionState(SamsungState::disconnected);
}

// Gates apply in order: current client, open pairing, allowed only while connecting or connected,
// then repeats. For example, none, none, allowed: the first none keeps the pairing open and sets
// connected. The second none is a repeat and is dropped. The allowed closes the pairing and is
// applied.
void SamsungSmartController::handleAuthStatusUpdate(SamsungRemoteClient* client, SamsungAuthStatus status)
{
    if (!isCurrent(client))
        return;
    // Once answered, whatever the set says changes nothing: a token is taken only while the pairing a
    // connection opened is under way, and a time-out from the set does not open another.
    if (!m_pairingOpen)
        return;
    if (status == SamsungAuthStatus::allowed && m_connectionState != SamsungState::connecting
        && m_connectionState != SamsungState::connected)
        return;
    if (status != SamsungAuthStatus::none)
        m_pairingOpen = false;
    // A status that only repeats the last one says nothing new.
    if (m_lastAuthStatus == status && status != SamsungAuthStatus::allowed)
        return;
    m_lastAuthStatus = status;
    samsungLog(QStringLiteral("Auth status updated: ") + statusWord(status));
    applyAuthStatus(client, status);
}

// An allowed status makes the connection authorised even when the client has no token or an
// ill-formed one. In those cases nothing is stored.
void SamsungSmartController::applyAuthStatus(SamsungRemoteClient* client, SamsungAuthStatus status)
{
    switch (status) {
    case SamsungAuthStatus::none: setConnectionState(SamsungState::connected); return;
    case SamsungAuthStatus::denied: setConnectionState(SamsungState::denied); return;
    case SamsungAuthStatus::allowed: break;
    }
    setConnectionState(SamsungState::connectedAndAuthorised);
    const auto token = client->token();
    if (!token)
        return;
    if (!isAcceptableSamsungToken(*token)) {
        samsungLog(QStringLiteral("The set granted a token that is not in the expected form; it was not kept."));
        return;
    }
    // The certificate recorded is the one the client saw on this connection, and it becomes the
    // session pin for the next connect().
    const bool sameToken = m_offeredToken == *token;
    m_token = token;
    m_certificate = client->peerCertificateSHA256();
    // Written only when the token, the address or the pinned certificate changed.
    if (!(sameToken && isSavedPairing(m_certificate)))
        saveToken(*token, m_certificate);
}

// True only when the record already holds this address and certificate, and its token field is
// empty because the token sits in the secret store. A record with no stored certificate matches
// only an empty one.
bool SamsungSmartController::isSavedPairing(const QString& certificate) const
{
    if (!m_ipAddress || !m_display)
        return false;
    const auto record = storedPreference(*m_display);
    if (!record || !record->samsungSmartConnectionInfo)
        return false;
    const auto& info = *record->samsungSmartConnectionInfo;
    return info.token.isEmpty() && info.ipAddress == *m_ipAddress && info.certificateSHA256.value_or(QString()) == certificate;
}

// m_pairingSaves counts requests to store, not successful writes. Without a record for the display
// nothing is asked.
void SamsungSmartController::saveToken(const QString& token, const QString& certificate)
{
    if (!m_ipAddress || !m_display)
        return;
    auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record)
        return;
    ++m_pairingSaves;
    // The token goes to the secret store; the record keeps the field, empty, once the store took it.
    SamsungSmartConnectionInfo info{*m_ipAddress, QString(), std::nullopt};
    if (!certificate.isEmpty())
        info.certificateSHA256 = certificate;
    const QString uuid = record->cfuuid;
    QPointer<SamsungSmartController> self(this);
    // The callback reads the record again and writes only if its uuid is still the one captured.
    // Only samsungSmartConnectionInfo is replaced, so other fields changed while the store worked
    // are kept.
    platform::SecretStore::shared().storeAsync(samsungTokenAccount(uuid), token, this, [self, uuid, info](bool stored) {
        if (!stored) {
            samsungLog(QStringLiteral("Could not keep the pairing token; the set will ask again next time."));
            return;
        }
        if (!self || !self->m_display)
            return;
        auto latest = DisplayPreferencesStore::shared().preference(*self->m_display);
        if (!latest || latest->cfuuid != uuid)
            return;
        latest->samsungSmartConnectionInfo = info;
        DisplayPreferencesStore::shared().save(*latest);
        samsungLog(QStringLiteral("++++++ Saved token for samsung"));
    });
}

void SamsungSmartController::handleCommandSent(SamsungRemoteClient* client, const QString& key)
{
    if (!isCurrent(client))
        return;
    samsungLog(QStringLiteral("Sent key message ") + key);
}

// A rejected certificate wins over every state, even disconnected or denied. Other errors are
// ignored once the set has closed or refused.
void SamsungSmartController::handleError(SamsungRemoteClient* client, const QString& error)
{
    if (!isCurrent(client))
        return;
    samsungLog(platform::consoleLine(u"Error: %1", error));
    if (client->certificateRejected()) {
        // Not the set that was paired, or it was reset: pairing again is the way on.
        samsungLog(QStringLiteral("The set's certificate differs from the one seen at pairing; pair it again."));
        dropClient();
        setConnectionState(SamsungState::error);
        return;
    }
    // What goes wrong after the set closed or refused does not hide that.
    if (m_connectionState == SamsungState::disconnected || m_connectionState == SamsungState::denied)
        return;
    setConnectionState(SamsungState::error);
}

// Keys.

void SamsungSmartController::sendKey(SamsungRemoteKey key)
{
    // The four picture keys become menu walks, with RIGHT raising and LEFT lowering the selected
    // row. Every other key goes to the set as it is.
    switch (key) {
    case Key::KEY_BRIGHTNESSUP: stepPicture(BrightnessChangeState::brightness, Key::KEY_RIGHT); return;
    case Key::KEY_BRIGHTNESSDOWN: stepPicture(BrightnessChangeState::brightness, Key::KEY_LEFT); return;
    case Key::KEY_CONTRASTUP: stepPicture(BrightnessChangeState::contrast, Key::KEY_RIGHT); return;
    case Key::KEY_CONTRASTDOWN: stepPicture(BrightnessChangeState::contrast, Key::KEY_LEFT); return;
    default: sendRemoteKey(key); return;
    }
}

// Walks also send their keys through here. If the connection is lost during a walk, each key is
// dropped on its own while the walk's pauses and actions still run.
void SamsungSmartController::sendRemoteKey(SamsungRemoteKey key)
{
    const QString name = samsungRemoteKeyName(key);
    // A key before the set allowed us would only bring an error back: it is dropped, the state kept.
    if (!m_client || m_connectionState != SamsungState::connectedAndAuthorised) {
        samsungLog(QStringLiteral("Dropped %1: %2.").arg(name, *notReadyReason()));
        return;
    }
    m_client->sendKey(name);
    samsungLog(QStringLiteral("Sent ") + name);
}

void SamsungSmartController::setChangeState(BrightnessChangeState state)
{
    if (m_changeState == state)
        return;
    m_changeState = state;
    Q_EMIT changeStateChanged();
}

// Two RETURNs leave whatever is open, then MENU, ENTER, four DOWNs and two ENTERs follow. That
// makes 19 steps: ten keys and pauses totalling 3400 ms.
std::vector<SamsungSmartController::MenuStep> SamsungSmartController::openingSteps()
{
    auto key = [](Key k) { return MenuStep{0ms, k, {}}; };
    auto pause = [](platform::Duration d) { return MenuStep{d, std::nullopt, {}}; };
    std::vector<MenuStep> steps{key(Key::KEY_RETURN), key(Key::KEY_RETURN), pause(300ms), key(Key::KEY_MENU),
                                pause(800ms),         key(Key::KEY_ENTER)};
    for (int i = 0; i < 4; ++i) {
        steps.push_back(pause(300ms));
        steps.push_back(key(Key::KEY_DOWN));
    }
    for (const MenuStep& s : {pause(300ms), key(Key::KEY_ENTER), pause(500ms), key(Key::KEY_ENTER), pause(300ms)})
        steps.push_back(s);
    // The menu is now open on the brightness row, with contrast directly below.
    return steps;
}

// The walk depends on where the menu stands. From none it opens the menu, adding a DOWN for
// contrast. From the brightness row it presses DOWN, and from contrast it presses UP. The
// requested step is taken only when the walk arrives. For example, contrast up from none runs 22
// steps and waits 4100 ms before the first RIGHT.
void SamsungSmartController::stepPicture(BrightnessChangeState row, SamsungRemoteKey stepKey)
{
    if (m_connectionState != SamsungState::connectedAndAuthorised) {
        samsungLog(QStringLiteral("Dropped %1: %2.")
                .arg(row == BrightnessChangeState::brightness ? QStringLiteral("the brightness step")
                                                              : QStringLiteral("the contrast step"),
                     *notReadyReason()));
        return;
    }
    if (m_changeState == BrightnessChangeState::switching)
        return; // a walk is under way; this press is ignored
    if (m_changeState == row) {
        takeStep(stepKey);
        return;
    }
    auto key = [](Key k) { return MenuStep{0ms, k, {}}; };
    auto pause = [](platform::Duration d) { return MenuStep{d, std::nullopt, {}}; };
    QPointer<SamsungSmartController> self(this);
    // The arrival step sets the row before taking the step. Without that, the next press would
    // start another walk instead of stepping directly.
    const MenuStep arrive{0ms, std::nullopt, [self, row, stepKey] {
                              if (!self)
                                  return;
                              self->setChangeState(row);
                              self->takeStep(stepKey);
                          }};
    std::vector<MenuStep> steps;
    if (m_changeState == BrightnessChangeState::none) {
        steps = openingSteps();
        if (row == BrightnessChangeState::contrast) {
            for (const MenuStep& s : {pause(300ms), key(Key::KEY_DOWN), pause(400ms)})
                steps.push_back(s);
        }
    } else if (row == BrightnessChangeState::brightness) {
        steps = {key(Key::KEY_UP), pause(400ms)};
    } else {
        steps = {key(Key::KEY_DOWN), pause(300ms)};
    }
    steps.push_back(arrive);
    startWalk(std::move(steps));
}

// Each step re-arms the close timer, so the menu stays open while steps come less than
// menuCloseDelay apart.
void SamsungSmartController::takeStep(SamsungRemoteKey stepKey)
{
    sendRemoteKey(stepKey);
    Q_EMIT pictureStepTaken();
    scheduleMenuClose();
}

void SamsungSmartController::scheduleMenuClose()
{
    m_menuCloseTimer.cancel();
    QPointer<SamsungSmartController> self(this);
    m_menuCloseTimer = platform::Clock::shared().after(menuCloseDelay, [self] {
        if (self)
            self->closeMenu();
    });
}

// The closing walk is MENU, RETURN, RETURN, with 1800 ms of pauses. The state stays switching
// until its last step sets none, so presses during the close are ignored.
void SamsungSmartController::closeMenu()
{
    // A walk under way ends with a step, which sets the close anew.
    if (m_changeState == BrightnessChangeState::none || m_changeState == BrightnessChangeState::switching)
        return;
    auto key = [](Key k) { return MenuStep{0ms, k, {}}; };
    auto pause = [](platform::Duration d) { return MenuStep{d, std::nullopt, {}}; };
    QPointer<SamsungSmartController> self(this);
    startWalk({pause(300ms), key(Key::KEY_MENU), pause(1000ms), key(Key::KEY_RETURN), pause(500ms), key(Key::KEY_RETURN),
               MenuStep{0ms, std::nullopt, [self] {
                            if (self)
                                self->setChangeState(BrightnessChangeState::none);
                        }}});
}

// Both callers return while the state is switching, so m_walk is empty whenever a new walk is
// assigned here.
void SamsungSmartController::startWalk(std::vector<MenuStep> steps)
{
    // Until the walk ends, brightness and contrast presses are ignored and the close waits.
    m_menuCloseTimer.cancel();
    setChangeState(BrightnessChangeState::switching);
    m_walk.assign(steps.begin(), steps.end());
    continueWalk();
}

// Steps without a pause run at once, in one pass. A step with a pause ends the pass before its key
// or action is looked at, so the walks built here give a pause a step of its own.
void SamsungSmartController::continueWalk()
{
    while (!m_walk.empty()) {
        MenuStep step = std::move(m_walk.front());
        m_walk.pop_front();
        if (step.pause.count() > 0) {
            QPointer<SamsungSmartController> self(this);
            m_walkTimer = platform::Clock::shared().after(step.pause, [self] {
                if (self)
                    self->continueWalk();
            });
            return;
        }
        if (step.key)
            sendRemoteKey(*step.key);
        if (step.action)
            step.action();
    }
}

// The store's controllers are built with the default client factory and hold the display through a
// QPointer.
void installSamsungControllerFactory()
{
    DisplayStore::hooks().makeSamsungController = [](Display& display) -> std::shared_ptr<::SamsungSmartController> {
        return std::make_shared<SamsungSmartController>(&display);
    };
}

} // namespace smarttv

#include "moc_SamsungSmartController.cpp"
