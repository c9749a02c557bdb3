#include "core/TelemetryStore.h"

#include "core/SettingsKeys.h"

TelemetryStore& TelemetryStore::shared()
{
    static auto* store = new TelemetryStore();
    return *store;
}

void TelemetryStore::send(const QString& signal, const Parameters& parameters)
{
    if (!SettingsKeys::analyticsEnabledPreference().read())
        return;
    Sink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
    }
    if (sink)
        sink(signal, parameters);
}

void TelemetryStore::setSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}
