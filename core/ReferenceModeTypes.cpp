#include "core/ReferenceModeTypes.h"

#include "platform/JsonFields.h"

QJsonObject DisplayReferenceMode::toJson() const
{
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
    platform::JsonFields f(value.toObject());
    DisplayReferenceMode mode;
    mode.name = f.requiredString(QStringLiteral("name"));
    mode.modeDescription = f.optionalString(QStringLiteral("modeDescription"));
    if (const auto id = f.optionalString(QStringLiteral("uniqueID"))) {
        auto decoded = QByteArray::fromBase64Encoding(id->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            mode.uniqueID = *decoded;
        else
            f.fail(QStringLiteral("uniqueID"), QStringLiteral("is not base64"));
    }
    const qint64 index = f.requiredInteger(QStringLiteral("index"));
    if (index < 0)
        f.fail(QStringLiteral("index"), QStringLiteral("is negative"));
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
    return SavedDisplayReferenceMode{mode->name, mode->uniqueID, mode->index};
}
