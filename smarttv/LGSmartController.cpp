/*
 * Drives the pairing and remote control of an LG webOS set over a secure WebSocket. connect()
 * builds a wss URL from the stored dotted-quad address and asks the client factory for a client,
 * whose delegate callbacks then move the connection state through connecting, awaiting permission
 * or PIN, connected, denied, error or disconnected. Every callback first checks that its client is
 * the current one, so a replaced client's late reports change nothing. Volume and mute reports are
 * merged into one pending report and applied after a short frame, while input lists replace the
 * known sources only when they differ. Commands go out through send(), which does nothing without
 * a client.
 */
#include "smarttv/LGSmartController.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/DisplayTypes.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/SecretStore.h"
#include "smarttv/SmartControllerSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <set>
#include <utility>

namespace smarttv {

namespace {

using State = LGSmartControlConnectionState;
using Kind = LGSmartRequest::Kind;

void log(const QString& line)
{
    platform::printLine(QStringLiteral("[LGSmartController] ") + line);
}

// Upper case, letters and digits only: "HDMI_1", "HDMI1" and "HDMI 1" are one key.
QString normalizedInputKey(const QString& text)
{
    QString out;
    // Unicode letters and digits are kept as well as ASCII ones, so "Hdmi-1 " becomes "HDMI1".
    for (const QChar c : text.toUpper()) {
        if (c.isLetterOrNumber())
            out.append(c);
    }
    return out;
}

// Generic and LG-specific sources share one webOS id; for example, thunderbolt and lgThunderbolt1
// both give "USB_C_1". A value outside the listed cases gives an empty id, which selectInputSource
// ignores.
QString lgInputID(DisplayInputSource source)
{
    using S = DisplayInputSource;
    switch (source) {
    case S::displayPort1: case S::lgDisplayPort1: return QStringLiteral("DISPLAYPORT_1");
    case S::displayPort2: case S::lgDisplayPort2: return QStringLiteral("DISPLAYPORT_2");
    case S::lgDisplayPort3: return QStringLiteral("DISPLAYPORT_3");
    case S::lgDisplayPort4: return QStringLiteral("DISPLAYPORT_4");
    case S::hdmi1: case S::lgHDMI1: return QStringLiteral("HDMI_1");
    case S::hdmi2: case S::lgHDMI2: return QStringLiteral("HDMI_2");
    case S::hdmi3: case S::lgHDMI3: return QStringLiteral("HDMI_3");
    case S::hdmi4: case S::lgHDMI4: return QStringLiteral("HDMI_4");
    case S::thunderbolt: case S::lgThunderbolt1: return QStringLiteral("USB_C_1");
    case S::usbc: case S::lgThunderbolt2: return QStringLiteral("USB_C_2");
    case S::usbc2: case S::lgThunderbolt3: return QStringLiteral("USB_C_3");
    case S::lgThunderbolt4: return QStringLiteral("USB_C_4");
    }
    return {};
}

} // namespace

// An empty std::function counts as no factory, so makeDefaultLGClient is used in that case too.
LGSmartController::LGSmartController(Display* display, LGClientFactory clientFactory)
    : m_display(display), m_clientFactory(clientFactory ? std::move(clientFactory) : LGClientFactory(makeDefaultLGClient))
{
}

LGSmartController::~LGSmartController()
{
    // The report flush is cancelled first, so no queued closure runs flushReports on a controller
    // that is being torn down; the timers and the client are dropped after it.
    m_reportFlush.cancel();
    cancelPendingTasks();
    dropClient();
}

QString LGSmartController::clientKeyAccount(const QString& displayUUID)
{
    return lgClientKeyAccount(displayUUID);
}

void LGSmartController::setConnectionInfo(const QString& ipAddress, const QString& clientKey)
{
    m_ipAddress = ipAddress.trimmed();
    // The session's certificate is cleared, so pinnedCertificate() falls back to the one saved for
    // this address until a new pairing supplies one.
    m_certificate.clear();
    if (clientKey.isEmpty()) {
        m_clientKey.reset();
    } else if (!isAcceptableLGClientKey(clientKey)) {
        // Never offered to a set; it asks to pair again instead.
        log(QStringLiteral("The stored pairing key is not in the expected form; the set will ask to pair again."));
        m_clientKey.reset();
    } else {
        m_clientKey = clientKey;
    }
}

// Nothing is emitted when the state is unchanged. On a change, the display pointer is captured by
// value and checked again inside the closure handed to m_displayChange.
void LGSmartController::setConnectionState(State state)
{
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

void LGSmartController::cancelPendingTasks()
{
    m_connectionTimeoutWorkItem.cancel();
    // Each timer item is reset to an empty item after cancelling, so a later cancel acts on
    // nothing.
    m_connectionTimeoutWorkItem = {};
    m_registerFallbackWorkItem.cancel();
    m_registerFallbackWorkItem = {};
}

void LGSmartController::dropClient()
{
    retireClient(m_client);
}

QString LGSmartController::pinnedCertificate() const
{
    const QString ipAddress = m_ipAddress.value_or(QString());
    // Uses the session's certificate or, through the lookup, the fingerprint saved in this
    // display's preference record whose trimmed address equals the current one. The lookup gives
    // none when the display has no preference key, when the store cannot load, or when no record
    // matches.
    return pinnedSetCertificate(bool(m_clientKey), m_certificate, m_display, [&](const Display& display) -> std::optional<QString> {
        const auto uuid = display.preferenceKey();
        if (!uuid)
            return std::nullopt;
        const auto records = DisplayPreferencesStore::shared().loadPreferences();
        if (!records)
            return std::nullopt;
        for (const auto& record : *records) {
            if (record.cfuuid == *uuid && record.lgSmartConnectionInfo
                && record.lgSmartConnectionInfo->ipAddress.trimmed() == ipAddress)
                return record.lgSmartConnectionInfo->certificateSHA256;
        }
        return std::nullopt;
    });
}

void LGSmartController::connect()
{
    // Any live or pending connection is ended first through disconnect(), which also sets
    // needsSetup for a moment before the new state.
    if (m_connectionState == State::connected || m_connectionState == State::connecting
        || m_connectionState == State::awaitingPermission || m_connectionState == State::awaitingPIN)
        disconnect();
    // A client left over from an ended connection is closed too, so its late reports reach no one.
    cancelPendingTasks();
    dropClient();

    // An address that isDottedQuadIPv4 rejects ends in error with no client made and no timer
    // armed.
    if (!m_ipAddress || !isDottedQuadIPv4(*m_ipAddress)) {
        setConnectionState(State::error);
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(*m_ipAddress);
    url.setPort(port);

    // The state is set before the client is made, so the timeout armed next sees connecting.
    setConnectionState(State::connecting);
    m_hasSentRegisterRequest = false;
    m_pairingOpen = true;
    // The key offered now is remembered, so that isSavedPairing can tell whether the set granted
    // the same key back.
    m_offeredKey = offeredKey();
    scheduleConnectionTimeout();

    auto client = m_clientFactory(url, this, pinnedCertificate());
    // When the factory returns no client, the timeout just armed is cancelled again and the state
    // becomes error.
    if (!client) {
        cancelPendingTasks();
        setConnectionState(State::error);
        return;
    }
    m_client = client;
    m_client->setDelegate(this);
    m_client->connect();
}

void LGSmartController::disconnect()
{
    // Closing the pairing makes handlePairingPrompt, handlePINRequested and handleRegistered
    // ignore anything that arrives later.
    m_pairingOpen = false;
    cancelPendingTasks();
    dropClient();
    setConnectionState(State::needsSetup);
}

void LGSmartController::scheduleConnectionTimeout()
{
    m_connectionTimeoutWorkItem.cancel();
    QPointer<LGSmartController> self(this);
    // Fires only while the state is still connecting. The prompt and PIN handlers cancel it, so
    // waiting for a person on the set has no limit, and submitPIN arms it again.
    m_connectionTimeoutWorkItem = platform::Clock::shared().after(connectionTimeout, [self] {
        if (!self || self->m_connectionState != State::connecting)
            return;
        log(QStringLiteral("The set did not answer in time."));
        self->m_pairingOpen = false;
        self->dropClient();
        self->setConnectionState(State::error);
    });
}

std::optional<QString> LGSmartController::notReadyReason() const
{
    // The phrases complete a sentence about why the set is not ready. None is returned only for
    // connected, and the last return covers values outside the listed cases.
    switch (m_connectionState) {
    case State::connected: return std::nullopt;
    case State::needsSetup: return tr("it is not paired");
    case State::connecting: return tr("it is still connecting");
    case State::awaitingPermission: return tr("it waits for permission on the set");
    case State::awaitingPIN: return tr("it waits for the PIN shown on the set");
    case State::denied: return tr("the set refused the pairing");
    case State::error: return tr("it could not connect");
    case State::disconnected: return tr("it is off line");
    }
    return tr("it is off line");
}

void LGSmartController::submitPIN(const QString& pin)
{
    const QString trimmed = pin.trimmed();
    // An empty or whitespace-only PIN is ignored without changing the state.
    if (trimmed.isEmpty())
        return;
    // Going back to connecting with a fresh timeout means a set that never answers the PIN ends in
    // error after connectionTimeout.
    setConnectionState(State::connecting);
    scheduleConnectionTimeout();
    send(LGSmartRequest::setPin(trimmed));
}

void LGSmartController::send(const LGSmartRequest& request)
{
    // Each request gets a new id. The id returned by sendRequest is not used, and without a client
    // the request is dropped.
    if (m_client)
        m_client->sendRequest(request, newLGRequestId());
}

void LGSmartController::sendRegisterRequest(LGPairingType pairingType, const QString& clientKey)
{
    // Both the hello reply and the fallback timer call this; the first call wins and the rest
    // return here. connect() clears the flag for each new connection.
    if (m_hasSentRegisterRequest)
        return;
    m_hasSentRegisterRequest = true;
    m_registerFallbackWorkItem.cancel();
    m_registerFallbackWorkItem = {};
    // The flag stays set even without a client, so a later call does not send either.
    if (!m_client)
        return;
    m_client->sendText(makeLGRegisterMessage(newLGRequestId(), pairingType, clientKey,
                                             QCoreApplication::applicationVersion(), QStringLiteral("com.orvel.Lumivo")));
}

void LGSmartController::handleConnected(LGSmartControlClient* client)
{
    if (!isCurrent(client))
        return;
    // The hello goes out first. Register is sent when the set answers it, or after
    // registerFallbackDelay for a set that never replies to the hello.
    m_client->sendText(makeLGHelloMessage(newLGRequestId(), LGHelloFacts::current()));
    m_registerFallbackWorkItem.cancel();
    QPointer<LGSmartController> self(this);
    m_registerFallbackWorkItem = platform::Clock::shared().after(registerFallbackDelay, [self] {
        if (self)
            self->sendRegisterRequest(LGPairingType::prompt, self->offeredKey());
    });
}

void LGSmartController::handlePairingPrompt(LGSmartControlClient* client)
{
    // Only the current client's prompt, and only while the pairing is open, counts.
    if (!isCurrent(client) || !m_pairingOpen)
        return;
    m_connectionTimeoutWorkItem.cancel();
    setConnectionState(State::awaitingPermission);
}

void LGSmartController::handlePINRequested(LGSmartControlClient* client)
{
    if (!isCurrent(client) || !m_pairingOpen)
        return;
    // Waiting for the PIN has no time limit until submitPIN arms the timeout again.
    m_connectionTimeoutWorkItem.cancel();
    setConnectionState(State::awaitingPIN);
}

void LGSmartController::handleRegistered(LGSmartControlClient* client, const QString& clientKey)
{
    if (!isCurrent(client) || clientKey.isEmpty())
        return;
    // Only the answer to the pairing under way counts; a set that repeats it is not heard again.
    if (!m_pairingOpen
        || (m_connectionState != State::connecting && m_connectionState != State::awaitingPermission
            && m_connectionState != State::awaitingPIN))
        return;
    m_pairingOpen = false;
    // The fingerprint is read from the client that reported the registration.
    applyRegistration(clientKey, client->peerCertificateSHA256());
}

void LGSmartController::applyRegistration(const QString& clientKey, const QString& certificate)
{
    // Both timers stop here, including the register fallback, so nothing further is sent for this
    // pairing.
    cancelPendingTasks();
    if (isAcceptableLGClientKey(clientKey)) {
        m_clientKey = clientKey;
        m_certificate = certificate;
        // Written only when the key, the address or the pinned certificate changed.
        if (!isSavedPairing(clientKey, certificate))
            saveConnectionInfo(clientKey, certificate);
    } else {
        // The connection still counts as connected below; only the key is not kept.
        log(QStringLiteral("The set granted a pairing key that is not in the expected form; it was not kept."));
    }
    setConnectionState(State::connected);
    // The volume is asked for at once and the input list is requested, so the view fills in right
    // after pairing.
    requestVolumeStatus(platform::Duration(0));
    send(LGSmartRequest::simple(Kind::getExternalInputList));
}

bool LGSmartController::isSavedPairing(const QString& clientKey, const QString& certificate) const
{
    // The key offered came from the saved pairing: nothing to write when the set granted it again.
    if (!m_display || !m_ipAddress || m_offeredKey != clientKey)
        return false;
    const auto record = storedPreference(*m_display);
    if (!record || !record->lgSmartConnectionInfo)
        return false;
    const auto& info = *record->lgSmartConnectionInfo;
    // The saved record holds an empty key field because the key itself lives in the secret store.
    // A missing saved certificate compares as an empty one.
    return info.clientKey.isEmpty() && info.ipAddress == *m_ipAddress && info.certificateSHA256.value_or(QString()) == certificate;
}

void LGSmartController::saveConnectionInfo(const QString& clientKey, const QString& certificate)
{
    // Without an address, a display or a preference record, nothing is saved and m_pairingSaves is
    // not counted.
    if (!m_ipAddress || !m_display)
        return;
    auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record)
        return;
    // The key goes to the secret store; the record keeps the field, empty.
    ++m_pairingSaves;
    // The secret is stored asynchronously; the record below is written whatever the outcome, and a
    // failure is only logged.
    platform::SecretStore::shared().storeAsync(clientKeyAccount(record->cfuuid), clientKey, this, [](bool stored) {
        if (!stored)
            log(QStringLiteral("Could not keep the pairing key; the set will ask again next time."));
    });
    LGSmartConnectionInfo info;
    info.ipAddress = *m_ipAddress;
    // An empty fingerprint leaves certificateSHA256 unset rather than saving an empty one.
    if (!certificate.isEmpty())
        info.certificateSHA256 = certificate;
    record->lgSmartConnectionInfo = info;
    DisplayPreferencesStore::shared().save(*record);
}

void LGSmartController::handleJSONResponse(LGSmartControlClient* client, const QString& text)
{
    if (!isCurrent(client))
        return;
    const auto object = parseLGMessage(text);
    if (!object)
        return;
    // The order matters: a rejection is checked first, then a hello reply, which triggers
    // register; any other message with a raw payload joins the pending report.
    if (isRejectedErrorResponse(*object)) {
        markDenied();
        return;
    }
    if (isHelloReply(*object)) {
        sendRegisterRequest(LGPairingType::prompt, offeredKey());
        return;
    }
    if (const auto raw = readLGRawPayload(*object))
        queueReport(*raw);
}

void LGSmartController::handleResponse(LGSmartControlClient* client, const LGResult& result)
{
    if (!isCurrent(client))
        return;
    // A successful reply with a payload feeds both the report queue and the input list; a reply
    // without a payload changes nothing.
    if (!result.error) {
        if (result.reply && result.reply->payload) {
            queueReport(stateOf(*result.reply));
            applyInputs(*result.reply->payload);
        }
        return;
    }
    const LGError& error = *result.error;
    // The description is redacted before logging because it may carry the client key.
    log(platform::consoleLine(u"WebOS response error: %1", redactLGClientKey(error.description)));
    if (isPairingRejection(error.domain) || isPairingRejection(error.description)) {
        markDenied();
        return;
    }
    // Errors before register was sent do not fail the connection.
    if (!m_hasSentRegisterRequest)
        return;
    // Errors whose domain carries either text are ignored and never fail the connection.
    if (error.domain.contains(QLatin1String("Unknown response type")) || error.domain.contains(QLatin1String("Unkown response type")))
        return;
    failPendingConnection();
}

void LGSmartController::markDenied()
{
    m_pairingOpen = false;
    cancelPendingTasks();
    // The state becomes denied before the client is dropped; handleDisconnected never overwrites
    // denied.
    setConnectionState(State::denied);
    dropClient();
}

void LGSmartController::failPendingConnection()
{
    // Only a connection that is still pairing fails; a connected one keeps its state and its
    // client.
    if (m_connectionState != State::connecting && m_connectionState != State::awaitingPermission
        && m_connectionState != State::awaitingPIN)
        return;
    m_pairingOpen = false;
    m_connectionTimeoutWorkItem.cancel();
    setConnectionState(State::error);
}

void LGSmartController::handleNetworkError(LGSmartControlClient* client, const std::optional<QString>& error)
{
    // Reports from another client, or without an error text, are ignored.
    if (!isCurrent(client) || !error)
        return;
    m_connectionTimeoutWorkItem.cancel();
    // A certificate mismatch ends the connection in error whatever the current state.
    if (client->certificateRejected()) {
        // Not the set that was paired, or it was reset: pairing again is the way on.
        log(QStringLiteral("The set's certificate differs from the one seen at pairing; pair it again."));
        cancelPendingTasks();
        dropClient();
        setConnectionState(State::error);
        return;
    }
    // Other errors matter only while connecting; a later one leaves the state for
    // handleDisconnected to change.
    if (m_connectionState == State::connecting) {
        log(platform::consoleLine(u"Could not connect: %1", *error));
        cancelPendingTasks();
        dropClient();
        setConnectionState(State::error);
    }
}

void LGSmartController::handleDisconnected(LGSmartControlClient* client)
{
    if (!isCurrent(client))
        return;
    if (m_connectionState != State::denied)
        setConnectionState(State::disconnected);
}

// Commands.

void LGSmartController::sendKey(LGRemoteKey key)
{
    using K = LGRemoteKey;
    // Keys that map to a pointer button go over the client's button channel rather than as
    // requests.
    if (const auto button = lgPointerButtonForKey(key)) {
        if (m_client)
            m_client->sendButton(*button);
        return;
    }
    switch (key) {
    case K::volumeUp:
        send(LGSmartRequest::simple(Kind::volumeUp));
        // The volume is read again after volumeRereadDelay, so the shown level follows the set
        // after a step.
        requestVolumeStatus(volumeRereadDelay);
        break;
    case K::volumeDown:
        send(LGSmartRequest::simple(Kind::volumeDown));
        requestVolumeStatus(volumeRereadDelay);
        break;
    // Mute toggles from the locally known state and sends the new value.
    case K::mute: setMute(!m_isMuted); break;
    case K::power: send(LGSmartRequest::simple(Kind::turnOff)); break;
    case K::channelUp: send(LGSmartRequest::simple(Kind::channelUp)); break;
    case K::channelDown: send(LGSmartRequest::simple(Kind::channelDown)); break;
    case K::refreshSources: send(LGSmartRequest::simple(Kind::getExternalInputList)); break;
    // Keys not listed here do nothing.
    default: break;
    }
}

void LGSmartController::setVolume(int volume)
{
    // m_supportsDirectVolume is compared with false, so sending is skipped only once the set has
    // said it lacks direct volume; an unknown value still sends.
    if (m_supportsDirectVolume == false)
        return;
    // Out-of-range values are clamped, so 150 sends 100 and -5 sends 0. The unmute check below
    // uses the unclamped value, so 150 also unmutes.
    send(LGSmartRequest::setVolume(std::clamp(volume, 0, 100)));
    if (volume >= 1 && m_isMuted)
        setMute(false);
}

void LGSmartController::setMutedState(bool muted)
{
    // Changes only the local state and emits; no request is sent. Reports from the set use this
    // directly.
    if (m_isMuted == muted)
        return;
    m_isMuted = muted;
    Q_EMIT isMutedChanged();
}

void LGSmartController::setMute(bool mute)
{
    // The local state is set before the request, so the view updates without waiting for the set.
    setMutedState(mute);
    send(LGSmartRequest::setMute(mute));
}

void LGSmartController::requestVolumeStatus(platform::Duration delay)
{
    // A zero or negative delay sends at once. A delayed read is not stored, so it cannot be
    // cancelled, but it sends only while the controller and a client both exist.
    if (delay.count() <= 0) {
        send(LGSmartRequest::getVolume());
        return;
    }
    QPointer<LGSmartController> self(this);
    platform::Clock::shared().after(delay, [self] {
        if (self && self->m_client)
            self->send(LGSmartRequest::getVolume());
    });
}

bool LGSmartController::switchInputSource(int inputValue)
{
    const auto source = DisplayInputSources::fromRawValue(inputValue);
    // False is returned only for a raw value that names no known source; every other path returns
    // true.
    if (!source)
        return false;
    const QString inputID = lgInputID(*source);
    QString title = DisplayInputSources::title(*source);
    // The title is stripped of this prefix so LG-specific titles compare like generic ones.
    title.remove(QStringLiteral("LG Monitor Specific: "));
    QString withoutUnderscores = inputID;
    withoutUnderscores.remove(QLatin1Char('_'));
    // For hdmi2 the id "HDMI_2" and its form "HDMI2" both normalize to "HDMI2", so a set input
    // with id "HDMI_2" or label "HDMI 2" matches.
    const std::set<QString> candidates{normalizedInputKey(inputID), normalizedInputKey(withoutUnderscores),
                                       normalizedInputKey(title)};
    // Ids first: a renamed input whose label reads like another input's id must not win over that input.
    for (const auto& input : m_inputSources) {
        if (candidates.count(normalizedInputKey(input.id))) {
            selectInputSource(input.id);
            return true;
        }
    }
    for (const auto& input : m_inputSources) {
        if (candidates.count(normalizedInputKey(input.label))) {
            selectInputSource(input.id);
            return true;
        }
    }
    // When no known input matches, the mapped id is sent anyway.
    selectInputSource(inputID);
    return true;
}

void LGSmartController::selectInputSource(const QString& inputId)
{
    if (inputId.isEmpty())
        return;
    // The selection and its signal change only on a new id, but the switch request is sent every
    // time.
    if (m_selectedInputSourceId != inputId) {
        m_selectedInputSourceId = inputId;
        Q_EMIT selectedInputSourceIdChanged();
    }
    send(LGSmartRequest::switchInput(inputId));
}

// Reports of the set.

LGSmartRawPayload LGSmartController::stateOf(const LGReply& reply)
{
    LGSmartRawPayload state;
    if (!reply.payload)
        return state;
    const QJsonObject& payload = *reply.payload;
    // The nested volumeStatus object wins when present; the top-level fields are read only when it
    // lacks a value. For example, {"volumeStatus":{"volume":12},"muteStatus":true} gives volume 12
    // and muted true.
    const QJsonObject status = payload.value(QStringLiteral("volumeStatus")).toObject();
    const bool hasStatus = payload.value(QStringLiteral("volumeStatus")).isObject();

    state.volume = hasStatus ? lgInteger(status.value(QStringLiteral("volume"))) : std::nullopt;
    if (!state.volume)
        state.volume = lgInteger(payload.value(QStringLiteral("volume")));
    state.muted = hasStatus ? lgBool(status.value(QStringLiteral("muteStatus"))) : std::nullopt;
    if (!state.muted)
        state.muted = lgBool(payload.value(QStringLiteral("muteStatus")));
    // Only volume and muted are filled here; the other fields stay empty, so queueReport leaves
    // them untouched.
    return state;
}

void LGSmartController::applyResponse(const LGReply& reply)
{
    if (!reply.payload)
        return;
    // Applied at once rather than through the report queue.
    applyRawPayload(stateOf(reply));
    applyInputs(*reply.payload);
}

void LGSmartController::applyInputs(const QJsonObject& payload)
{
    // A payload without a devices array leaves the known sources as they are.
    if (!payload.value(QStringLiteral("devices")).isArray())
        return;
    std::vector<LGSmartInputSource> sources;
    for (const QJsonValue& value : payload.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = value.toObject();
        // The id comes from "id" or else "appId"; devices with neither, or with an empty one, are
        // skipped.
        std::optional<QString> id = lgString(device.value(QStringLiteral("id")));
        if (!id)
            id = lgString(device.value(QStringLiteral("appId")));
        if (!id || id->isEmpty())
            continue;
        LGSmartInputSource source;
        source.id = *id;
        // Shown in menus and actions: cleaned as discovered names are.
        source.label = cleanedSetText(lgString(device.value(QStringLiteral("label"))).value_or(*id), maxSetNameLength);
        if (source.label.isEmpty())
            source.label = cleanedSetText(*id, maxSetNameLength);
        // Connected comes from "connected", then "hdmiPlugIn", then false.
        source.connected = lgBool(device.value(QStringLiteral("connected")))
                               .value_or(lgBool(device.value(QStringLiteral("hdmiPlugIn"))).value_or(false));
        // A port outside 0 to 65535 is left unset.
        if (const auto port = lgInteger(device.value(QStringLiteral("port"))); port && *port >= 0 && *port <= 65535)
            source.port = int(*port);
        sources.push_back(source);
    }
    // Sources are replaced and the signal emitted only when the new list differs, so a repeated
    // list emits nothing.
    if (sources != m_inputSources) {
        m_inputSources = std::move(sources);
        Q_EMIT inputSourcesChanged();
    }
}

void LGSmartController::queueReport(const LGSmartRawPayload& report)
{
    // Later reports override earlier ones field by field; what the set said last is what counts.
    auto merge = [](auto& into, const auto& from) {
        if (from)
            into = from;
    };
    merge(m_pendingReport.supportsDirectVolume, report.supportsDirectVolume);
    merge(m_pendingReport.volumeMax, report.volumeMax);
    merge(m_pendingReport.muted, report.muted);
    merge(m_pendingReport.volume, report.volume);
    // A report with no field set does not arm a flush unless earlier fields are still pending.
    if (!m_pendingReport.supportsDirectVolume && !m_pendingReport.volumeMax && !m_pendingReport.muted
        && !m_pendingReport.volume)
        return;
    // One flush per reportFrame: reports arriving before it fires only merge. For example, {volume
    // 10} then {muted true, volume 12} flush as volume 12 and muted true.
    if (m_reportFlushPending)
        return;
    m_reportFlushPending = true;
    QPointer<LGSmartController> self(this);
    m_reportFlush = platform::Clock::shared().after(reportFrame, [self] {
        if (self)
            self->flushReports();
    });
}

void LGSmartController::flushReports()
{
    // The flag and the pending report are cleared before applying, so a report that arrives while
    // applying arms a new flush.
    m_reportFlushPending = false;
    const LGSmartRawPayload report = std::exchange(m_pendingReport, LGSmartRawPayload());
    ++m_handledReports;
    applyRawPayload(report);
}

void LGSmartController::applyRawPayload(const LGSmartRawPayload& payload)
{
    // Only a reported value that differs from the known one emits, and the display is told it will
    // change, since volume controls may depend on it.
    if (payload.supportsDirectVolume && payload.supportsDirectVolume != m_supportsDirectVolume) {
        m_supportsDirectVolume = payload.supportsDirectVolume;
        Q_EMIT supportsDirectVolumeChanged();
        if (m_display)
            Q_EMIT m_display->willChange();
    }
    // A maximum below 1 is ignored, and a larger one is capped at the int range.
    if (payload.volumeMax && *payload.volumeMax >= 1 && *payload.volumeMax != m_volumeMax) {
        m_volumeMax = int(std::min<qint64>(*payload.volumeMax, std::numeric_limits<int>::max()));
        Q_EMIT volumeMaxChanged();
    }
    if (payload.muted)
        setMutedState(*payload.muted);
    if (payload.volume)
        applyRemoteVolume(*payload.volume);
}

void LGSmartController::applyRemoteVolume(qint64 volume)
{
    if (!m_display)
        return;
    // The reported volume is clamped to 0..100, so 250 becomes 100; an unchanged value makes no
    // call to the display.
    const int value = int(std::clamp<qint64>(volume, 0, 100));
    if (value == m_display->volume())
        return;
    // The flag is true only while the display's setVolume runs, marking that call as coming from
    // the set.
    m_isApplyingRemoteVolumeUpdate = true;
    m_display->setVolume(value);
    m_isApplyingRemoteVolumeUpdate = false;
}

void installLGControllerFactory()
{
    // DisplayStore makes one controller per display through this hook, each with the default
    // client factory.
    DisplayStore::hooks().makeLGController = [](Display& display) -> std::shared_ptr<::LGSmartController> {
        return std::make_shared<LGSmartController>(&display);
    };
}

} // namespace smarttv

#include "moc_LGSmartController.cpp"
