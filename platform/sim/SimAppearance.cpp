/*
 * Keeps the simulated system appearance, Night Shift and True Tone behind one mutex, records each
 * request a client makes to switch them, and reads their starting state from a machine
 * description. Changes are made under the lock, and notices are sent after it is released: a flip
 * of the appearance also writes the global defaults domain and posts a distributed notification
 * from the main loop, a Night Shift change posts its status, and a True Tone request changes state
 * without any notice. parseAppearance checks every field first, then writes all three states in
 * one locked step through its friend access, leaving the recorded requests untouched.
 */
#include "platform/sim/SimAppearance.h"

#include "platform/sim/SimFacetReader.h"
#include "platform/Defaults.h"
#include "platform/MainThread.h"
#include "platform/Notifications.h"

#include <QStringList>

namespace platform::sim {

bool SimAppearance::dark() const
{
    std::lock_guard lock(m_mutex);
    return m_dark;
}

void SimAppearance::changeAppearance(bool dark)
{
    // The compare and the write happen in one locked step, so two concurrent calls cannot both see
    // a change.
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = m_dark != dark;
        m_dark = dark;
    }
    // The defaults are written on every call, changed or not, so they always match the latest
    // call.
    const QString key = QStringLiteral("AppleInterfaceStyle");
    DefaultsDomain& global = DefaultsDomain::named(QStringLiteral("NSGlobalDomain"));
    if (dark)
        global.setObject(key, QStringLiteral("Dark"));
    else
        global.removeObject(key);
    // Only an actual flip posts. Calling twice with true posts once.
    if (changed)
        runOnMain([] { DistributedNotificationCenter::shared().post(QStringLiteral("AppleInterfaceThemeChangedNotification")); });
}

void SimAppearance::switchAppearance(bool dark)
{
    {
        std::lock_guard lock(m_mutex);
        // The switch is recorded even when it leaves the appearance as it was.
        m_appearanceSwitches.push_back(dark);
    }
    changeAppearance(dark);
}

std::vector<bool> SimAppearance::appearanceSwitches() const
{
    std::lock_guard lock(m_mutex);
    return m_appearanceSwitches;
}

SimNightShift SimAppearance::nightShift() const
{
    std::lock_guard lock(m_mutex);
    return m_nightShift;
}

void SimAppearance::setNightShiftSupported(bool supported)
{
    std::lock_guard lock(m_mutex);
    m_nightShift.supported = supported;
    // Turning support off also turns Night Shift off, which keeps enabled from being set without
    // supported.
    if (!supported)
        m_nightShift.enabled = false;
}

void SimAppearance::changeNightShift(bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        // An unsupported facility, or a value that is already set, returns without posting any
        // status.
        if (!m_nightShift.supported || m_nightShift.enabled == enabled)
            return;
        m_nightShift.enabled = enabled;
    }
    // The status is posted after the lock is released.
    postNightShiftStatus();
}

bool SimAppearance::requestNightShift(bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded even when it is refused.
        m_nightShiftRequests.push_back(enabled);
        if (!m_nightShift.supported)
            return false;
    }
    // When Night Shift is supported the request reports true even if it was already in that state;
    // in that case changeNightShift posts nothing.
    changeNightShift(enabled);
    return true;
}

std::vector<bool> SimAppearance::nightShiftRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_nightShiftRequests;
}

SimTrueTone SimAppearance::trueTone() const
{
    std::lock_guard lock(m_mutex);
    return m_trueTone;
}

void SimAppearance::setTrueTone(SimTrueTone trueTone)
{
    std::lock_guard lock(m_mutex);
    m_trueTone = trueTone;
}

bool SimAppearance::requestTrueTone(bool enabled)
{
    // The whole request runs under the lock and posts no notice.
    std::lock_guard lock(m_mutex);
    m_trueToneRequests.push_back(enabled);
    // It needs both supported and available; enabled alone is not enough.
    if (!m_trueTone.supported || !m_trueTone.available)
        return false;
    m_trueTone.enabled = enabled;
    return true;
}

std::vector<bool> SimAppearance::trueToneRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_trueToneRequests;
}

namespace {

// Reads the Boolean fields of `key`'s object into `fields` (name and destination), refusing others.
bool booleans(const QJsonObject& machine, const char* key, std::initializer_list<std::pair<const char*, bool*>> fields,
              QString* error)
{
    const QString path = QStringLiteral("machine.") + QLatin1String(key);
    const QJsonValue v = machine.value(QLatin1String(key));
    // A missing or null key leaves every destination at its current value.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isObject())
        return failAt(error, path, QStringLiteral("must be an object"));
    const QJsonObject o = v.toObject();
    QStringList known;
    for (const auto& [name, into] : fields)
        known.append(QLatin1String(name));
    // Every field is checked before any is written, so a bad field leaves all destinations
    // untouched.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            return failAt(error, path + QLatin1Char('.') + it.key(),
                        QStringLiteral("is not a known field (known: %1)").arg(known.join(QStringLiteral(", "))));
        if (!it.value().isBool())
            return failAt(error, path + QLatin1Char('.') + it.key(), QStringLiteral("must be true or false"));
    }
    for (const auto& [name, into] : fields)
        *into = o.value(QLatin1String(name)).toBool(*into);
    return true;
}

} // namespace

bool parseAppearance(const QJsonObject& machine, SimAppearance& appearance, QString* error)
{
    const QJsonValue theme = machine.value(QStringLiteral("appearance"));
    // A missing or null appearance means light. Any other value except "light" or "dark" fails.
    const bool dark = theme == QJsonValue(QStringLiteral("dark"));
    if (!dark && theme != QJsonValue(QStringLiteral("light")) && !theme.isUndefined() && !theme.isNull())
        return failAt(error, QStringLiteral("machine.appearance"), QStringLiteral("must be \"light\" or \"dark\""));

    // A described facility is supported (and True Tone available) unless it says otherwise; neither is on unless it says so.
    SimNightShift nightShift;
    // If a nightShift object is present, supported defaults to true; an explicit "supported":
    // false inside the object overrides it.
    if (machine.value(QStringLiteral("nightShift")).isObject())
        nightShift.supported = true;
    if (!booleans(machine, "nightShift", {{"supported", &nightShift.supported}, {"enabled", &nightShift.enabled}}, error))
        return false;
    // {"supported": false, "enabled": true} fails here.
    if (!nightShift.supported && nightShift.enabled)
        return failAt(error, QStringLiteral("machine.nightShift.enabled"), QStringLiteral("needs Night Shift supported"));

    SimTrueTone trueTone;
    if (machine.value(QStringLiteral("trueTone")).isObject())
        trueTone.supported = trueTone.available = true;
    if (!booleans(machine, "trueTone",
                  {{"supported", &trueTone.supported}, {"available", &trueTone.available}, {"enabled", &trueTone.enabled}},
                  error))
        return false;
    // An object with "supported": false must also state "available": false, or parsing fails here.
    if (!trueTone.supported && trueTone.available)
        return failAt(error, QStringLiteral("machine.trueTone.available"), QStringLiteral("needs True Tone supported"));

    // The state is written only after every check passes, so a failed parse leaves the appearance
    // as it was.
    std::lock_guard lock(appearance.m_mutex);
    appearance.m_dark = dark;
    appearance.m_nightShift = nightShift;
    appearance.m_trueTone = trueTone;
    return true;
}

} // namespace platform::sim
