/*
 * Builds what goes to the set's remote-control channel and reads what comes back: the channel's
 * wss URL with the base64 application name and an optional token, the JSON text of one key click,
 * and the pairing result of a channel event. Keys and their names come from two static tables: the
 * list of keys, and a name array indexed by the key's value. No function keeps state beyond those
 * tables, so they may be called in any order.
 */
#include "smarttv/SamsungMessages.h"

#include "smarttv/SecureWebSocket.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iterator>

namespace smarttv {

namespace {

// Base64 characters stay as they are, as the set expects; anything else that could end or split
// the query (a token with "&" or "#" in it) is percent-encoded.
QByteArray queryValue(const QString& text, const QByteArray& keep)
{
    // QUrl::toPercentEncoding leaves letters, digits and "-._~" as they are and encodes everything
    // else not in `keep`. An empty `keep` therefore encodes "&", "#", "=" and "+" alike.
    return QUrl::toPercentEncoding(text, keep);
}

} // namespace

std::optional<QUrl> samsungRemoteControlURL(const QString& applicationName, const QString& address,
                                            const std::optional<QString>& token)
{
    if (applicationName.isEmpty() || !isDottedQuadIPv4(address))
        return std::nullopt;
    // The name goes as the base64 of its UTF-8 bytes, with "+/=" kept literal. For example, "ab"
    // is bytes 61 62, whose base64 is "YWI=", so the query starts "name=YWI=".
    QByteArray query = "name=" + queryValue(QString::fromLatin1(applicationName.toUtf8().toBase64()), "+/=");
    // An empty token is treated like none: no token part is added at all.
    if (token && !token->isEmpty())
        query += "&token=" + queryValue(*token, QByteArray());
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(address);
    url.setPort(8002);
    url.setPath(QStringLiteral("/api/v2/channels/samsung.remote.control"));
    // The query is already percent-encoded, so StrictMode takes it as it stands. A text it cannot
    // accept leaves the URL invalid, and the check below then returns none.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

const std::vector<SamsungRemoteKey>& allSamsungRemoteKeys()
{
    using K = SamsungRemoteKey;
    static const std::vector<SamsungRemoteKey> keys{
        K::KEY_VOLUP, K::KEY_VOLDOWN, K::KEY_MUTE, K::KEY_SOURCE, K::KEY_HDMI, K::KEY_HDMI1, K::KEY_HDMI2, K::KEY_HDMI3,
        K::KEY_HDMI4, K::KEY_CHUP, K::KEY_CHDOWN, K::KEY_UP, K::KEY_DOWN, K::KEY_LEFT, K::KEY_RIGHT, K::KEY_ENTER,
        K::KEY_RETURN, K::KEY_MENU, K::KEY_HOME, K::KEY_POWER, K::KEY_BRIGHTNESSUP, K::KEY_BRIGHTNESSDOWN,
        K::KEY_CONTRASTUP, K::KEY_CONTRASTDOWN};
    return keys;
}

QString samsungRemoteKeyName(SamsungRemoteKey key)
{
    // This array is indexed by the key's underlying value, so it must follow the enum's
    // declaration order. A value past its end gives an empty name rather than a read beyond it.
    static const char* const names[] = {
        "KEY_VOLUP", "KEY_VOLDOWN", "KEY_MUTE", "KEY_SOURCE", "KEY_HDMI", "KEY_HDMI1", "KEY_HDMI2", "KEY_HDMI3",
        "KEY_HDMI4", "KEY_CHUP", "KEY_CHDOWN", "KEY_UP", "KEY_DOWN", "KEY_LEFT", "KEY_RIGHT", "KEY_ENTER",
        "KEY_RETURN", "KEY_MENU", "KEY_HOME", "KEY_POWER", "KEY_BRIGHTNESSUP", "KEY_BRIGHTNESSDOWN",
        "KEY_CONTRASTUP", "KEY_CONTRASTDOWN"};
    const auto index = size_t(key);
    return index < std::size(names) ? QString::fromLatin1(names[index]) : QString();
}

std::optional<SamsungRemoteKey> samsungRemoteKeyFromName(const QString& name)
{
    for (const SamsungRemoteKey key : allSamsungRemoteKeys()) {
        // The match is exact and case-sensitive over the listed keys: "KEY_UP" gives the key,
        // while "key_up" or " KEY_UP" gives none.
        if (samsungRemoteKeyName(key) == name)
            return key;
    }
    return std::nullopt;
}

bool isSamsungPictureKey(SamsungRemoteKey key)
{
    using K = SamsungRemoteKey;
    return key == K::KEY_BRIGHTNESSUP || key == K::KEY_BRIGHTNESSDOWN || key == K::KEY_CONTRASTUP
        || key == K::KEY_CONTRASTDOWN;
}

bool isAcceptableSamsungToken(const QString& token)
{
    // The length counts UTF-16 units, but the check below allows only ASCII, so it equals the
    // character count: 64 characters pass, 65 fail.
    if (token.isEmpty() || token.size() > 64)
        return false;
    return std::all_of(token.begin(), token.end(), [](QChar c) {
        // Comparing against these Latin-1 bounds leaves out accented and other non-ASCII letters,
        // as well as "-", "_" and the base64 padding "=".
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

QString samsungKeyMessage(const QString& key)
{
    const QJsonObject params{{QStringLiteral("Cmd"), QStringLiteral("Click")},
                             {QStringLiteral("DataOfCmd"), key},
                             {QStringLiteral("Option"), false},
                             {QStringLiteral("TypeOfRemote"), QStringLiteral("SendRemoteKey")}};
    const QJsonObject message{{QStringLiteral("method"), QStringLiteral("ms.remote.control")},
                              {QStringLiteral("params"), params}};
    // QJsonObject sorts its keys, so for KEY_UP the text reads
    // {"method":"ms.remote.control","params":{"Cmd":"Click","DataOfCmd":"KEY_UP",...}}. The key is
    // not checked against the catalogue.
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

std::optional<SamsungChannelEvent> readSamsungChannelEvent(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not a JSON object, or whose "event" is missing or not a string, is no channel
    // event at all.
    if (!doc.isObject() || !doc.object().value(QStringLiteral("event")).isString())
        return std::nullopt;
    const QString event = doc.object().value(QStringLiteral("event")).toString();
    const QJsonObject data = doc.object().value(QStringLiteral("data")).toObject();
    SamsungChannelEvent result;
    if (event == QLatin1String("ms.channel.connect")) {
        result.connected = true;
        result.authStatus = SamsungAuthStatus::allowed;
        // Only a connect event can carry a token, and only a non-empty string counts.
        if (data.value(QStringLiteral("token")).isString() && !data.value(QStringLiteral("token")).toString().isEmpty())
            result.token = data.value(QStringLiteral("token")).toString();
    } else if (event == QLatin1String("ms.channel.unauthorized")) {
        result.authStatus = SamsungAuthStatus::denied;
    } else if (event == QLatin1String("ms.channel.timeOut")) {
        // A timeout reports the state none, which differs from reporting no state. Any other event
        // name still yields an event, with connected false and no pairing state, which readers
        // ignore.
        result.authStatus = SamsungAuthStatus::none;
    }
    return result;
}

} // namespace smarttv
