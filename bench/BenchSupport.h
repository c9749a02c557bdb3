#pragma once

// Small pieces the benchmark programs share.
#include <QDBusConnection>

#include <algorithm>
#include <cstdio>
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

} // namespace bench
