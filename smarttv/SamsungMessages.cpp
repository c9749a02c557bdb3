#include "smarttv/SamsungMessages.h"

#include "smarttv/SecureWebSocket.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace smarttv {

namespace {

// Base64 characters stay as they are, as the set expects; anything else that could end or split
// the query (a token with "&" or "#" in it) is percent-encoded.
QByteArray queryValue(const QString& text, const QByteArray& keep)
{
    return QUrl::toPercentEncoding(text, keep);
}

} // namespace

std::optional<QUrl> samsungRemoteControlURL(const QString& applicationName, const QString& address,
                                            const std::optional<QString>& token)
{
    if (applicationName.isEmpty() || !isDottedQuadIPv4(address))
        return std::nullopt;
    QByteArray query = "name=" + queryValue(QString::fromLatin1(applicationName.toUtf8().toBase64()), "+/=");
    if (token && !token->isEmpty())
        query += "&token=" + queryValue(*token, QByteArray());
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(address);
    url.setPort(8002);
    url.setPath(QStringLiteral("/api/v2/channels/samsung.remote.control"));
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString samsungKeyMessage(const QString& key)
{
    const QJsonObject params{{QStringLiteral("Cmd"), QStringLiteral("Click")},
                             {QStringLiteral("DataOfCmd"), key},
                             {QStringLiteral("Option"), false},
                             {QStringLiteral("TypeOfRemote"), QStringLiteral("SendRemoteKey")}};
    const QJsonObject message{{QStringLiteral("method"), QStringLiteral("ms.remote.control")},
                              {QStringLiteral("params"), params}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

std::optional<SamsungChannelEvent> readSamsungChannelEvent(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject() || !doc.object().value(QStringLiteral("event")).isString())
        return std::nullopt;
    const QString event = doc.object().value(QStringLiteral("event")).toString();
    const QJsonObject data = doc.object().value(QStringLiteral("data")).toObject();
    SamsungChannelEvent result;
    if (event == QLatin1String("ms.channel.connect")) {
        result.connected = true;
        result.authStatus = SamsungAuthStatus::allowed;
        if (data.value(QStringLiteral("token")).isString() && !data.value(QStringLiteral("token")).toString().isEmpty())
            result.token = data.value(QStringLiteral("token")).toString();
    } else if (event == QLatin1String("ms.channel.unauthorized")) {
        result.authStatus = SamsungAuthStatus::denied;
    } else if (event == QLatin1String("ms.channel.timeOut")) {
        result.authStatus = SamsungAuthStatus::none;
    }
    return result;
}

} // namespace smarttv
