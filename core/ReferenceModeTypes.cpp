/*
 * Converts display reference modes between the JSON that preferences keep, the display presets the
 * platform reports, and the saved form a preset stores. fromJson reads every field before it
 * decides, so one failure report covers the whole object. SavedDisplayReferenceMode reads JSON
 * through DisplayReferenceMode's parser. Both types build their list identity with the same
 * helper.
 */
#include "core/ReferenceModeTypes.h"

#include "platform/DisplayPresets.h"
#include "platform/JsonFields.h"

#include <QCoreApplication>

#include <limits>

namespace {

// With a unique identifier, the index and name play no part. Without one, index 3 named "Warm"
// gives "3:Warm".
QString identityOf(const std::optional<QByteArray>& uniqueID, quint64 index, const QString& name)
{
    if (uniqueID)
        return QString::fromLatin1(uniqueID->toBase64());
    return QString::number(index) + QLatin1Char(':') + name;
}

} // namespace

QJsonObject DisplayReferenceMode::toJson() const
{
    // The index is written as a signed number. fromJson converts it back and refuses negative
    // values.
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("index"), qint64(index)}};
    if (modeDescription)
        o.insert(QStringLiteral("modeDescription"), *modeDescription);
    if (uniqueID)
        o.insert(QStringLiteral("uniqueID"), QString::fromLatin1(uniqueID->toBase64()));
    return o;
}

std::optional<DisplayReferenceMode> DisplayReferenceMode::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("a reference mode is not an object");
        return std::nullopt;
    }
    // Field reads continue after a failure. The outcome is decided once, at the ok() check.
    platform::JsonFields f(value.toObject());
    DisplayReferenceMode mode;
    mode.name = f.requiredString(QStringLiteral("name"));
    mode.modeDescription = f.optionalString(QStringLiteral("modeDescription"));
    if (const auto id = f.optionalString(QStringLiteral("uniqueID"))) {
        // Aborting on bad characters makes a damaged identifier fail the whole mode, rather than
        // decode to different bytes.
        auto decoded = QByteArray::fromBase64Encoding(id->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            mode.uniqueID = *decoded;
        else
            f.fail(QStringLiteral("uniqueID"), QStringLiteral("is not base64"));
    }
    const qint64 index = f.requiredInteger(QStringLiteral("index"));
    if (index < 0)
        f.fail(QStringLiteral("index"), QStringLiteral("is negative"));
    // The converted value is returned only when ok() holds, and a negative index has already made
    // ok() false.
    mode.index = quint64(index);
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return mode;
}

QJsonObject SavedDisplayReferenceMode::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("index"), qint64(index)}};
    if (uniqueID)
        o.insert(QStringLiteral("uniqueID"), QString::fromLatin1(uniqueID->toBase64()));
    return o;
}

std::optional<SavedDisplayReferenceMode> SavedDisplayReferenceMode::fromJson(const QJsonValue& value, QString* error)
{
    // The same keys as a cached mode, less the description.
    const auto mode = DisplayReferenceMode::fromJson(value, error);
    if (!mode)
        return std::nullopt;
    // Only the description is dropped.
    return SavedDisplayReferenceMode{mode->name, mode->uniqueID, mode->index};
}

DisplayReferenceMode DisplayReferenceMode::fromPreset(const platform::displaypresets::Preset& preset)
{
    DisplayReferenceMode mode;
    // An unnamed preset at index 0 is named "macOS Display Preset 1".
    mode.name = preset.presetName.value_or(unnamedReferenceModeName(preset.presetIndex));
    // An empty description counts as none, so toJson leaves the key out.
    if (preset.presetDescription && !preset.presetDescription->isEmpty())
        mode.modeDescription = preset.presetDescription;
    if (preset.presetDictionary) {
        const QVariant id = preset.presetDictionary->value(platform::displaypresets::uniqueIDKey);
        // Only a byte-array value is taken. Any other type leaves uniqueID unset, so identity and
        // matching fall back to index and name.
        if (id.typeId() == QMetaType::QByteArray)
            mode.uniqueID = id.toByteArray();
    }
    mode.index = preset.presetIndex;
    return mode;
}

QString DisplayReferenceMode::identity() const
{
    return identityOf(uniqueID, index, name);
}

bool SavedDisplayReferenceMode::matches(const DisplayReferenceMode& mode) const
{
    // Two different identifiers still fall through. For example, index 2 named "Vivid" on both
    // sides matches.
    if (uniqueID && mode.uniqueID && *uniqueID == *mode.uniqueID)
        return true;
    return index == mode.index && name == mode.name;
}

QString SavedDisplayReferenceMode::identity() const
{
    return identityOf(uniqueID, index, name);
}

QString unnamedReferenceModeName(quint64 index)
{
    // One past the last index stays a number rather than wrapping to 0.
    const QString number = index == std::numeric_limits<quint64>::max() ? QStringLiteral("18446744073709551616")
                                                                        : QString::number(index + 1);
    // The text is translated in the "ReferenceModeStore" context. Index 4 gives "macOS Display
    // Preset 5".
    return QCoreApplication::translate("ReferenceModeStore", "macOS Display Preset %1").arg(number);
}
