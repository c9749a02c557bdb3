#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace platform::sim {

// Reads the fields of a machine-description facet, remembering the first problem met with its place.
class FacetReader {
public:
    explicit FacetReader(QString* error) : m_error(error) {}

    bool failed() const { return m_failed; }
    void fail(const QString& path, const QString& message);

    bool knownKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> known);
    std::optional<QJsonObject> object(const QJsonValue& value, const QString& path);
    // An absent or null array reads as empty.
    QJsonArray array(const QJsonObject& o, const char* key, const QString& path);
    std::optional<QString> text(const QJsonObject& o, const char* key, const QString& path);
    std::optional<bool> boolean(const QJsonObject& o, const char* key, const QString& path);
    // A whole number from 0 to 2^53 (what a JSON number holds exactly).
    std::optional<quint64> whole(const QJsonObject& o, const char* key, const QString& path);
    // The required "display" field, naming one of `displayIDs`.
    std::optional<uint32_t> displayID(const QJsonObject& o, const QString& path, const QSet<uint32_t>& displayIDs);

private:
    QString* m_error;
    bool m_failed = false;
};

// Writes "path: message" to `error` (when given) and answers false, for readers that stop at the first
// problem.
bool failAt(QString* error, const QString& path, const QString& message);

// Appends one line to the file LUMIVO_SIM_TRACE names, when it names one.
void traceLine(const QString& line);

} // namespace platform::sim
