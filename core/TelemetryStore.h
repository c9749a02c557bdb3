#pragma once

#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// The only door to usage signals; silent unless the user allows usage analytics.
class TelemetryStore {
public:
    using Parameters = QMap<QString, QString>;
    using Sink = std::function<void(const QString& signal, const Parameters& parameters)>;

    static TelemetryStore& shared();

    // Sends a usage signal when analytics is allowed, else nothing. Safe from any thread.
    void send(const QString& signal, const Parameters& parameters = {});
    // Hands a signal straight to the analytics client, whatever the preference says: the one signal that
    // follows analytics being switched off.
    void sendToClient(const QString& signal) { deliver(signal, {}); }
    // Configures the analytics client and sends "launch"; runs at most once per process.
    void startClient();
    bool initFinished() const { return m_initFinished; }

    // Replaces the analytics client (for tests); nullptr restores it.
    void setSink(Sink sink);
    // Lets the next allowed signal start the client again (for tests; the sink stays).
    void resetForTesting() { m_initFinished = false; }

    static constexpr const char* applicationID = "com.orvel.Lumivo";

private:
    void deliver(const QString& signal, const Parameters& parameters);

    std::atomic<bool> m_initFinished{false};
    std::mutex m_startMutex;
    std::mutex m_sinkMutex;
    Sink m_sink;
};
