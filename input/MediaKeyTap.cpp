/*
 * Turns the key events of the session into media-key callbacks. MediaKeyTapInternals creates a
 * session event tap for key-down and system-defined events and serves it from the run loop of a
 * detached thread; each event is sent to the main thread, where handle decides whether to pass or
 * swallow it and calls the delegates, while the tap thread waits for the answer. MediaKeyTap owns
 * the internals and a MediaApplicationWatcher and starts both; it turns the tap on or off through
 * setInterceptMediaKeys and tears the tap down before building a new one on restart. The MediaKeys
 * functions map key codes and key types to MediaKey values.
 */
#include "input/MediaKeyTap.h"

#include "input/MediaApplicationWatcher.h"
#include "platform/Console.h"
#include "platform/DisplayFacts.h"
#include "platform/MainThread.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"
#include "platform/Variants.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include <pthread.h>

using platform::keys::Event;

namespace {

// Atomic, so setting and reading the switch need no lock.
std::atomic<bool> functionKeysAreBrightness{true};

// The keys of system-defined events, by key type.
constexpr std::array<std::optional<MediaKey>, 21> nxKeyTypes{
    MediaKey::volumeUp,   MediaKey::volumeDown, MediaKey::brightnessUp, MediaKey::brightnessDown, std::nullopt,
    std::nullopt,         std::nullopt,         MediaKey::mute,         std::nullopt,            std::nullopt,
    std::nullopt,         std::nullopt,         std::nullopt,           std::nullopt,            std::nullopt,
    std::nullopt,         MediaKey::playPause,  MediaKey::next,         MediaKey::previous,      MediaKey::fastForward,
    MediaKey::rewind,
};

constexpr int64_t keyCodeField = 9; // the keyboard key-code field of an event

// Whether the pointer is on a built-in display: the first screen whose frame holds it decides.
bool pointerOnBuiltInDisplay()
{
    // With no screens, the pointer cannot be on a built-in one.
    const std::vector<platform::screens::Screen> screens = platform::screens::screens();
    if (screens.empty())
        return false;
    const QPointF flipped = platform::pointer::mouseLocation();
    // y is mirrored about the first screen's height before being compared with the frames: on a
    // first screen 900 high, y 100 becomes 800.
    const QPointF location(flipped.x(), screens.front().frame.height() - flipped.y());
    for (const auto& screen : screens) {
        const QRectF frame(screen.frame);
        // Half-open test: a point on a frame's right or bottom edge is not inside that frame.
        if (location.x() >= frame.left() && location.x() < frame.right() && location.y() >= frame.top()
            && location.y() < frame.bottom()) {
            const auto number = platform::wholeNumber(screen.deviceDescription.value(QStringLiteral("NSScreenNumber")));
            // The screen number must be a whole number that fits in 32 bits; a missing or
            // out-of-range one counts as not built-in, and later screens are not tried.
            return number && *number >= 0 && *number <= 0xFFFFFFFF && platform::displays::isBuiltIn(uint32_t(*number));
        }
    }
    return false;
}

bool watches(const MediaKeyTap& tap, MediaKey key)
{
    const auto& keys = tap.keysToWatch();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

namespace MediaKeys {

const std::vector<MediaKey>& allKeys()
{
    static const std::vector<MediaKey> keys{MediaKey::playPause,    MediaKey::previous,       MediaKey::next,
                                            MediaKey::rewind,       MediaKey::fastForward,    MediaKey::brightnessUp,
                                            MediaKey::brightnessDown, MediaKey::volumeUp,     MediaKey::volumeDown,
                                            MediaKey::mute};
    return keys;
}

bool isPlaybackKey(MediaKey key)
{
    // Relies on the enum order: the five playback keys come first, so every value up to
    // fastForward is a playback key.
    return int(key) <= int(MediaKey::fastForward);
}

QString describe(EventTapError error)
{
    switch (error) {
    case EventTapError::eventTapCreationFailure:
        return QStringLiteral("Event tap creation failed: is your application sandboxed?");
    case EventTapError::runLoopSourceCreationFailure:
        return QStringLiteral("Runloop source creation failed");
    }
    // Reached only for a value outside the enum, which gets an empty string.
    return {};
}

std::optional<MediaKey> forKeyCode(int64_t keyCode)
{
    switch (keyCode) {
    case 144:
        return MediaKey::brightnessUp;
    case 145:
        return MediaKey::brightnessDown;
    case 107: // F14
        // While the switch is off, F14 and F15 map to nothing and pass through as ordinary keys.
        return mapsFunctionKeysToBrightness() ? std::optional(MediaKey::brightnessDown) : std::nullopt;
    case 113: // F15
        return mapsFunctionKeysToBrightness() ? std::optional(MediaKey::brightnessUp) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<MediaKey> forNXKeyType(int64_t keyType)
{
    // A negative key type, or one of 21 or more, yields no key instead of indexing past the table.
    if (keyType < 0 || keyType >= int64_t(nxKeyTypes.size()))
        return std::nullopt;
    return nxKeyTypes[size_t(keyType)];
}

KeyEvent decode(int64_t data1)
{
    // Only the low 32 bits count: for 0x00100A00 the key code is 16, the flags are 0x0A00, the key
    // is pressed because bits 8 to 15 hold 0x0A, and it is not a repeat because bit 0 is clear.
    const uint32_t word = uint32_t(uint64_t(data1) & 0xFFFFFFFFu);
    KeyEvent event;
    event.keycode = int32_t(word >> 16);
    event.keyFlags = int32_t(word & 0xFFFF);
    event.keyPressed = ((word >> 8) & 0xFF) == 0x0A;
    event.keyRepeat = (word & 1) != 0;
    return event;
}

bool isWatchedMediaKeyEvent(const Event& event)
{
    return event.type == platform::keys::systemDefined && event.subtype == platform::keys::auxiliaryKeySubtype
        && forNXKeyType(decode(event.data1).keycode).has_value();
}

bool mapsFunctionKeysToBrightness()
{
    return functionKeysAreBrightness.load();
}

void setMapsFunctionKeysToBrightness(bool maps)
{
    functionKeysAreBrightness.store(maps);
}

} // namespace MediaKeys

// --- the internals ---

MediaKeyTapInternals::~MediaKeyTapInternals()
{
    tearDown();
}

platform::keys::TapPortPtr MediaKeyTapInternals::keyEventPort() const
{
    std::lock_guard lock(m_lock);
    return m_keyEventPort;
}

std::shared_ptr<platform::RunLoop> MediaKeyTapInternals::runLoop() const
{
    std::lock_guard lock(m_lock);
    return m_runLoop;
}

bool MediaKeyTapInternals::hasCallback() const
{
    std::lock_guard lock(m_lock);
    return bool(m_callback);
}

bool MediaKeyTapInternals::startWatchingMediaKeys(bool restart, EventTapError* error)
{
    // The callback holds only a weak reference, so a tap thread that outlives the internals passes
    // events unchanged.
    std::weak_ptr<MediaKeyTapInternals> weak = weak_from_this();
    platform::keys::TapCallback callback = [weak](uint32_t type, const Event& event) -> std::optional<Event> {
        const auto self = weak.lock();
        if (!self)
            return event;
        return self->processTapEvent(type, event);
    };
    // The callback is kept only when the tap, its source and its thread were all set up.
    if (!startKeyEventTap(callback, restart, error))
        return false;
    std::lock_guard lock(m_lock);
    m_callback = std::move(callback);
    return true;
}

bool MediaKeyTapInternals::startKeyEventTap(const platform::keys::TapCallback& callback, bool restart, EventTapError* error)
{
    // A first start turns interception on; a restart leaves the current setting alone.
    if (!restart && delegate)
        delegate->setInterceptMediaKeys(true);

    // Key-up events are not tapped, so the brightness key codes only ever arrive as presses.
    const uint64_t mask = platform::keys::maskBit(platform::keys::keyDown) | platform::keys::maskBit(platform::keys::systemDefined);
    platform::keys::TapPortPtr port = platform::keys::createSessionTap(mask, callback);
    {
        std::lock_guard lock(m_lock);
        // A null port is stored too, so enableTap does nothing after a failed creation.
        m_keyEventPort = port;
        m_runLoop.reset(); // the previous thread's loop serves no port any more; the new thread sets its own
    }
    if (!port) {
        *error = EventTapError::eventTapCreationFailure;
        return false;
    }
    auto source = platform::keys::createRunLoopSource(port);
    {
        std::lock_guard lock(m_lock);
        // Stored before the thread starts, so the thread can tell from a mismatch that a teardown
        // or restart has replaced it.
        m_runLoopSource = source;
    }
    if (!source) {
        *error = EventTapError::runLoopSourceCreationFailure;
        return false;
    }

    std::weak_ptr<MediaKeyTapInternals> weak = weak_from_this();
    const QByteArray label = runLoopQueueLabel().toUtf8().left(15); // the longest thread name the system keeps
    std::thread([weak, source, label] {
        pthread_setname_np(pthread_self(), label.constData());
        const std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::current();
        {
            const auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard lock(self->m_lock);
            // Torn down before this thread got going: nothing to serve.
            if (!source->isValid() || self->m_runLoopSource != source)
                return;
            // The loop is set under the lock and only while the source is still current, so a
            // tearDown that races the startup either sees this loop and stops it, or had already
            // invalidated the source so this thread returns.
            self->m_runLoop = loop;
            source->addTo(loop);
        }
        // Runs until tearDown stops the loop; the thread keeps no strong reference to the
        // internals while it runs.
        loop->run();
    }).detach();
    return true;
}

void MediaKeyTapInternals::enableTap(bool enabled)
{
    std::lock_guard lock(m_lock);
    // Until the tap thread has set its loop, the request is dropped instead of queued.
    if (!m_keyEventPort || !m_runLoop)
        return;
    std::weak_ptr<MediaKeyTapInternals> weak = weak_from_this();
    // The port is read again on the tap thread, so the port current at that moment is the one
    // switched.
    m_runLoop->perform([weak, enabled] {
        if (const auto self = weak.lock())
            if (const auto port = self->keyEventPort())
                port->setEnabled(enabled);
    });
}

std::optional<Event> MediaKeyTapInternals::processTapEvent(uint32_t type, const Event& event)
{
    if (type == platform::keys::tapDisabledByTimeout) {
        // The main thread answered too slowly: turn the tap on again at once.
        if (const auto port = keyEventPort())
            port->setEnabled(true);
        return event;
    }
    // Switched off by user input: the tap stays off and the event passes.
    if (type == platform::keys::tapDisabledByUserInput)
        return event;

    // The decision is made on the main thread; this thread waits for it, unless its loop is stopped first.
    struct Hop {
        std::atomic<bool> done{false};
        std::optional<Event> answer;
    };
    // Shared, because the main-thread task may still run after this function has returned through
    // a stopped loop.
    auto hop = std::make_shared<Hop>();
    const std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::current();
    std::weak_ptr<MediaKeyTapInternals> weak = weak_from_this();
    platform::runOnMain([weak, hop, loop, type, event] {
        const auto self = weak.lock();
        hop->answer = self ? self->handle(event, type) : std::optional(event);
        hop->done.store(true);
        loop->signal();
    });
    // waitUntil keeps this thread's loop running until the answer is in; when it returns false,
    // the event passes unchanged and the late answer is discarded.
    if (!loop->waitUntil([&] { return hop->done.load(); }))
        return event;
    return hop->answer;
}

std::optional<Event> MediaKeyTapInternals::handle(const Event& event, uint32_t type)
{
    // pass returns the event unchanged, while swallow, an empty optional, removes it from the
    // session.
    const std::optional<Event> pass = event;
    const std::optional<Event> swallow;

    if (type == platform::keys::keyDown) {
        const auto key = MediaKeys::forKeyCode(event.keyCode);
        if (!key)
            return pass;
        // Unlike system-defined events, key-down events do not depend on interceptMediaKeys.
        if (!delegate || delegate->keysToWatch().empty() || !watches(*delegate, *key))
            return pass;
        if (!delegate->observeBuiltIn() && pointerOnBuiltInDisplay())
            return pass;
        if (!delegate->delegate())
            return pass; // nobody to hand it to: the system keeps its key
        // Built as a press with no key flags; handleKeyEvent maps it and applies the mode again,
        // so under keyUp mode nothing reaches the delegate, though the event is still swallowed.
        KeyEvent keyEvent{int32_t(event.keyCode), 0, true, false};
        delegate->handleKeyEvent(keyEvent, true, event.flags);
        return swallow;
    }

    if (type != platform::keys::systemDefined)
        return pass;
    const KeyEvent keyEvent = MediaKeys::decode(event.data1);
    const auto key = MediaKeys::forNXKeyType(keyEvent.keycode);
    if (!key)
        return pass;
    // Adds the event type and auxiliary-subtype check to the key type found above.
    if (!MediaKeys::isWatchedMediaKeyEvent(event))
        return pass;
    if (!delegate || delegate->keysToWatch().empty() || !watches(*delegate, *key))
        return pass;
    // Interception is turned on by the first start and may be turned off by the watcher when
    // another media application is at the front.
    if (!delegate->interceptMediaKeys())
        return pass;
    if (!delegate->observeBuiltIn() && pointerOnBuiltInDisplay())
        return pass;
    MediaKeyTapDelegate* final = delegate->delegate();
    if (!final)
        return pass; // nobody to hand it to: the system keeps its key
    if (MediaKeyTap::delivers(delegate->keyPressMode(), keyEvent.keyPressed))
        final->handleMediaKey(*key, keyEvent, event.flags);
    return swallow; // a watched key's release goes with its press
}

void MediaKeyTapInternals::tearDown()
{
    // Copied under the lock and used outside it, so none of the platform calls runs while m_lock
    // is held; the members keep their values until the next start replaces them.
    std::shared_ptr<platform::keys::RunLoopSource> source;
    std::shared_ptr<platform::RunLoop> loop;
    platform::keys::TapPortPtr port;
    {
        std::lock_guard lock(m_lock);
        source = m_runLoopSource;
        loop = m_runLoop;
        port = m_keyEventPort;
    }
    // The source is invalidated first, so a tap thread that is still starting finds it invalid and
    // returns; then the loop stops, then the port goes.
    if (source)
        source->invalidate();
    if (loop)
        loop->stop();
    if (port)
        port->invalidate();
}

// --- the tap ---

MediaKeyTap::MediaKeyTap(MediaKeyTapDelegate* delegate, KeyPressMode mode, bool observeBuiltIn, std::vector<MediaKey> keys,
                         QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_watcher(new MediaApplicationWatcher(this))
    , m_keyPressMode(mode)
    , m_observeBuiltIn(observeBuiltIn)
    , m_keysToWatch(keys.empty() ? MediaKeys::allKeys() : std::move(keys))
{
}

MediaKeyTap::~MediaKeyTap()
{
    m_watcher->stop();
    // With the delegate cleared, handle passes any event still on its way to the main thread.
    m_internals->delegate = nullptr;
    m_internals->tearDown();
}

bool MediaKeyTap::delivers(KeyPressMode mode, bool keyPressed)
{
    // Example: under keyDown a press is delivered and a release is not; keyDownAndUp delivers
    // both.
    switch (mode) {
    case KeyPressMode::keyDown:
        return keyPressed;
    case KeyPressMode::keyUp:
        return !keyPressed;
    case KeyPressMode::keyDownAndUp:
        return true;
    }
    return false;
}

void MediaKeyTap::setInterceptMediaKeys(bool intercept)
{
    // Unchanged values return early, so repeated calls from the watcher do not queue repeated
    // toggles of the tap.
    if (m_interceptMediaKeys == intercept)
        return;
    m_interceptMediaKeys = intercept;
    m_internals->enableTap(intercept);
}

void MediaKeyTap::failed(EventTapError error)
{
    m_failure = error;
    // Stopping the watcher means no launch restarts a tap that could not be made; the error stays
    // in failure() until the next start or restart.
    m_watcher->stop();
    platform::printLine(MediaKeys::describe(error));
}

void MediaKeyTap::start()
{
    // The watcher starts and announces first, and the internals get their delegate before the tap
    // exists, so the first event already finds one.
    m_watcher->setDelegate(this);
    m_watcher->start();
    m_internals->delegate = this;
    m_failure.reset();
    // Read only when startWatchingMediaKeys returns false, which sets it.
    EventTapError error{};
    if (!m_internals->startWatchingMediaKeys(false, &error))
        failed(error);
}

void MediaKeyTap::stop()
{
    // The watcher stops first, so a restart it has already queued finds isObservingWorkspace false
    // and does nothing; the delegates are cleared last.
    m_watcher->stop();
    m_internals->tearDown();
    m_watcher->setDelegate(nullptr);
    m_internals->delegate = nullptr;
}

void MediaKeyTap::restart()
{
    m_internals->tearDown();
    m_failure.reset();
    EventTapError error{};
    // restart set to true leaves the interception setting as it was.
    if (!m_internals->startWatchingMediaKeys(true, &error))
        failed(error);
}

void MediaKeyTap::activate()
{
    // Takes the same path as a workspace activation, so interception is worked out again with this
    // application at the front.
    m_watcher->handleActivation(platform::workspace::currentApplication());
}

void MediaKeyTap::handleKeyEvent(const KeyEvent& event, bool fromKeyDown, std::optional<uint64_t> modifiers)
{
    std::optional<MediaKey> key;
    if (fromKeyDown) {
        // A key-down event carries a key code, while a system-defined event carries a key type,
        // and each has its own table.
        key = MediaKeys::forKeyCode(event.keycode);
    } else {
        key = MediaKeys::forNXKeyType(event.keycode);
    }
    if (!key || !delivers(m_keyPressMode, event.keyPressed))
        return;
    // The QPointer becomes null once the delegate object is destroyed.
    if (!m_delegate)
        return; // the delegate went away: nothing to hand the key to
    m_delegate->handleMediaKey(*key, event, modifiers);
}

#include "moc_MediaKeyTap.cpp"
