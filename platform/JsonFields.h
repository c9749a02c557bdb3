#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace platform {

// Reads typed fields of one JSON record. A required field that is missing, or any field of the
// wrong JSON type, marks the record as failed and names the first such field in `error()`.
// A missing or null optional field reads as none. Whole numbers are accepted with or without a fraction part.
class JsonFields {
public:
    explicit JsonFields(QJsonObject object) : m_object(std::move(object)) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const QJsonObject& object() const { return m_object; }
    void fail(const QString& key, const QString& why);

    QString requiredString(const QString& key);
    bool requiredBool(const QString& key);
    qint64 requiredInteger(const QString& key);
    double requiredNumber(const QString& key);

    std::optional<QString> optionalString(const QString& key);
    std::optional<bool> optionalBool(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    std::optional<double> optionalNumber(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);
    std::optional<QJsonArray> optionalArray(const QString& key);

    static std::optional<qint64> wholeNumber(const QJsonValue& value);

private:
    // The value when present and not null; records a failure for a missing required one.
    std::optional<QJsonValue> present(const QString& key, bool required);

    QJsonObject m_object;
    QString m_error;
};

} // namespace platform
