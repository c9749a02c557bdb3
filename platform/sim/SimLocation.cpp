/*
 * Simulates the location service an application talks to: its authorisation, the answer to one
 * request, and logs of requests and manager settings, all under one mutex. fromJson sets the
 * starting authorisation, whether an undecided request is granted, the described coordinates and a
 * forced failure. requestAuthorization and requestLocation then act on that state and record each
 * call.
 */
#include "platform/sim/SimLocation.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>

namespace platform::sim {

using location::Authorization;

Authorization SimLocation::authorization() const
{
    std::lock_guard lock(m_mutex);
    return m_authorization;
}

void SimLocation::setAuthorization(Authorization authorization)
{
    std::lock_guard lock(m_mutex);
    m_authorization = authorization;
}

// Recorded every time, but only an undecided authorisation changes. With grantOnRequest it becomes
// when-in-use, otherwise denied; a denied or restricted one stays as it is.
void SimLocation::requestAuthorization()
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(QStringLiteral("authorization"));
    if (m_authorization == Authorization::notDetermined)
        m_authorization = m_grantOnRequest ? Authorization::authorizedWhenInUse : Authorization::denied;
}

SimLocation::Answer SimLocation::requestLocation()
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(QStringLiteral("location"));
    // Checked before the failure flag, so an application that may not ask gets the permission
    // error even when the service is set to fail.
    if (m_authorization != Authorization::authorizedWhenInUse)
        return {{}, QStringLiteral("The application may not use the location")};
    if (m_fails || m_locations.empty())
        return {{}, QStringLiteral("The location is unknown")};
    // Every described location is returned, not only the last one.
    return {m_locations, QString()};
}

void SimLocation::setLocations(std::vector<location::Coordinate> locations)
{
    std::lock_guard lock(m_mutex);
    m_locations = std::move(locations);
}

void SimLocation::setFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_fails = fails;
}

std::vector<QString> SimLocation::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::pair<QString, QVariant>> SimLocation::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void SimLocation::noteSetting(const QString& name, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_settings.emplace_back(name, value);
}

// Errors name fields under "machine.location". An unknown key fails before any value is read.
std::shared_ptr<SimLocation> SimLocation::fromJson(const QJsonValue& value, QString* where, QString* why)
{
    auto result = std::make_shared<SimLocation>();
    if (value.isUndefined() || value.isNull())
        return result;
    const auto fail = [&](const QString& field, const QString& message) {
        *where = QStringLiteral("machine.location") + field;
        *why = message;
        return nullptr;
    };
    if (!value.isObject())
        return fail(QString(), QStringLiteral("must be an object"));
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!QStringList{QStringLiteral("authorization"), QStringLiteral("grantOnRequest"), QStringLiteral("locations"),
                         QStringLiteral("fails")}.contains(it.key()))
            return fail(QStringLiteral(".") + it.key(), QStringLiteral("is not a known field"));

    const QJsonValue authorization = o.value(QStringLiteral("authorization"));
    if (!authorization.isUndefined()) {
        // A value that is not a string reads as empty text, so it fails with the list of allowed
        // names. The description's "authorized" becomes when-in-use.
        const QString text = authorization.toString();
        if (text == QLatin1String("notDetermined"))
            result->m_authorization = Authorization::notDetermined;
        else if (text == QLatin1String("authorized"))
            result->m_authorization = Authorization::authorizedWhenInUse;
        else if (text == QLatin1String("denied"))
            result->m_authorization = Authorization::denied;
        else if (text == QLatin1String("restricted"))
            result->m_authorization = Authorization::restricted;
        else
            return fail(QStringLiteral(".authorization"), QStringLiteral("must be \"notDetermined\", \"authorized\", \"denied\" or \"restricted\""));
    }
    // Both flags are type-checked before either is read, so the toBool defaults below apply only
    // to absent keys.
    for (const char* key : {"grantOnRequest", "fails"}) {
        const QJsonValue flag = o.value(QLatin1String(key));
        if (!flag.isUndefined() && !flag.isBool())
            return fail(QStringLiteral(".") + QLatin1String(key), QStringLiteral("must be true or false"));
    }
    result->m_grantOnRequest = o.value(QStringLiteral("grantOnRequest")).toBool(true);
    result->m_fails = o.value(QStringLiteral("fails")).toBool(false);

    const QJsonValue locations = o.value(QStringLiteral("locations"));
    if (!locations.isUndefined() && !locations.isArray())
        return fail(QStringLiteral(".locations"), QStringLiteral("must be an array"));
    const QJsonArray array = locations.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString at = QStringLiteral(".locations[%1]").arg(i);
        // An entry that is not an object reads as an empty one, so the error is reported at its
        // latitude.
        const QJsonObject l = array.at(i).toObject();
        const QJsonValue latitude = l.value(QStringLiteral("latitude"));
        const QJsonValue longitude = l.value(QStringLiteral("longitude"));
        // The bounds are inclusive: 90 and -180 pass, and 90.5 fails. The string "52.5" fails,
        // because only JSON numbers count.
        if (!latitude.isDouble() || std::abs(latitude.toDouble()) > 90)
            return fail(at + QStringLiteral(".latitude"), QStringLiteral("must be a number from -90 to 90"));
        if (!longitude.isDouble() || std::abs(longitude.toDouble()) > 180)
            return fail(at + QStringLiteral(".longitude"), QStringLiteral("must be a number from -180 to 180"));
        result->m_locations.push_back({latitude.toDouble(), longitude.toDouble()});
    }
    return result;
}

} // namespace platform::sim
