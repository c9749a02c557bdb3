/*
 * Keeps the simulated machine's power source and power-notice flag under one mutex, and turns each
 * change of the power information into a power-source notice. Screen locking keeps no state at
 * all: it only posts a distributed notification from the main loop. fromJson builds the object
 * before anything can observe it, so it writes the fields without taking the lock.
 */
#include "platform/sim/SimSystemEvents.h"

#include "platform/MainThread.h"
#include "platform/Notifications.h"
#include "platform/SystemEvents.h"

namespace platform::sim {

SimSystemEvents::PowerSource SimSystemEvents::powerSource() const
{
    std::lock_guard lock(m_mutex);
    return m_powerSource;
}

void SimSystemEvents::setPowerSource(PowerSource source)
{
    {
        std::lock_guard lock(m_mutex);
        m_powerSource = source;
    }
    // Posted after the lock is released, so whatever the notice runs can call powerSource()
    // without blocking on the non-recursive mutex.
    postPowerSourceNotice();
}

void SimSystemEvents::notePowerInformationChanged()
{
    postPowerSourceNotice();
}

bool SimSystemEvents::powerNoticesUnavailable() const
{
    std::lock_guard lock(m_mutex);
    return m_powerNoticesUnavailable;
}

void SimSystemEvents::lockScreen()
{
    runOnMain([] { DistributedNotificationCenter::shared().post(QString::fromLatin1(screenlock::screenIsLocked)); });
}

void SimSystemEvents::unlockScreen()
{
    runOnMain([] { DistributedNotificationCenter::shared().post(QString::fromLatin1(screenlock::screenIsUnlocked)); });
}

std::shared_ptr<SimSystemEvents> SimSystemEvents::fromJson(const QJsonObject& machine, QString* where, QString* why)
{
    auto events = std::make_shared<SimSystemEvents>();
    const QJsonValue source = machine.value(QStringLiteral("powerSource"));
    // Only null, "battery", "ac" and an absent field are accepted. Absent and "ac" both keep the
    // default ac. The match is case-sensitive, so "AC" is refused.
    if (source.isNull()) {
        events->m_powerSource = PowerSource::none;
    } else if (source.isString() && source.toString() == QLatin1String("battery")) {
        events->m_powerSource = PowerSource::battery;
    } else if (!source.isUndefined() && !(source.isString() && source.toString() == QLatin1String("ac"))) {
        *where = QStringLiteral("machine.powerSource");
        *why = QStringLiteral("must be \"ac\", \"battery\" or null");
        return nullptr;
    }
    const QJsonValue unavailable = machine.value(QStringLiteral("powerNoticesUnavailable"));
    if (!unavailable.isUndefined() && !unavailable.isBool()) {
        *where = QStringLiteral("machine.powerNoticesUnavailable");
        *why = QStringLiteral("must be true or false");
        return nullptr;
    }
    // An absent field reads as false through the default argument.
    events->m_powerNoticesUnavailable = unavailable.toBool(false);
    return events;
}

} // namespace platform::sim
