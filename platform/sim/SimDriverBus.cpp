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

bool SimDriverBus::allowed()
{
    if (!calledFromDBus())
        return true;
    if (BusCallers::admit(message().service(), uint(::getuid()), BusCallers::requestWording(QStringLiteral("[Machine]")))
        == BusCallers::Verdict::sameUser)
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the same user may drive the machine"));
    return false;
}

void SimDriverBus::KeyDown(int keyCode, qulonglong flags)
{
    if (!allowed())
        return;
    if (keyCode < 0 || keyCode > largestCode) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The key code must be 0 to 65535"));
        return;
    }
    SimMachine::current().keyEvents().keyDown(keyCode, flags);
}

void SimDriverBus::KeyUp(int keyCode, qulonglong flags)
{
    if (!allowed())
        return;
    if (keyCode < 0 || keyCode > largestCode) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The key code must be 0 to 65535"));
        return;
    }
    SimMachine::current().keyEvents().keyUp(keyCode, flags);
}

void SimDriverBus::MediaKey(int keyType, bool pressed, bool repeat, qulonglong flags)
{
    if (!allowed())
        return;
    if (keyType < 0 || keyType > largestCode) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The key type must be 0 to 65535"));
        return;
    }
    SimMachine::current().keyEvents().mediaKey(keyType, pressed, repeat, flags);
}

void SimDriverBus::TimeOutTaps()
{
    if (allowed())
        SimMachine::current().keyEvents().timeOutTaps();
}

void SimDriverBus::DisableTapsByUserInput()
{
    if (allowed())
        SimMachine::current().keyEvents().disableTapsByUserInput();
}

void SimDriverBus::SetAccessibilityTrusted(bool trusted)
{
    if (allowed())
        SimMachine::current().keyEvents().setTrusted(trusted);
}

void SimDriverBus::LaunchApplication(const QString& bundleIdentifier, qlonglong processIdentifier)
{
    if (!allowed())
        return;
    if (processIdentifier <= 0 || bundleIdentifier.size() > 255) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("The process identifier must be positive and the bundle identifier at most 255 characters"));
        return;
    }
    workspace::RunningApplication application;
    application.processIdentifier = processIdentifier;
    if (!bundleIdentifier.isEmpty())
        application.bundleIdentifier = bundleIdentifier;
    application.localizedName = bundleIdentifier;
    SimMachine::current().applications().launch(application);
}

bool SimDriverBus::ActivateApplication(qlonglong processIdentifier)
{
    return allowed() && SimMachine::current().applications().activate(processIdentifier);
}

bool SimDriverBus::TerminateApplication(qlonglong processIdentifier)
{
    return allowed() && SimMachine::current().applications().terminate(processIdentifier);
}

} // namespace platform::sim

#include "moc_SimDriverBus.cpp"
