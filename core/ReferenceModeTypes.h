#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace platform::displaypresets {
struct Preset;
}

// One reference mode of a display, as menus list it and as the display's preferences cache it.
struct DisplayReferenceMode {
    QString name;
    std::optional<QString> modeDescription;
    std::optional<QByteArray> uniqueID;
    quint64 index = 0;

    bool operator==(const DisplayReferenceMode&) const = default;

    QJsonObject toJson() const;
    static std::optional<DisplayReferenceMode> fromJson(const QJsonValue& value, QString* error = nullptr);

    // The mode a display preset stands for.
    static DisplayReferenceMode fromPreset(const platform::displaypresets::Preset& preset);
    // Tells modes apart in lists: the unique identifier in base64, else "index:name".
    QString identity() const;
};

// A reference mode as a preset keeps it: found again by unique identifier, or by index and name.
struct SavedDisplayReferenceMode {
    QString name;
    std::optional<QByteArray> uniqueID;
    quint64 index = 0;

    bool operator==(const SavedDisplayReferenceMode&) const = default;

    static SavedDisplayReferenceMode from(const DisplayReferenceMode& mode) { return {mode.name, mode.uniqueID, mode.index}; }
    // Both unique identifiers present and equal, or the same index and the same name.
    bool matches(const DisplayReferenceMode& mode) const;
    QString identity() const;

    QJsonObject toJson() const;
    static std::optional<SavedDisplayReferenceMode> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// The mode's name for a preset without one; `index` counts from 0.
QString unnamedReferenceModeName(quint64 index);
