#pragma once

#include "platform/KeyEvents.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MediaApplicationWatcher;

// The keys the tap knows. The first five are the playback keys.
enum class MediaKey { playPause, previous, next, rewind, fastForward, brightnessUp, brightnessDown, volumeUp, volumeDown, mute };

// Which phase of a key is delivered (a key-down event always counts as a press).
enum class KeyPressMode { keyDown, keyUp, keyDownAndUp };

struct KeyEvent {
    int32_t keycode = 0;
    int32_t keyFlags = 0;
    bool keyPressed = false;
    bool keyRepeat = false;
    bool operator==(const KeyEvent&) const = default;
};

enum class EventTapError { eventTapCreationFailure, runLoopSourceCreationFailure };

namespace MediaKeys {
const std::vector<MediaKey>& allKeys();
bool isPlaybackKey(MediaKey key);
QString describe(EventTapError error);
// Key codes of key-down events: the brightness keys, and F14/F15 while the function-key switch is on.
std::optional<MediaKey> forKeyCode(int64_t keyCode);
// Key types of system-defined events, 0 to 20.
std::optional<MediaKey> forNXKeyType(int64_t keyType);
// A system-defined event of the auxiliary-key subtype whose key type is one of the ten known ones.
bool isWatchedMediaKeyEvent(const platform::keys::Event& event);
// The key a system-defined event's first data word carries.
KeyEvent decode(int64_t data1);
// Whether F14 and F15 count as brightness keys (on unless changed).
bool mapsFunctionKeysToBrightness();
void setMapsFunctionKeysToBrightness(bool maps);
} // namespace MediaKeys

// Receives the keys a tap takes. Lives on the main thread.
class MediaKeyTapDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void handleMediaKey(MediaKey key, const KeyEvent& event, std::optional<uint64_t> modifiers) = 0;
};

class MediaKeyTap;

// Owns the system's event tap, the thread whose run loop serves it, and the decision on each event.
class MediaKeyTapInternals : public std::enable_shared_from_this<MediaKeyTapInternals> {
public:
    ~MediaKeyTapInternals();

    // Read and written on the main thread only.
    MediaKeyTap* delegate = nullptr;

    // Makes a new tap, source and thread; keeps the callback when it worked. False, with the error, when not.
    bool startWatchingMediaKeys(bool restart, EventTapError* error);
    // Turns the tap on or off, on its own thread; only while it has a port and a run loop.
    void enableTap(bool enabled);
    // Tap thread: the answer for one event (the event to pass, or none to swallow it).
    std::optional<platform::keys::Event> processTapEvent(uint32_t type, const platform::keys::Event& event);
    // Main thread: the decision for one event.
    std::optional<platform::keys::Event> handle(const platform::keys::Event& event, uint32_t type);
    // Invalidates the source, stops the run loop and invalidates the port, each when present.
    void tearDown();

    platform::keys::TapPortPtr keyEventPort() const;
    std::shared_ptr<platform::RunLoop> runLoop() const;
    bool hasCallback() const;
    static QString runLoopQueueLabel() { return QStringLiteral("MediaKeyTap Runloop"); }

private:
    bool startKeyEventTap(const platform::keys::TapCallback& callback, bool restart, EventTapError* error);

    // The tap thread sets the run loop while the main thread reads it: both go through this lock.
    mutable std::mutex m_lock;
    platform::keys::TapPortPtr m_keyEventPort;
    std::shared_ptr<platform::keys::RunLoopSource> m_runLoopSource;
    platform::keys::TapCallback m_callback;
    std::shared_ptr<platform::RunLoop> m_runLoop;
};

// Watches the media keys of the user's session and hands the watched ones to its delegate. Main thread.
class MediaKeyTap : public QObject {
    Q_OBJECT
public:
    MediaKeyTap(MediaKeyTapDelegate* delegate, KeyPressMode mode, bool observeBuiltIn, std::vector<MediaKey> keys = {},
                QObject* parent = nullptr);
    ~MediaKeyTap() override;

    void start();
    void stop();
    // Makes a new system tap, ahead of any made since (called by the watcher when a player starts).
    void restart();
    // This application became active.
    void activate();
    // Maps, filters and delivers one key.
    void handleKeyEvent(const KeyEvent& event, bool fromKeyDown, std::optional<uint64_t> modifiers);

    MediaKeyTapDelegate* delegate() const { return m_delegate; }
    KeyPressMode keyPressMode() const { return m_keyPressMode; }
    bool observeBuiltIn() const { return m_observeBuiltIn; }
    const std::vector<MediaKey>& keysToWatch() const { return m_keysToWatch; }
    bool interceptMediaKeys() const { return m_interceptMediaKeys; }
    // A change turns the system tap on or off.
    void setInterceptMediaKeys(bool intercept);

    MediaApplicationWatcher& mediaApplicationWatcher() const { return *m_watcher; }
    const std::shared_ptr<MediaKeyTapInternals>& internals() const { return m_internals; }
    // The last start or restart failed.
    std::optional<EventTapError> failure() const { return m_failure; }

    // Whether a key press counts under a mode.
    static bool delivers(KeyPressMode mode, bool keyPressed);

private:
    void failed(EventTapError error);

    QPointer<MediaKeyTapDelegate> m_delegate;
    MediaApplicationWatcher* m_watcher;
    std::shared_ptr<MediaKeyTapInternals> m_internals = std::make_shared<MediaKeyTapInternals>();
    KeyPressMode m_keyPressMode;
    bool m_observeBuiltIn;
    std::vector<MediaKey> m_keysToWatch;
    bool m_interceptMediaKeys = false;
    std::optional<EventTapError> m_failure;
};
