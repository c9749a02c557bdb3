#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A colour profile as a preset keeps it: its name and the text of its file's URL.
struct SavedColorProfile {
    QString name;
    QString urlString;

    bool operator==(const SavedColorProfile&) const = default;

    QJsonObject toJson() const;
    static std::optional<SavedColorProfile> fromJson(const QJsonValue& value, QString* error = nullptr);
};
