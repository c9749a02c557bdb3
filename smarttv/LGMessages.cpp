/*
 * Builds the JSON texts sent to a TV set and reads the ones it sends back. Outgoing requests, the
 * hello and the register message are assembled as QJsonObjects and serialised through compact.
 * Incoming text is parsed once by parseLGMessage, then typed readers pull out members: strict ones
 * that want the exact JSON type, and lenient ones that also take strings. decodeLGMessage sorts a
 * message into a reply or an error by its type, and readLGRawPayload takes each volume field from
 * the first of several alternative member names. Remote keys map by enum order to name tables and
 * to pointer-socket buttons, whose presses go out as short line-based text rather than JSON.
 */
#include "smarttv/LGMessages.h"

#include "platform/Screens.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace smarttv {

namespace {

using Kind = LGSmartRequest::Kind;

// Produces one line of JSON with no whitespace, turned from Qt's UTF-8 output back into a QString.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Tries the names in order and returns the first reader result that has a value. A missing member
// reaches the reader as an undefined QJsonValue, which every reader in this file turns into none.
// Example: with the payload {"maxVolume":"80"} and the names volumeMax then maxVolume, the first
// name yields none and the second yields 80.
template <typename T, typename F>
std::optional<T> firstOf(const QJsonObject& payload, std::initializer_list<const char*> names, F read)
{
    for (const char* name : names) {
        if (auto value = read(payload.value(QLatin1String(name))))
            return value;
    }
    return std::nullopt;
}

} // namespace

// A parse error gives none, and so does valid JSON whose top level is an array or a scalar, so
// "[1]" is refused just like broken text.
std::optional<QJsonObject> parseLGMessage(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// When the value's variant already holds an integer type, it is taken as it is. Otherwise the
// double must be finite, whole and within [-2^63, 2^63). Examples: 3.0 gives 3, 2.5 gives none,
// and 1e19 gives none because it is at or above 2^63.
std::optional<qint64> lgInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    // Whole numbers written as decimals still count; the range is checked before any conversion.
    const double d = v.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The top bound is exclusive because 2^63 is one past the largest qint64, while -2^63 is
    // itself a valid qint64 and passes.
    if (!std::isfinite(d) || d < -limit || d >= limit || std::trunc(d) != d)
        return std::nullopt;
    return qint64(d);
}

// Numbers go through lgInteger. A string must be an optional sign followed only by digits, so "
// 5", "5.0" and "0x5" are refused. toLongLong then refuses digit strings that do not fit in 64
// bits. Any other JSON type gives none.
std::optional<qint64> lgLenientInteger(const QJsonValue& v)
{
    if (v.isDouble())
        return lgInteger(v);
    if (v.isString()) {
        // anchoredPattern makes the expression match the whole text, not just a part of it.
        static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
        const QString t = v.toString();
        if (!decimal.match(t).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<bool> lgBool(const QJsonValue& v)
{
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

// Unlike lgBool, every string yields a value, so inside firstOf a string member under an earlier
// name ends the search even when it reads as false. For example, "support_volume":"no" gives false
// and the later names are never looked at.
std::optional<bool> lgLenientBool(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isString()) {
        const QString t = v.toString().toLower();
        return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
    }
    return std::nullopt;
}

std::optional<QString> lgString(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// getVolume is the only kind sent with type subscribe; every other kind goes out as a plain
// request.
QString lgRequestType(Kind kind)
{
    return kind == Kind::getVolume ? QStringLiteral("subscribe") : QStringLiteral("request");
}

// Each kind has its own ssap path. The empty return after the switch is reached only for a value
// outside the enum.
QString lgRequestURI(Kind kind)
{
    switch (kind) {
    case Kind::setPin: return QStringLiteral("ssap://pairing/setPin");
    case Kind::getVolume: return QStringLiteral("ssap://audio/getVolume");
    case Kind::setVolume: return QStringLiteral("ssap://audio/setVolume");
    case Kind::setMute: return QStringLiteral("ssap://audio/setMute");
    case Kind::switchInput: return QStringLiteral("ssap://tv/switchInput");
    case Kind::volumeUp: return QStringLiteral("ssap://audio/volumeUp");
    case Kind::volumeDown: return QStringLiteral("ssap://audio/volumeDown");
    case Kind::turnOff: return QStringLiteral("ssap://system/turnOff");
    case Kind::channelUp: return QStringLiteral("ssap://tv/channelUp");
    case Kind::channelDown: return QStringLiteral("ssap://tv/channelDown");
    case Kind::getExternalInputList: return QStringLiteral("ssap://tv/getExternalInputList");
    case Kind::getPointerInputSocket: return QStringLiteral("ssap://com.webos.service.networkinput/getPointerInputSocket");
    }
    return {};
}

QString encodeLGRequest(const LGSmartRequest& request, const QString& id)
{
    QJsonObject o{{QStringLiteral("type"), lgRequestType(request.kind)},
                  {QStringLiteral("id"), id},
                  {QStringLiteral("uri"), lgRequestURI(request.kind)}};
    QJsonObject payload;
    switch (request.kind) {
    case Kind::setPin: payload.insert(QStringLiteral("pin"), request.text); break;
    case Kind::setVolume: payload.insert(QStringLiteral("volume"), request.number); break;
    case Kind::setMute: payload.insert(QStringLiteral("mute"), request.flag); break;
    case Kind::switchInput: payload.insert(QStringLiteral("inputId"), request.text); break;
    default: break;
    }
    if (!payload.isEmpty())
        o.insert(QStringLiteral("payload"), payload);
    return compact(o);
}

QString lgPointerButtonName(LGPointerButton button)
{
    // The table follows LGPointerButton's declaration order, so the enum's underlying value
    // indexes it directly. A new button needs its name added at the same position.
    static const char* names[] = {"UP", "DOWN", "LEFT", "RIGHT", "ENTER", "BACK", "MENU",
                                  "HOME", "INFO", "PLAY", "PAUSE", "STOP", "REWIND", "FASTFORWARD"};
    return QString::fromLatin1(names[int(button)]);
}

QByteArray lgPointerButtonMessage(LGPointerButton button)
{
    // Pointer-socket commands are plain text lines: a type line, a name line, and an empty line
    // that ends the message. For example, ENTER becomes "type:button\nname:ENTER\n\n".
    return "type:button\nname:" + lgPointerButtonName(button).toLatin1() + "\n\n";
}

const std::vector<LGRemoteKey>& allLGRemoteKeys()
{
    using K = LGRemoteKey;
    // Lists the keys in the same order as the names table in lgRemoteKeyName. lgRemoteKeyFromName
    // walks this list to turn a name back into a key.
    static const std::vector<LGRemoteKey> keys{K::volumeUp, K::volumeDown, K::mute, K::power, K::up, K::down, K::left,
                                               K::right, K::enter, K::back, K::menu, K::home, K::info, K::channelUp,
                                               K::channelDown, K::play, K::pause, K::stop, K::rewind, K::fastForward,
                                               K::refreshSources};
    return keys;
}

QString lgRemoteKeyName(LGRemoteKey key)
{
    // Indexed by the enum's underlying value, so this table has to keep the enum's declaration
    // order.
    static const char* names[] = {"volumeUp", "volumeDown", "mute", "power", "up", "down", "left",
                                  "right", "enter", "back", "menu", "home", "info", "channelUp",
                                  "channelDown", "play", "pause", "stop", "rewind", "fastForward", "refreshSources"};
    return QString::fromLatin1(names[int(key)]);
}

// A linear search over the 21 keys that compares names exactly, so letter case matters: "VolumeUp"
// gives none.
std::optional<LGRemoteKey> lgRemoteKeyFromName(const QString& name)
{
    for (const LGRemoteKey key : allLGRemoteKeys()) {
        if (lgRemoteKeyName(key) == name)
            return key;
    }
    return std::nullopt;
}

std::optional<LGPointerButton> lgPointerButtonForKey(LGRemoteKey key)
{
    using K = LGRemoteKey;
    using B = LGPointerButton;
    // Volume, mute, power, channel and refreshSources keys fall to the default case and give none.
    switch (key) {
    case K::up: return B::UP;
    case K::down: return B::DOWN;
    case K::left: return B::LEFT;
    case K::right: return B::RIGHT;
    case K::enter: return B::ENTER;
    case K::back: return B::BACK;
    case K::menu: return B::MENU;
    case K::home: return B::HOME;
    case K::info: return B::INFO;
    case K::play: return B::PLAY;
    case K::pause: return B::PAUSE;
    case K::stop: return B::STOP;
    case K::rewind: return B::REWIND;
    case K::fastForward: return B::FASTFORWARD;
    default: return std::nullopt;
    }
}

// Parses, then hands over to the pointer overload. It passes nullptr when the text was not a JSON
// object, so both overloads report that case the same way.
LGResult decodeLGMessage(const QString& text)
{
    const auto object = parseLGMessage(text);
    return decodeLGMessage(object ? &*object : nullptr);
}

// The members are read with the strict lgString, so a type, id or error that is not a string
// counts as absent. A missing or unlisted type gives an error whose domain is
// lgUnknownResponseType, a colon, and the type (empty when there is none). Type "error" gives the
// set's own error text, or a generic one, as both domain and description. Example:
// {"type":"hello"} comes out as an unknown-type error here; isHelloReply recognises it separately.
LGResult decodeLGMessage(const QJsonObject* object)
{
    if (!object)
        return {std::nullopt, LGError{lgUnknownResponseType, QStringLiteral("The message is not a JSON object.")}};
    LGReply reply;
    reply.type = lgString(object->value(QStringLiteral("type")));
    reply.id = lgString(object->value(QStringLiteral("id")));
    reply.error = lgString(object->value(QStringLiteral("error")));
    if (object->value(QStringLiteral("payload")).isObject())
        reply.payload = object->value(QStringLiteral("payload")).toObject();
    static const QStringList known{QStringLiteral("response"), QStringLiteral("registered"), QStringLiteral("error"),
                                   QStringLiteral("unknown")};
    if (!reply.type || !known.contains(*reply.type)) {
        return {std::nullopt, LGError{lgUnknownResponseType + QStringLiteral(": ") + reply.type.value_or(QString()),
                                      QStringLiteral("The set sent a message of an unknown type.")}};
    }
    if (*reply.type == QLatin1String("error")) {
        const QString what = reply.error.value_or(QStringLiteral("The set reported an error."));
        return {std::nullopt, LGError{what, what}};
    }
    return {reply, std::nullopt};
}

// The test looks for substrings in the lowercased text. "Error 403: REJECTED" matches, but "403
// forbidden" does not.
bool isPairingRejection(const std::optional<QString>& text)
{
    if (!text)
        return false;
    const QString lower = text->toLower();
    return lower.contains(QLatin1String("403")) && lower.contains(QLatin1String("rejected"));
}

bool isRejectedErrorResponse(const QJsonObject& object)
{
    // Both conditions must hold: the type is "error" and the error member reads as a pairing
    // rejection. A matching error string under any other type is ignored.
    if (lgString(object.value(QStringLiteral("type"))) != QStringLiteral("error"))
        return false;
    return isPairingRejection(lgString(object.value(QStringLiteral("error"))));
}

bool isRejectedErrorResponse(const QString& raw)
{
    // Text that does not parse as a JSON object gives false.
    const auto object = parseLGMessage(raw);
    return object && isRejectedErrorResponse(*object);
}

bool isHelloReply(const QJsonObject& object)
{
    return lgString(object.value(QStringLiteral("type"))) == QStringLiteral("hello");
}

bool isHelloReply(const QString& raw)
{
    const auto object = parseLGMessage(raw);
    return object && isHelloReply(*object);
}

// Each field is read on its own, so a payload holding only "volume" fills that field and leaves
// the rest as none. The order of the names sets precedence: when both "supportvolume" and
// "supportVolume" are present, the first one wins.
std::optional<LGSmartRawPayload> readLGRawPayload(const QJsonObject& object)
{
    if (!object.value(QStringLiteral("payload")).isObject())
        return std::nullopt;
    const QJsonObject p = object.value(QStringLiteral("payload")).toObject();
    LGSmartRawPayload r;
    r.supportsDirectVolume = firstOf<bool>(
        p, {"supportvolume", "supportVolume", "support_volume", "volumeSyncable", "adjustVolume"}, lgLenientBool);
    r.volumeMax = firstOf<qint64>(p, {"volumeMax", "maxVolume"}, lgLenientInteger);
    r.muted = firstOf<bool>(p, {"muted", "muteStatus"}, lgLenientBool);
    r.volume = firstOf<qint64>(p, {"volume"}, lgLenientInteger);
    return r;
}

std::optional<LGSmartRawPayload> readLGRawPayload(const QString& raw)
{
    const auto object = parseLGMessage(raw);
    if (!object)
        return std::nullopt;
    return readLGRawPayload(*object);
}

LGHelloFacts LGHelloFacts::current()
{
    // The version falls back to a fixed name when the application has none set. The resolution is
    // the first listed screen's frame width by height, or 0x0 when there is no screen.
    LGHelloFacts f;
    f.sdkVersion = QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("Lumivo")
                                                                    : QCoreApplication::applicationVersion();
    // Whatever answers on the set's address reads these: nothing that names this machine or its exact system.
    f.deviceModel = QStringLiteral("Mac");
    f.osVersion = QStringLiteral("macOS");
    const auto screens = platform::screens::screens();
    f.resolution = screens.empty() ? QStringLiteral("0x0")
                                   : QStringLiteral("%1x%2").arg(screens.front().frame.width()).arg(screens.front().frame.height());
    f.appId = QStringLiteral("com.orvel.Lumivo");
    // QLocale() is the default locale. Its territory becomes a two-letter code, and the region is
    // left empty when the locale names no territory.
    const QLocale::Territory territory = QLocale().territory();
    f.appRegion = territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
    return f;
}

QString makeLGHelloMessage(const QString& id, const LGHelloFacts& facts)
{
    // The app name is fixed here and not taken from the facts; every other payload member copies
    // one field of the facts.
    const QJsonObject payload{{QStringLiteral("sdkVersion"), facts.sdkVersion},
                              {QStringLiteral("deviceModel"), facts.deviceModel},
                              {QStringLiteral("OSVersion"), facts.osVersion},
                              {QStringLiteral("resolution"), facts.resolution},
                              {QStringLiteral("appId"), facts.appId},
                              {QStringLiteral("appName"), QStringLiteral("Lumivo")},
                              {QStringLiteral("appRegion"), facts.appRegion}};
    return compact({{QStringLiteral("type"), QStringLiteral("hello")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("payload"), payload}});
}

const QStringList& lgPermissions()
{
    static const QStringList permissions{
        QStringLiteral("LAUNCH"), QStringLiteral("LAUNCH_WEBAPP"), QStringLiteral("APP_TO_APP"), QStringLiteral("CLOSE"),
        QStringLiteral("TEST_OPEN"), QStringLiteral("TEST_PROTECTED"), QStringLiteral("CONTROL_AUDIO"),
        QStringLiteral("CONTROL_DISPLAY"), QStringLiteral("CONTROL_INPUT_JOYSTICK"),
        QStringLiteral("CONTROL_INPUT_MEDIA_RECORDING"), QStringLiteral("CONTROL_INPUT_MEDIA_PLAYBACK"),
        QStringLiteral("CONTROL_INPUT_TV"), QStringLiteral("CONTROL_POWER"), QStringLiteral("CONTROL_TV_SCREEN"),
        QStringLiteral("CONTROL_INPUT_TEXT"), QStringLiteral("CONTROL_MOUSE_AND_KEYBOARD"),
        QStringLiteral("READ_APP_STATUS"), QStringLiteral("READ_CURRENT_CHANNEL"),
        QStringLiteral("READ_INPUT_DEVICE_LIST"), QStringLiteral("READ_NETWORK_STATE"),
        QStringLiteral("READ_RUNNING_APPS"), QStringLiteral("READ_TV_CHANNEL_LIST"), QStringLiteral("READ_POWER_STATE"),
        QStringLiteral("READ_COUNTRY_INFO"), QStringLiteral("READ_INSTALLED_APPS"), QStringLiteral("READ_SETTINGS"),
        QStringLiteral("WRITE_NOTIFICATION_TOAST")};
    return permissions;
}

QString makeLGRegisterMessage(const QString& id, LGPairingType pairingType, const QString& clientKey,
                              const QString& appVersion, const QString& appId)
{
    // An empty appVersion or appId falls back to a default. forcePairing is always false, and
    // LGPairingType::pin is sent as "PIN" while every other value is sent as "PROMPT".
    const QJsonObject manifest{
        {QStringLiteral("manifestVersion"), 1},
        {QStringLiteral("appVersion"), appVersion.isEmpty() ? QStringLiteral("1.0") : appVersion},
        {QStringLiteral("appId"), appId.isEmpty() ? QStringLiteral("com.lumivo.Lumivo") : appId},
        {QStringLiteral("vendorId"), QStringLiteral("app.lumivo")},
        {QStringLiteral("localizedAppNames"),
         QJsonObject{{QString(), QStringLiteral("Lumivo")}, {QStringLiteral("en-US"), QStringLiteral("Lumivo")}}},
        {QStringLiteral("localizedVendorNames"), QJsonObject{{QString(), QStringLiteral("Lumivo")}}},
        {QStringLiteral("permissions"), QJsonArray::fromStringList(lgPermissions())}};
    QJsonObject payload{{QStringLiteral("forcePairing"), false},
                        {QStringLiteral("pairingType"),
                         pairingType == LGPairingType::pin ? QStringLiteral("PIN") : QStringLiteral("PROMPT")},
                        {QStringLiteral("manifest"), manifest}};
    // A first pairing, which has no stored key, sends no client-key member at all rather than an
    // empty one.
    if (!clientKey.isEmpty())
        payload.insert(QStringLiteral("client-key"), clientKey);
    return compact({{QStringLiteral("type"), QStringLiteral("register")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("payload"), payload}});
}

bool isAcceptableLGClientKey(const QString& key)
{
    // The length counts UTF-16 units, but every accepted character is ASCII, so it equals the
    // character count. Examples: "ab-12_X" passes, "ab 12" fails on the space, and "é" fails as
    // well.
    if (key.isEmpty() || key.size() > 128)
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
    });
}

QString redactLGClientKey(const QString& text)
{
    // Covers JSON with any spacing and escaped quotes inside the value, and the key written bare.
    static const QRegularExpression member(QStringLiteral(R"re(("client-key"\s*:\s*)"(?:[^"\\]|\\.)*")re"));
    // Capture group 1 keeps the member name, the colon and its spacing, and only the quoted value
    // is swapped out. For example, {"client-key" : "x\"y"} becomes {"client-key" : "<redacted>"}.
    QString out = text;
    out.replace(member, QStringLiteral(R"re(\1"<redacted>")re"));
    return out;
}

QString newLGRequestId()
{
    // Each call creates a new random UUID. Its default text form has braces, which are dropped
    // here before lowercasing.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace smarttv
