// Posts one distributed notification from a process of its own and leaves the bus at once, as
// `gdbus emit` does. Usage: post_and_leave <name>. Prints its unique bus name once the bus has the signal.
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: post_and_leave <name>\n");
        return 2;
    }
    if (!platform::DistributedNotificationCenter::shared().post(app.arguments().at(1)))
        return 1;
    // The bus reads a connection's messages in order: once it has answered this, it has the signal.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    std::printf("%s\n", qPrintable(QDBusConnection::sessionBus().baseService()));
    return 0;
}
