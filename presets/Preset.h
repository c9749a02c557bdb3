#pragma once

#include "core/ColorProfileTypes.h"
#include "core/DisplayTypes.h"
#include "core/ReferenceModeTypes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class Display;

// What a preset does with one of the global switches (Dark Mode, Night Shift, True Tone).
enum class PresetToggleBehavior { dontChange, turnOn, turnOff };

namespace PresetToggleBehaviors {
QString rawValue(PresetToggleBehavior behavior);
std::optional<PresetToggleBehavior> fromRawValue(const QString& text);
} // namespace PresetToggleBehaviors

// What the preset store's change stream carries. Never stored.
enum class PresetChangeType { presetChanged, presetActivated };

// One display of a quick preset, in the display record's JSON form.
// A level is none when the display never reported it: such a value is not kept, so applying the
// preset leaves that control alone instead of writing a made-up value.
struct PresetDisplayRecord {
    uint32_t id = 0;
    QString name;
    DisplayType type = DisplayType::external;
    QString gpu;
    std::optional<int> brightness;
    std::optional<int> contrast;
    std::optional<int> volume;
    int xdrBrightness = 0;

    // The display's current values; levels it does not know are left out.
    static PresetDisplayRecord from(const Display& display);

    QJsonObject toJson() const;
    static std::optional<PresetDisplayRecord> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// One display's state in a preset made by the editor; applies to the connected display with `displayUuid`.
struct SavedDisplayState {
    QString displayName;
    QString displayUuid;
    bool includedInPreset = true;
    bool shouldPowerOff = false;
    bool isSyncSource = false;
    std::optional<int> brightness;
    std::optional<int> contrast;
    std::optional<int> volume;
    std::optional<int> xdrBrightness;
    std::optional<int32_t> rotationDegrees;
    std::optional<uint32_t> resolution;
    std::optional<DisplayInputSource> inputSource;
    std::optional<SavedColorProfile> colorProfile;
    std::optional<SavedDisplayReferenceMode> referenceMode;

    QJsonObject toJson() const;
    static std::optional<SavedDisplayState> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// One display in a saved layout: the top-left corner and size of its bounds in the global display
// space, in points (y grows downwards).
struct DisplayArrangementItem {
    QString displayUuid;
    QPointF origin;
    QSizeF size;
    bool isMain = false;

    QRectF frame() const { return QRectF(origin, size); }
    bool operator==(const DisplayArrangementItem&) const = default;

    QJsonObject toJson() const;
    static std::optional<DisplayArrangementItem> fromJson(const QJsonValue& value, QString* error = nullptr);
};

struct DisplayArrangement {
    std::vector<DisplayArrangementItem> items;

    bool operator==(const DisplayArrangement&) const = default;

    // The UUID of the first item marked main; none when no item is.
    std::optional<QString> mainDisplayUuid() const;
    // Marks exactly the items with this UUID as main.
    void setMainDisplay(const QString& uuid);
    // Whether every display is reached from the first through displays sharing an edge.
    bool isConnected() const;

    QJsonObject toJson() const;
    static std::optional<DisplayArrangement> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// Whether two frames share a stretch of edge longer than a point, within a point of each other.
bool rectanglesShareEdge(const QRectF& a, const QRectF& b);

// The global switches a preset sets; an absent one (or dontChange) is left alone.
struct AllDisplaySettingsState {
    std::optional<PresetToggleBehavior> darkMode;
    std::optional<PresetToggleBehavior> nightShift;
    std::optional<PresetToggleBehavior> trueTone;

    bool operator==(const AllDisplaySettingsState&) const = default;

    QJsonObject toJson() const;
    static std::optional<AllDisplaySettingsState> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// A saved state of the displays, identified by its name alone.
//
// Quick presets (isLegacyPreset absent or true) keep display records in `data`, matched to connected
// displays through `uuidMap`; presets made by the editor keep one SavedDisplayState per display.
struct Preset {
    QString name;
    double createdOn = 0; // seconds since 2001-01-01 00:00:00 UTC, kept exactly as stored
    std::vector<PresetDisplayRecord> data;
    std::optional<std::map<uint32_t, QString>> uuidMap;
    std::optional<qint64> order;
    std::optional<bool> isLegacyPreset;
    std::optional<std::vector<SavedDisplayState>> displayState;
    std::optional<DisplayArrangement> displayArrangement;
    std::optional<AllDisplaySettingsState> allDisplaySettings;

    bool isLegacy() const { return isLegacyPreset.value_or(true); }
    qint64 sortOrder() const { return order.value_or(0); }
    const QString& id() const { return name; }
    QDateTime createdOnDate() const;
    void setCreatedOn(const QDateTime& date);

    // Same name (under canonical equivalence), whatever else the presets hold.
    bool operator==(const Preset& other) const;

    QJsonObject toJson() const;
    static std::optional<Preset> fromJson(const QJsonValue& value, QString* error = nullptr);
    // Why the preset cannot be written as JSON (a coordinate that is not a finite number); none when it can.
    std::optional<QString> encodingProblem() const;
};

size_t qHash(const Preset& preset, size_t seed = 0);

namespace PresetNames {
// The longest name a preset may be given, in characters: what the tool, links, the widget and the bus
// all carry whole.
constexpr qsizetype maximumLength = 256;

// The name as stored: surrounding white space removed.
QString cleaned(const QString& name);
// What a name shows: without default-ignorable characters (zero-width spaces, joiners, direction marks and
// overrides, variation selectors, fillers) and control characters, with blank-looking characters as spaces,
// trimmed. Names are checked and compared in this form; a joiner inside a word (Persian, Hindi) is left
// out too, so a name is found typed as it is shown, with its joiners or without.
QString visible(const QString& name);
// Shows nothing (invisible and blank characters, marks without a letter): refused like an empty name.
bool isBlank(const QString& name);
// The identity of presets: equal texts under canonical equivalence.
bool same(const QString& a, const QString& b);
// How presets are looked up by name (automation, links): equal ignoring case, invisible and control
// characters, and which kind of space.
bool match(const QString& a, const QString& b);
// Two names that look alike (equal once visible, ignoring case): two such presets cannot both be stored.
bool clash(const QString& a, const QString& b);

// Why a name cannot be given to a preset.
struct Refusal {
    enum class Kind { blank, tooLong, character };
    Kind kind = Kind::blank;
    char32_t character = 0; // the control or direction character, for `character`
    qsizetype length = 0;   // the name's length in characters, for `tooLong`
    // The message that says why (for a blank name each place has its own words).
    QString message() const;
};
// The one check of a name given to a preset, new or renamed (cleaned first): it must show something, be at
// most `maximumLength` characters long and hold no control character (ESC, BEL, line breaks) and no direction
// override, embedding or isolate. A preset keeping its `current` name (one stored before these rules) only
// has to show something, so it keeps working and can be renamed.
std::optional<Refusal> refusal(const QString& name, const QString& current = QString());
} // namespace PresetNames

// Seconds since 2001-01-01 00:00:00 UTC, the stored form of dates.
double referenceDateSeconds(const QDateTime& date);
QDateTime dateFromReferenceSeconds(double seconds);
