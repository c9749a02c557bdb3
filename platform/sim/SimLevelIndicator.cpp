/*
 * Keeps whether the simulated system level indicator is available, and a log of every request to
 * show it, both under one mutex. fromJson sets the starting availability from the machine
 * description, and record, requests and clearRequests manage the log.
 */
#include "platform/sim/SimLevelIndicator.h"

#include <QJsonObject>

namespace platform::sim {

// Absent or null gives an available indicator. Any key other than "available" fails before any
// value is looked at. {"available": false} makes the indicator unavailable, and {"available":
// "no"} fails at machine.levelIndicator.available.
std::shared_ptr<SimLevelIndicator> SimLevelIndicator::fromJson(const QJsonValue& indicator, QString* path, QString* message)
{
    auto result = std::make_shared<SimLevelIndicator>();
    if (indicator.isUndefined() || indicator.isNull())
        return result;
    const auto fail = [&](const QString& where, const QString& why) {
        *path = where;
        *message = why;
        return nullptr;
    };
    if (!indicator.isObject())
        return fail(QStringLiteral("machine.levelIndicator"), QStringLiteral("must be an object"));
    const QJsonObject o = indicator.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != QLatin1String("available"))
            return fail(QStringLiteral("machine.levelIndicator.") + it.key(), QStringLiteral("is not a known field"));
    if (o.contains(QLatin1String("available"))) {
        if (!o.value(QLatin1String("available")).isBool())
            return fail(QStringLiteral("machine.levelIndicator.available"), QStringLiteral("must be true or false"));
        result->m_available = o.value(QLatin1String("available")).toBool();
    }
    return result;
}

bool SimLevelIndicator::available() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

void SimLevelIndicator::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
}

void SimLevelIndicator::record(const osd::IndicatorRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Requests build up until clearRequests is called; requests() returns a copy.
    m_requests.push_back(request);
}

std::vector<osd::IndicatorRequest> SimLevelIndicator::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void SimLevelIndicator::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace platform::sim
