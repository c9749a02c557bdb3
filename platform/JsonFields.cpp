/*
 * Reads typed values from the held JSON object and records only the first failure, as the key in
 * quotes followed by the reason. Each optional reader goes through present(), which treats
 * undefined and null alike as absent, and then checks the JSON type. Each required reader first
 * calls present() with required set, to record "is missing", then delegates to the matching
 * optional reader, so the type checks and messages live in one place. A failure never stops later
 * reads: they return none or a zero default, so a caller can read every field and check ok() once.
 */
#include "platform/JsonFields.h"

#include "platform/Variants.h"

#include <cmath>

namespace platform {

// Later failures are dropped: a missing "name" followed by a wrongly typed "size" leaves error()
// as "name" is missing.
void JsonFields::fail(const QString& key, const QString& why)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("\"%1\" %2").arg(key, why);
}

std::optional<QJsonValue> JsonFields::present(const QString& key, bool required)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail(key, QStringLiteral("is missing"));
        return std::nullopt;
    }
    return value;
}

// Only a JSON number can pass, so the text "3" is rejected; platform::wholeNumber then decides
// whether the number counts as whole.
std::optional<qint64> JsonFields::wholeNumber(const QJsonValue& value)
{
    return value.isDouble() ? platform::wholeNumber(value.toVariant()) : std::nullopt;
}

// A missing key yields an empty text with the "is missing" error. A key of the wrong type yields
// an empty text with the type error, recorded by optionalString.
QString JsonFields::requiredString(const QString& key)
{
    return present(key, true) ? optionalString(key).value_or(QString()) : QString();
}

bool JsonFields::requiredBool(const QString& key)
{
    return present(key, true) ? optionalBool(key).value_or(false) : false;
}

qint64 JsonFields::requiredInteger(const QString& key)
{
    return present(key, true) ? optionalInteger(key).value_or(0) : 0;
}

double JsonFields::requiredNumber(const QString& key)
{
    return present(key, true) ? optionalNumber(key).value_or(0) : 0;
}

std::optional<QString> JsonFields::optionalString(const QString& key)
{
    const auto v = present(key, false);
    if (!v)
        return std::nullopt;
    if (!v->isString()) {
        fail(key, QStringLiteral("is not a text"));
        return std::nullopt;
    }
    return v->toString();
}

std::optional<bool> JsonFields::optionalBool(const QString& key)
{
    const auto v = present(key, false);
    if (!v)
        return std::nullopt;
    if (!v->isBool()) {
        fail(key, QStringLiteral("is not a Boolean"));
        return std::nullopt;
    }
    return v->toBool();
}

std::optional<qint64> JsonFields::optionalInteger(const QString& key)
{
    const auto v = present(key, false);
    if (!v)
        return std::nullopt;
    // Any value that wholeNumber rejects, a text included, fails with this one message rather than
    // a type-specific one.
    const auto n = wholeNumber(*v);
    if (!n)
        fail(key, QStringLiteral("is not a whole number"));
    return n;
}

std::optional<double> JsonFields::optionalNumber(const QString& key)
{
    const auto v = present(key, false);
    if (!v)
        return std::nullopt;
    if (!v->isDouble()) {
        fail(key, QStringLiteral("is not a number"));
        return std::nullopt;
    }
    return v->toDouble();
}

std::optional<QJsonObject> JsonFields::optionalObject(const QString& key)
{
    const auto v = present(key, false);
    if (!v)
        return std::nullopt;
    if (!v->isObject()) {
        fail(key, QStringLiteral("is not an object"));
        return std::nullopt;
    }
    return v->toObject();
}

std::optional<QJsonArray> JsonFields::optionalArray(const QString& key)
{
    const auto v = present(key, false);
    if (!v)
        return std::nullopt;
    if (!v->isArray()) {
        fail(key, QStringLiteral("is not an array"));
        return std::nullopt;
    }
    return v->toArray();
}

} // namespace platform
