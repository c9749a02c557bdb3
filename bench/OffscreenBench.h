#pragma once

// Set-up the offscreen view benchmarks share.
#include "core/DisplayStore.h"
#include "platform/sim/SimMachine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

// Offscreen, with settings and state folders of its own; made before the application.
struct OffscreenHome {
    OffscreenHome()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    }
    QTemporaryDir config;
    QTemporaryDir state;
};

// Loads the configured machine and waits for the first discovery of its displays; false (with a
// line naming `program`) when the machine description cannot be used.
inline bool startSimulatedDisplays(const char* program)
{
    QString error;
    auto machine = platform::sim::SimMachine::loadConfigured(&error);
    if (!machine) {
        std::fprintf(stderr, "%s: cannot use the machine description: %s\n", program, qPrintable(error));
        return false;
    }
    platform::sim::SimMachine::setCurrent(machine);
    DisplayStore& store = DisplayStore::shared();
    store.refreshDisplays();
    QElapsedTimer wait;
    wait.start();
    while (store.isRefreshing() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
}

// Notes that a widget painted itself (install it as the widget's event filter).
class PaintWatcher : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace bench
