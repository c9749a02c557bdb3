/*
 * Converts a stored preset list from the 1.2 format into the current format within one settings
 * update. The update reads the guard and the list together and sets the guard. It rewrites the
 * list only when no record already carries a current-format key. Each record is parsed by
 * `converted`. A record that cannot be read, or whose conversion cannot be encoded, is copied
 * across unchanged, and at most one warning is printed for such records.
 */
#include "presets/PresetMigration.h"

#include "core/SettingsKeys.h"
#include "platform/ConsoleLine.h"
#include "platform/Defaults.h"
#include "platform/JsonFields.h"
#include "presets/Preset.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <climits>

namespace {

// Keys that only the current format writes, on a preset and on one of its display records.
bool hasCurrentFormatKey(const QJsonValue& record)
{
    // A key from either list anywhere in the array marks the whole list as the current format, and
    // the migration then leaves it alone.
    static const QStringList presetKeys{QStringLiteral("uuidMap"),      QStringLiteral("order"),
                                        QStringLiteral("isLegacyPreset"), QStringLiteral("displayState"),
                                        QStringLiteral("displayArrangement"), QStringLiteral("allDisplaySettings")};
    static const QStringList displayKeys{QStringLiteral("type"), QStringLiteral("xdrBrightness")};
    const QJsonObject object = record.toObject();
    for (const QString& key : presetKeys)
        if (object.contains(key))
            return true;
    // Display records are checked inside `data`. A missing or non-array `data` gives an empty
    // array and finds nothing.
    for (const QJsonValue& display : object.value(QStringLiteral("data")).toArray())
        for (const QString& key : displayKeys)
            if (display.toObject().contains(key))
                return true;
    return false;
}

// One 1.2 preset as a quick preset of today; none when it does not read as the 1.2 format.
std::optional<Preset> converted(const QJsonValue& record, QString* why)
{
    if (!record.isObject()) {
        *why = QStringLiteral("it is not an object");
        return std::nullopt;
    }
    platform::JsonFields f(record.toObject());
    Preset p;
    p.name = f.requiredString(QStringLiteral("name"));
    p.createdOn = f.requiredNumber(QStringLiteral("createdOn"));
    const auto displays = f.optionalArray(QStringLiteral("data"));
    // A missing `data` is flagged only if no earlier field failed.
    if (!displays && f.ok())
        f.fail(QStringLiteral("data"), QStringLiteral("is missing"));
    for (const QJsonValue& value : displays.value_or(QJsonArray())) {
        platform::JsonFields d(value.toObject());
        if (!value.isObject())
            d.fail(QStringLiteral("data"), QStringLiteral("holds something that is not a display"));
        PresetDisplayRecord r;
        const qint64 id = d.requiredInteger(QStringLiteral("id"));
        // Display ids must fit in an unsigned 32-bit value. For example, -1 or 4294967296 is
        // refused instead of wrapping in the cast below.
        if (d.ok() && (id < 0 || id > qint64(UINT32_MAX)))
            d.fail(QStringLiteral("id"), QStringLiteral("is not a display identifier"));
        r.id = uint32_t(id);
        r.name = d.requiredString(QStringLiteral("name"));
        r.gpu = d.requiredString(QStringLiteral("gpu"));
        const auto level = [&d](const char* key) {
            const qint64 v = d.requiredInteger(QLatin1String(key));
            // Levels must fit in an int. All three are required, so every converted record has
            // brightness, contrast and volume set.
            if (d.ok() && (v < INT_MIN || v > INT_MAX))
                d.fail(QLatin1String(key), QStringLiteral("is out of range"));
            return int(v);
        };
        r.brightness = level("brightness");
        r.contrast = level("contrast");
        r.volume = level("volume");
        // The fields the 1.2 format lacks get fixed values: an external display with XDR
        // brightness 0.
        r.type = DisplayType::external;
        r.xdrBrightness = 0;
        if (!d.ok()) {
            f.fail(QStringLiteral("data"), QStringLiteral("holds an unreadable display: ") + d.error());
            // The first unreadable display fails the whole preset, and the remaining entries are
            // not read.
            break;
        }
        p.data.push_back(r);
    }
    if (!f.ok()) {
        *why = f.error();
        return std::nullopt;
    }
    // An empty UUID map makes applying this quick preset match each display by its numeric id.
    p.uuidMap = std::map<uint32_t, QString>{};
    p.isLegacyPreset = true;
    p.displayState = std::vector<SavedDisplayState>{};
    return p;
}

} // namespace

void migratePresetsFromVersion1_2To1_3()
{
    const auto& guard = SettingsKeys::migratedPresetsFromVersion1_2To1_3();
    const QString presetsKey = SettingsKeys::presets().name();
    // The guard and the converted list are written together, so a failed write leaves both for the next launch.
    SettingsKeys::presets().store().update([&](QVariantMap& values) {
        // If the guard is already true, the update ends and nothing is written.
        const QVariant done = values.value(guard.name());
        if (done.typeId() == QMetaType::Bool && done.toBool())
            return false;
        // The guard is set even when the list is absent or unreadable, so those cases are not
        // tried again.
        values.insert(guard.name(), true);
        const QVariant stored = values.value(presetsKey);
        if (!stored.isValid())
            return true;
        // Only a byte array is parsed; any other stored type counts as not an array.
        const QJsonDocument doc = stored.typeId() == QMetaType::QByteArray ? QJsonDocument::fromJson(stored.toByteArray())
                                                                           : QJsonDocument();
        if (!doc.isArray()) {
            qWarning().noquote() << "[PresetStore] The stored presets are not a JSON array; they are not migrated";
            return true;
        }
        const QJsonArray old = doc.array();
        if (std::any_of(old.begin(), old.end(), [](const QJsonValue& r) { return hasCurrentFormatKey(r); }))
            return true; // already the current format, whatever the guard said
        QJsonArray array;
        bool warned = false;
        for (const QJsonValue& record : old) {
            QString why;
            const auto preset = converted(record, &why);
            // A preset whose encoding would fail is kept in its old form rather than dropped.
            if (preset && !preset->encodingProblem()) {
                array.append(preset->toJson());
                continue;
            }
            // Only the first failure is printed, with its reason; later ones are kept without a
            // message.
            if (!warned)
                qWarning().noquote() << platform::consoleLine(u"[PresetStore] A stored preset does not read as the 1.2 format (%1); it is kept as it is",
                                                              why);
            warned = true;
            array.append(record);
        }
        values.insert(presetsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
        return true;
    });
}
