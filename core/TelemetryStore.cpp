#include "core/TelemetryStore.h"

#include "core/SettingsKeys.h"
#include "platform/Analytics.h"

TelemetryStore& TelemetryStore::shared()
{
    static auto* store = new TelemetryStore();
    return *store;
}

void TelemetryStore::send(const QString& signal, const Parameters& parameters)
{
    if (!SettingsKeys::analyticsEnabledPreference().read())
        return;
    if (!m_initFinished && SettingsKeys::analyticsEnabledPreference().read())
        startClient();
    deliver(signal, parameters);
}

void TelemetryStore::startClient()
{
    // Two threads sending their first signal at once start the client only once, and the second
    // waits here until "launch" is out, so no signal ever goes before it.
    std::lock_guard lock(m_startMutex);
    if (m_initFinished)
        return;
    platform::analytics::initialize(QString::fromLatin1(applicationID));
    deliver(QStringLiteral("launch"), {});
    m_initFinished = true;
}

void TelemetryStore::deliver(const QString& signal, const Parameters& parameters)
{
    Sink sink;
    {
        std::lock_guard lock(m_sinkMutex);
        sink = m_sink;
    }
    if (sink)
        sink(signal, parameters);
    else
        platform::analytics::signal(signal, parameters);
}

void TelemetryStore::setSink(Sink sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_sink = std::move(sink);
}
