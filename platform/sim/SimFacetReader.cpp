/*
 * Implements the field readers that the machine-description parsers share. FacetReader keeps only
 * the first failure: fail writes "path: message" into the caller's string once and ignores every
 * later call. Callers can therefore keep reading after a problem and check failed() at the end.
 * Each typed reader treats an absent or null field as absent and reports a wrong type under
 * "path.key". failAt is the stateless form for readers that return at the first problem, and
 * traceLine appends lines to a file named by an environment variable.
 */
#include "platform/sim/SimFacetReader.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform::sim {

bool failAt(QString* error, const QString& path, const QString& message)
{
    if (error)
        *error = path + QStringLiteral(": ") + message;
    return false;
}

void FacetReader::fail(const QString& path, const QString& message)
{
    // Only the first problem is kept, because later failures, often consequences of the first,
    // would otherwise overwrite its message.
    if (m_failed)
        return;
    m_failed = true;
    if (m_error)
        *m_error = path + QStringLiteral(": ") + message;
}

bool FacetReader::knownKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> known)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Every key of the object must be one of `known`. The first unknown key fails under its
        // own path, and the message lists all the known names joined by commas.
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == QLatin1String(k); })) {
            QStringList names;
            for (const char* k : known)
                names.append(QString::fromLatin1(k));
            fail(path + QLatin1Char('.') + it.key(),
                 QStringLiteral("is not a known field (known: %1)").arg(names.join(QStringLiteral(", "))));
            return false;
        }
    }
    return true;
}

std::optional<QJsonObject> FacetReader::object(const QJsonValue& value, const QString& path)
{
    if (!value.isObject()) {
        fail(path, QStringLiteral("must be an object"));
        return std::nullopt;
    }
    return value.toObject();
}

QJsonArray FacetReader::array(const QJsonObject& o, const char* key, const QString& path)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An absent or null array is not a failure and reads as empty, so a loop over the result
    // simply does nothing.
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray()) {
        fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be an array"));
        return {};
    }
    return v.toArray();
}

std::optional<QString> FacetReader::text(const QJsonObject& o, const char* key, const QString& path)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a text"));
        return std::nullopt;
    }
    return v.toString();
}

std::optional<bool> FacetReader::boolean(const QJsonObject& o, const char* key, const QString& path)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool()) {
        fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be true or false"));
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<quint64> FacetReader::whole(const QJsonObject& o, const char* key, const QString& path)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Every whole number up to 2^53 is held exactly by a double, so values in this range survive
    // the conversion to quint64 unchanged.
    constexpr double limit = 9007199254740992.0; // 2^53
    const double d = v.toDouble(-1);
    if (!v.isDouble() || !(d >= 0 && d <= limit) || d != std::trunc(d)) {
        fail(path + QLatin1Char('.') + QLatin1String(key), QStringLiteral("must be a whole number from 0 to 2^53"));
        return std::nullopt;
    }
    return quint64(d);
}

std::optional<uint32_t> FacetReader::displayID(const QJsonObject& o, const QString& path, const QSet<uint32_t>& displayIDs)
{
    const auto id = whole(o, "display", path);
    // This stops on any failure already recorded, including a type error from whole, so a failed
    // reader never returns an id.
    if (failed())
        return std::nullopt;
    if (!id) {
        fail(path + QStringLiteral(".display"), QStringLiteral("is required"));
        return std::nullopt;
    }
    // The range test comes first so that a value above UINT32_MAX is not truncated into a matching
    // id; for example, 2^32 + 1 would otherwise become 1.
    if (*id > UINT32_MAX || !displayIDs.contains(uint32_t(*id))) {
        fail(path + QStringLiteral(".display"), QStringLiteral("names no display of the machine"));
        return std::nullopt;
    }
    return uint32_t(*id);
}

void traceLine(const QString& line)
{
    // The static mutex serializes appends from several threads so their lines do not interleave.
    // The variable is read on every call, so setting or clearing it takes effect at once, and a
    // file that cannot be opened drops the line silently.
    static std::mutex mutex;
    const QString path = qEnvironmentVariable("LUMIVO_SIM_TRACE");
    if (path.isEmpty())
        return;
    std::lock_guard lock(mutex);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

} // namespace platform::sim
