/*
 * Turns a preset's saved colour profile into a JSON object with "name" and "urlString" text
 * fields, and reads one back, giving nothing and an optional error message when the value is not
 * an object or a field is missing.
 */
#include "core/ColorProfileTypes.h"

#include "platform/JsonFields.h"

QJsonObject SavedColorProfile::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("urlString"), urlString}};
}

std::optional<SavedColorProfile> SavedColorProfile::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("a colour profile is not an object");
        return std::nullopt;
    }
    platform::JsonFields f(value.toObject());
    // Both fields are read before the check, so the error can cover either one; the profile is
    // returned only when the reader reports no failure.
    SavedColorProfile profile{f.requiredString(QStringLiteral("name")), f.requiredString(QStringLiteral("urlString"))};
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return profile;
}
