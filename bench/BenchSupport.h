#pragma once

// Small pieces the benchmark programs share.
#include "platform/ApplicationBusClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The programs that talk to Lumivo need a session bus of their own; false (with a line) without one.
inline bool haveSessionBus()
{
    if (QDBusConnection::sessionBus().isConnected())
        return true;
    std::fprintf(stderr, "No session bus: run under dbus-run-session.\n");
    return false;
}

// The name the running application owns on the session bus.
inline QString applicationBusName()
{
    return QString::fromLatin1(ApplicationBusClient::serviceName);
}

inline bool applicationRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(applicationBusName()).value();
}

// Serves the event loop until `done` holds or `ms` passed; whether it held.
inline bool serveUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace bench
