#include "platform/sim/SimDriverBus.h"

#include "platform/BusCallers.h"
#include "platform/sim/SimMachine.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <unistd.h>

namespace platform::sim {

namespace {

constexpr int64_t largestCode = 0xFFFF;

} // namespace

SimDriverBus::SimDriverBus(QObject* parent) : QObject(parent) {}

bool SimDriverBus::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
}

void SimDriverBus::serve(std::function<QDBusMessage(const QDBusMessage& request)> serve)
{
    if (!calledFromDBus()) {
        serve(QDBusMessage());
        return;
    }
    setDelayedReply(true);
    const QDBusMessage request = message();
    BusCallers::admit(request.service(), uint(::getuid()), BusCallers::requestWording(QStringLiteral("[Machine]")), this,
                      [request, connection = connection(), serve = std::move(serve)](BusCallers::Verdict verdict) mutable {
                          connection.send(verdict == BusCallers::Verdict::sameUser
                                              ? serve(request)
                                              : request.createErrorReply(QDBusError::AccessDenied,
                                                                         QStringLiteral("Only the same user may drive the machine")));
                      });
}

void SimDriverBus::KeyDown(int keyCode, qulonglong flags)
{
    serve([keyCode, flags](const QDBusMessage& request) {
        if (keyCode < 0 || keyCode > largestCode)
            return request.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("The key code must be 0 to 65535"));
        SimMachine::current().keyEvents().keyDown(keyCode, flags);
        return request.createReply();
    });
}

void SimDriverBus::KeyUp(int keyCode, qulonglong flags)
{
    serve([keyCode, flags](const QDBusMessage& request) {
        if (keyCode < 0 || keyCode > largestCode)
            return request.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("The key code must be 0 to 65535"));
        SimMachine::current().keyEvents().keyUp(keyCode, flags);
        return request.createReply();
    });
}

void SimDriverBus::MediaKey(int keyType, bool pressed, bool repeat, qulonglong flags)
{
    serve([keyType, pressed, repeat, flags](const QDBusMessage& request) {
        if (keyType < 0 || keyType > largestCode)
            return request.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("The key type must be 0 to 65535"));
        SimMachine::current().keyEvents().mediaKey(keyType, pressed, repeat, flags);
        return request.createReply();
    });
}

void SimDriverBus::TimeOutTaps()
{
    serve([](const QDBusMessage& request) {
        SimMachine::current().keyEvents().timeOutTaps();
        return request.createReply();
    });
}

void SimDriverBus::DisableTapsByUserInput()
{
    serve([](const QDBusMessage& request) {
        SimMachine::current().keyEvents().disableTapsByUserInput();
        return request.createReply();
    });
}

void SimDriverBus::SetAccessibilityTrusted(bool trusted)
{
    serve([trusted](const QDBusMessage& request) {
        SimMachine::current().keyEvents().setTrusted(trusted);
        return request.createReply();
    });
}

void SimDriverBus::LaunchApplication(const QString& bundleIdentifier, qlonglong processIdentifier)
{
    serve([bundleIdentifier, processIdentifier](const QDBusMessage& request) {
        if (processIdentifier <= 0 || bundleIdentifier.size() > 255)
            return request.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("The process identifier must be positive and the bundle identifier at most 255 characters"));
        workspace::RunningApplication application;
        application.processIdentifier = processIdentifier;
        if (!bundleIdentifier.isEmpty())
            application.bundleIdentifier = bundleIdentifier;
        application.localizedName = bundleIdentifier;
        SimMachine::current().applications().launch(application);
        return request.createReply();
    });
}

bool SimDriverBus::ActivateApplication(qlonglong processIdentifier)
{
    if (!calledFromDBus())
        return SimMachine::current().applications().activate(processIdentifier);
    serve([processIdentifier](const QDBusMessage& request) {
        return request.createReply(SimMachine::current().applications().activate(processIdentifier));
    });
    return false; // the reply is sent by `serve`
}

bool SimDriverBus::TerminateApplication(qlonglong processIdentifier)
{
    if (!calledFromDBus())
        return SimMachine::current().applications().terminate(processIdentifier);
    serve([processIdentifier](const QDBusMessage& request) {
        return request.createReply(SimMachine::current().applications().terminate(processIdentifier));
    });
    return false; // the reply is sent by `serve`
}

} // namespace platform::sim

#include "moc_SimDriverBus.cpp"
