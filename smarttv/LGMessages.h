#pragma once

#include "core/SmartTVControllers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What goes over the wire to an LG webOS set and how its messages are read. Every message is built
// with the JSON serialiser, never by pasting text together.
namespace smarttv {

// One request the LG client sends under an id.
struct LGSmartRequest {
    enum class Kind {
        setPin, getVolume, setVolume, setMute, switchInput, volumeUp, volumeDown, turnOff,
        channelUp, channelDown, getExternalInputList, getPointerInputSocket
    };
    Kind kind;
    QString text;   // setPin: the PIN; switchInput: the input id
    int number = 0; // setVolume
    bool flag = false; // setMute

    static LGSmartRequest setPin(const QString& pin) { return {Kind::setPin, pin, 0, false}; }
    static LGSmartRequest getVolume() { return {Kind::getVolume, QString(), 0, false}; }
    static LGSmartRequest setVolume(int volume) { return {Kind::setVolume, QString(), volume, false}; }
    static LGSmartRequest setMute(bool mute) { return {Kind::setMute, QString(), 0, mute}; }
    static LGSmartRequest switchInput(const QString& inputId) { return {Kind::switchInput, inputId, 0, false}; }
    static LGSmartRequest simple(Kind kind) { return {kind, QString(), 0, false}; }
};

// The message type and URI of a request.
QString lgRequestType(LGSmartRequest::Kind kind);
QString lgRequestURI(LGSmartRequest::Kind kind);
// The request as one compact JSON text with type, id, uri and (when it has members) payload.
QString encodeLGRequest(const LGSmartRequest& request, const QString& id);

// Buttons of the pointer socket.
enum class LGPointerButton { UP, DOWN, LEFT, RIGHT, ENTER, BACK, MENU, HOME, INFO, PLAY, PAUSE, STOP, REWIND, FASTFORWARD };
QString lgPointerButtonName(LGPointerButton button);
// The bytes of one button press on the pointer socket.
QByteArray lgPointerButtonMessage(LGPointerButton button);

// A remote key's text (its case name) and the key for a text; none for any other text.
QString lgRemoteKeyName(LGRemoteKey key);
std::optional<LGRemoteKey> lgRemoteKeyFromName(const QString& name);
const std::vector<LGRemoteKey>& allLGRemoteKeys();
// The pointer button a navigation or media key is sent as; none for keys sent as requests.
std::optional<LGPointerButton> lgPointerButtonForKey(LGRemoteKey key);

// A message from the set, decoded: the members the controllers read.
struct LGReply {
    std::optional<QString> type;
    std::optional<QString> id;
    std::optional<QString> error;
    std::optional<QJsonObject> payload;
};

// A failed reading or an error reply. `domain` is what the controller classifies.
struct LGError {
    QString domain;
    QString description;
};

// What reading one message gave: a reply of a known type, or an error.
struct LGResult {
    std::optional<LGReply> reply;
    std::optional<LGError> error;
};

// The one reading of a set's JSON: a message parsed once, and its members read by these rules.
// None when the text is not a JSON object.
std::optional<QJsonObject> parseLGMessage(const QString& text);
// A JSON number that is a whole number within 64 bits (checked as a double before any conversion).
std::optional<qint64> lgInteger(const QJsonValue& v);
// As lgInteger, or a text that is a decimal integer within 64 bits.
std::optional<qint64> lgLenientInteger(const QJsonValue& v);
std::optional<bool> lgBool(const QJsonValue& v);
// A JSON boolean as it is; a text "true", "1" or "yes" (any case) as true and any other text as false.
std::optional<bool> lgLenientBool(const QJsonValue& v);
std::optional<QString> lgString(const QJsonValue& v);

inline const QString lgUnknownResponseType = QStringLiteral("Unknown response type");
// The message of a set as the client reports it: an error for undecodable text, an unknown type,
// or an error reply; the decoded reply otherwise.
LGResult decodeLGMessage(const QString& text);
// The same for a message already parsed (nullptr: it was not a JSON object).
LGResult decodeLGMessage(const QJsonObject* object);

// A text that tells of a refused pairing: it holds "403" and "rejected" in any letter case.
bool isPairingRejection(const std::optional<QString>& text);
// A raw message that is an error reply whose error text is a refused pairing.
bool isRejectedErrorResponse(const QString& raw);
bool isRejectedErrorResponse(const QJsonObject& object);
// A raw message that is the set's reply to the hello.
bool isHelloReply(const QString& raw);
bool isHelloReply(const QJsonObject& object);

// A lenient reading of any message's payload: each field from the first member name that yields a value.
struct LGSmartRawPayload {
    std::optional<bool> supportsDirectVolume;
    std::optional<qint64> volumeMax;
    std::optional<bool> muted;
    std::optional<qint64> volume;
};
// None when the text is not a JSON object or has no payload object.
std::optional<LGSmartRawPayload> readLGRawPayload(const QString& raw);
std::optional<LGSmartRawPayload> readLGRawPayload(const QJsonObject& object);

// The facts the hello message carries about this machine.
struct LGHelloFacts {
    QString sdkVersion;
    QString deviceModel;
    QString osVersion;
    QString resolution;
    QString appId;
    QString appRegion;
    // This machine's facts, with the fallbacks for those it cannot tell.
    static LGHelloFacts current();
};
QString makeLGHelloMessage(const QString& id, const LGHelloFacts& facts);

enum class LGPairingType { prompt, pin };
const QStringList& lgPermissions();
// The application's own register message; carries `client-key` only for a non-empty key.
QString makeLGRegisterMessage(const QString& id, LGPairingType pairingType, const QString& clientKey,
                              const QString& appVersion, const QString& appId);

// A client key we take from a set or from storage: 1 to 128 ASCII letters, digits, "-" and "_".
// Anything else could smuggle characters into the messages it goes into, or be no key at all.
bool isAcceptableLGClientKey(const QString& key);

// The text with the value of every "client-key" member replaced, for logging.
QString redactLGClientKey(const QString& text);

// A fresh request id: a random UUID in lower case with hyphens.
QString newLGRequestId();

} // namespace smarttv
