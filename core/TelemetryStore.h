#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

// The only door to usage signals; silent unless the user allows usage analytics.
class TelemetryStore {
public:
    using Parameters = QMap<QString, QString>;
    using Sink = std::function<void(const QString& signal, const Parameters& parameters)>;

    static TelemetryStore& shared();

    // Sends a usage signal when analytics is enabled, else nothing.
    void send(const QString& signal, const Parameters& parameters = {});

    // Where enabled signals go. Nothing is sent anywhere until a sink is installed.
    void setSink(Sink sink);

private:
    std::mutex m_mutex;
    Sink m_sink;
};
