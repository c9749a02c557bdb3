#pragma once

// Set-up the offscreen view benchmarks share.
#include "core/DisplayStore.h"
#include "platform/GuiApplication.h"
#include "platform/sim/SimMachine.h"
#include "ui/Animation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTemporaryDir>

#include <algorithm>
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

// The count given as the first argument (at least `least`), else `fallback`.
inline int countArgument(int argc, char** argv, int least, int fallback)
{
    return argc > 1 ? std::max(least, QString::fromLocal8Bit(argv[1]).toInt()) : fallback;
}

// Once the application exists: closing a window does not end it, and nothing animates (a fade would be
// timed with what it shows).
inline void stillViews()
{
    QApplication::setQuitOnLastWindowClosed(false);
    ui::setAnimationsEnabled(false);
}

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

// Serves events until `watcher` saw a paint, for at most five seconds from `since`; whether it did.
inline bool serveUntilPainted(const PaintWatcher& watcher, const QElapsedTimer& since)
{
    while (!watcher.painted && since.elapsed() < 5000)
        QCoreApplication::processEvents();
    return watcher.painted;
}

} // namespace bench
