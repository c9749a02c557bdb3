#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace platform {
class BusService;
class BusCall;
} // namespace platform

namespace platform::sim {

// Lets the user (or a script) drive the simulated machine of a running Lumivo over the session bus:
// keys, the taps' time-outs, Accessibility trust and other applications. Only callers running as
// the same user are served. Interface com.orvel.Lumivo.Machine:
//   KeyDown(i keyCode, t flags), KeyUp(i keyCode, t flags);
//   MediaKey(i keyType, b pressed, b repeat, t flags): a media key's press or release: key type 0 volume
//     up, 1 volume down, 2 brightness up, 3 brightness down, 7 mute, 16 play/pause, 17 next, 18 previous,
//     19 fast forward, 20 rewind;
//   TimeOutTaps(), DisableTapsByUserInput(), SetAccessibilityTrusted(b trusted);
//   LaunchApplication(s bundleIdentifier, x processIdentifier);
//   ActivateApplication(x processIdentifier) -> b, TerminateApplication(x processIdentifier) -> b.
class SimDriverBus : public QObject {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/com/orvel/Lumivo/Machine";

    explicit SimDriverBus(QObject* parent = nullptr);
    // Serves the object on `service`'s connection.
    void serveOn(BusService& service);

private:
    // Runs `serve` once the caller is known to run as this user.
    void whenAllowed(const BusCall& call, std::function<void()> serve);
};

} // namespace platform::sim
