#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace platform {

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
