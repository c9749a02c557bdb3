// Calls Open on an application's bus object from a separate process, as the command-line tool does.
// Usage: open_caller <service> <as-link: 0|1|leave> <url>...   or   open_caller <service> activate
// "leave" prints the caller's unique bus name, sends the call and exits without waiting for its answer;
// "activate" calls Activate instead, as a second start without links does.
// open_caller <service> burst <count> <length> sends <count> Open calls, each with one link of <length>
// characters, without waiting for any answer, prints its unique bus name once all have left, and stays
// on the bus until its standard input closes.
// open_caller <service> calls <count> <length> sends them one by one, each waiting for its answer, and
// prints how many were answered.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cstdio>

namespace {

int burst(const QString& service, int count, int length)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString prefix = QStringLiteral("lumivo://activate-preset?name=");
    const QStringList links{prefix + QString(std::max<qsizetype>(0, length - prefix.size()), QLatin1Char('x'))};
    for (int i = 0; i < count; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/com/orvel/Lumivo"),
                                                           QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        call.setAutoStartService(false);
        call << links << QVariantMap();
        bus.send(call);
    }
    // The bus reads a connection's messages in order: once it has answered this, it has all of them.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    std::printf("%s\n", qPrintable(bus.baseService()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Sends <count> Open calls one after the other, each waiting for its answer; prints how many were
// answered without an error.
int calls(const QString& service, int count, int length)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString prefix = QStringLiteral("lumivo://activate-preset?name=");
    const QStringList links{prefix + QString(std::max<qsizetype>(0, length - prefix.size()), QLatin1Char('x'))};
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/com/orvel/Lumivo"),
                                                           QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        call.setAutoStartService(false);
        call << links << QVariantMap();
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
            ++answered;
    }
    std::printf("%d\n", answered);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: open_caller <service> <as-link|leave> <url>...\n");
        return 2;
    }
    if (args[2] == QLatin1String("burst") && args.size() == 5)
        return burst(args[1], args[3].toInt(), args[4].toInt());
    if (args[2] == QLatin1String("calls") && args.size() == 5)
        return calls(args[1], args[3].toInt(), args[4].toInt());
    const bool activate = args[2] == QLatin1String("activate");
    QDBusMessage call = QDBusMessage::createMethodCall(args[1], QStringLiteral("/com/orvel/Lumivo"), QStringLiteral("org.freedesktop.Application"),
                                                       activate ? QStringLiteral("Activate") : QStringLiteral("Open"));
    call.setAutoStartService(false);
    QVariantMap platformData;
    if (args[2] == QLatin1String("1"))
        platformData.insert(QStringLiteral("lumivo-opened-as-link"), true);
    if (activate)
        call << platformData;
    else
        call << args.mid(3) << platformData;
    if (args[2] == QLatin1String("leave")) {
        std::printf("%s\n", qPrintable(QDBusConnection::sessionBus().baseService()));
        std::fflush(stdout);
        // A blocking call with a short time-out makes sure the call left before this process does.
        QDBusConnection::sessionBus().call(call, QDBus::Block, 100);
        return 0;
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // On standard output: Qt may add warnings of its own to standard error as the process ends.
        std::printf("%s\n", qPrintable(reply.errorName()));
        return 1;
    }
    return 0;
}
