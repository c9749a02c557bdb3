#pragma once

#include "platform/RunLoop.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Key events of the user's session, the event taps that see them first, the Accessibility trust
// that taps need, and global hot keys.
namespace platform::keys {

enum EventType : uint32_t {
    keyDown = 10,
    keyUp = 11,
    systemDefined = 14,
    // Pseudo-events a tap's callback receives when the system turned it off.
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

constexpr uint64_t maskBit(EventType type) { return uint64_t(1) << type; }

// Modifier flags of an event.
constexpr uint64_t flagShift = 0x20000;
constexpr uint64_t flagControl = 0x40000;
constexpr uint64_t flagOption = 0x80000;
constexpr uint64_t flagCommand = 0x100000;
constexpr uint64_t flagFunction = 0x800000;
// The four that make a key combination.
constexpr uint64_t combinationFlags = flagShift | flagControl | flagOption | flagCommand;

// The subtype of a system-defined event that carries an auxiliary (media) key.
constexpr int16_t auxiliaryKeySubtype = 8;

struct Event {
    uint32_t type = keyDown;
    int64_t keyCode = 0;  // key events: the virtual key code
    uint64_t flags = 0;   // modifier flags
    bool autorepeat = false;
    int16_t subtype = 0;  // system-defined events
    int64_t data1 = 0;    // system-defined events: the first data word
    bool operator==(const Event&) const = default;
};

// A media key as the keyboard sends it: a system-defined event whose first data word holds the key
// type (bits 16-31), 0x0A (pressed) or 0x0B (released) in bits 8-15, and the repeat flag in bit 0.
Event mediaKeyEvent(int keyType, bool pressed, bool repeat = false, uint64_t flags = 0);
Event keyEvent(EventType type, int64_t keyCode, uint64_t flags = 0, bool autorepeat = false);

// Called with the event type and the event on the thread whose run loop holds the tap's source; returns
// the event to pass on, or none to drop it.
using TapCallback = std::function<std::optional<Event>(uint32_t type, const Event& event)>;

class TapPort;
using TapPortPtr = std::shared_ptr<TapPort>;

// An active tap on the user's session, first in line for the event types of its mask.
class TapPort {
public:
    TapPort(uint64_t mask, TapCallback callback) : m_mask(mask), m_callback(std::move(callback)) {}

    uint64_t mask() const { return m_mask; }
    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    bool isValid() const { return m_valid.load(); }
    // The port sees no event any more.
    void invalidate()
    {
        m_valid.store(false);
        m_enabled.store(false);
    }
    // The run loop its source was added to; none before that.
    std::shared_ptr<RunLoop> runLoop() const;
    void attach(const std::shared_ptr<RunLoop>& loop);
    const TapCallback& callback() const { return m_callback; }

private:
    const uint64_t m_mask;
    const TapCallback m_callback;
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_valid{true};
    mutable std::mutex m_mutex;
    std::weak_ptr<RunLoop> m_runLoop;
};

// Makes a tap at the head of the session's tap list; none when the system refuses (no Accessibility trust).
TapPortPtr createSessionTap(uint64_t mask, TapCallback callback);

// What ties a port to a run loop.
class RunLoopSource {
public:
    explicit RunLoopSource(TapPortPtr port) : m_port(std::move(port)) {}
    // Events of the port are handled on that loop's thread from now on.
    void addTo(const std::shared_ptr<RunLoop>& loop);
    void invalidate() { m_valid.store(false); }
    bool isValid() const { return m_valid.load(); }

private:
    TapPortPtr m_port;
    std::atomic<bool> m_valid{true};
};

// None when the port is not valid or the system fails to make one.
std::shared_ptr<RunLoopSource> createRunLoopSource(const TapPortPtr& port);

} // namespace platform::keys

namespace platform::accessibility {

// Posted by the system whenever an application's Accessibility permission changed.
constexpr const char* trustChangedNotification = "com.apple.accessibility.api";

// Whether this process may watch the user's input (and so make event taps).
bool isProcessTrusted();
// Calls `fn` on the main loop after each change notice, until `context` goes: the machine's own, and the
// session-bus notification of that name from anyone else.
void observeTrustChanges(QObject* context, std::function<void()> fn);

// Shows the user where the permission is granted. The machine, which holds the permission, records the
// request; in a desktop session the desktop's accessibility settings open as well, when installed.
// False when no settings window could be opened.
bool openSettings();
// Starts the desktop's accessibility settings; false when none is installed. Tests replace it.
using SettingsLauncher = std::function<bool()>;
SettingsLauncher& desktopSettingsLauncher();

} // namespace platform::accessibility

namespace platform::hotkeys {

// A key with its combination flags (platform::keys::combinationFlags).
struct Combination {
    int64_t keyCode = 0;
    uint64_t modifiers = 0;
    bool operator==(const Combination&) const = default;
};

// Claims the combination for this process: `handler` runs on the main loop with true when it is
// pressed and false when it is released. 0 when the combination is held already.
int registerHotKey(Combination combination, std::function<void(bool pressed)> handler);
void unregisterHotKey(int token);

} // namespace platform::hotkeys
