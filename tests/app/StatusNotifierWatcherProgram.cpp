// A StatusNotifierWatcher without a host in a program of its own, served on its main thread: tests stop it
// (SIGSTOP) as a desktop panel hangs, when it keeps its name on the session bus and answers nothing, and
// let it go on. Says "ready" once it owns the name.
#include "FakeStatusNotifierWatcher.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeStatusNotifierWatcher watcher(false);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
