#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One reference mode of a display, as menus list it and as the display's preferences cache it.
struct DisplayReferenceMode {
    QString name;
    std::optional<QString> modeDescription;
    std::optional<QByteArray> uniqueID;
    quint64 index = 0;

    bool operator==(const DisplayReferenceMode&) const = default;

    QJsonObject toJson() const;
    static std::optional<DisplayReferenceMode> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// A reference mode as a preset keeps it: found again by unique identifier, or by index and name.
struct SavedDisplayReferenceMode {
    QString name;
    std::optional<QByteArray> uniqueID;
    quint64 index = 0;

    bool operator==(const SavedDisplayReferenceMode&) const = default;

    QJsonObject toJson() const;
    static std::optional<SavedDisplayReferenceMode> fromJson(const QJsonValue& value, QString* error = nullptr);
};
