#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace platform {

// Every action fits in a few hundred bytes; a larger link is refused before it is parsed, since parsing
// a huge one would hold up the main loop and every other caller with it.
constexpr qsizetype maximumLinkLength = 64 * 1024;
constexpr qsizetype maximumQueryItems = 256;
// One request to open links carries at most this many.
constexpr qsizetype maximumLinksPerRequest = 256;

// How far a link goes past the limits: its size, or its query items, against the limit it breaks.
struct LinkExcess {
    bool queryItems; // false: characters
    qsizetype count;
    qsizetype limit;
};
inline std::optional<LinkExcess> linkExcess(const QString& text)
{
    if (text.size() > maximumLinkLength)
        return LinkExcess{false, text.size(), maximumLinkLength};
    if (const qsizetype items = text.count(QLatin1Char('&')) + 1; items > maximumQueryItems)
        return LinkExcess{true, items, maximumQueryItems};
    return std::nullopt;
}

// Why `text` is refused unparsed (one console line), or nothing when it is within the limits.
inline std::optional<QString> linkLimitExceeded(const QString& text)
{
    const std::optional<LinkExcess> excess = linkExcess(text);
    if (!excess)
        return std::nullopt;
    return (excess->queryItems ? QStringLiteral("[URL] Refused a link with %1 query items; a link may have at most %2")
                               : QStringLiteral("[URL] Refused a link of %1 characters; a link may have at most %2"))
        .arg(excess->count)
        .arg(excess->limit);
}

// A URL's query items in order, names and values percent-decoded; an item written without "=" has
// no value (which Qt's own query reader cannot tell from an empty one).
inline std::vector<std::pair<QString, std::optional<QString>>> queryItems(const QUrl& url)
{
    std::vector<std::pair<QString, std::optional<QString>>> items;
    if (!url.isValid() || !url.hasQuery())
        return items;
    for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (equals < 0)
            items.emplace_back(name, std::nullopt);
        else
            items.emplace_back(name, QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    return items;
}

} // namespace platform
