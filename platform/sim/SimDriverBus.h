#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

namespace platform::sim {

// Lets the user (or a script) drive the simulated machine of a running Lumivo over the session bus:
// keys, the taps' time-outs, Accessibility trust and other applications. Only callers running as
// the same user are served.
class SimDriverBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvel.Lumivo.Machine")
public:
    static constexpr const char* objectPath = "/com/orvel/Lumivo/Machine";

    explicit SimDriverBus(QObject* parent = nullptr);
    // Serves the object on the session bus; false when there is no bus or the path is taken.
    bool registerOnSessionBus();

public Q_SLOTS:
    Q_SCRIPTABLE void KeyDown(int keyCode, qulonglong flags);
    Q_SCRIPTABLE void KeyUp(int keyCode, qulonglong flags);
    // A media key's press or release: key type 0 volume up, 1 volume down, 2 brightness up,
    // 3 brightness down, 7 mute, 16 play/pause, 17 next, 18 previous, 19 fast forward, 20 rewind.
    Q_SCRIPTABLE void MediaKey(int keyType, bool pressed, bool repeat, qulonglong flags);
    Q_SCRIPTABLE void TimeOutTaps();
    Q_SCRIPTABLE void DisableTapsByUserInput();
    Q_SCRIPTABLE void SetAccessibilityTrusted(bool trusted);
    Q_SCRIPTABLE void LaunchApplication(const QString& bundleIdentifier, qlonglong processIdentifier);
    Q_SCRIPTABLE bool ActivateApplication(qlonglong processIdentifier);
    Q_SCRIPTABLE bool TerminateApplication(qlonglong processIdentifier);

private:
    // Runs `serve` once the caller is known to run as this user and sends the reply it gives; otherwise
    // answers that only the same user may drive the machine. A call from this process is served at once.
    void serve(std::function<QDBusMessage(const QDBusMessage& request)> serve);
};

} // namespace platform::sim
