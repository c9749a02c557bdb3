/*
 * Simulates the machine's keyboard path through the session's event taps and global hot keys.
 * Keyboard calls only queue work on a serial queue that is made on first use. The queued deliver
 * walks the live, enabled taps head first and asks each one on its own run loop within a real-time
 * limit. Each answer may replace or swallow the event; what is left is then matched against the
 * hot keys, and one outcome is recorded. One mutex guards the trust flag, the weak tap list, the
 * hot-key maps, the counters and the outcomes, and it is not held while a tap answers or a handler
 * runs.
 */
#include "platform/sim/SimKeyEvents.h"

#include "platform/MainThread.h"
#include "platform/Notifications.h"

#include <QJsonObject>

#include <atomic>
#include <condition_variable>

namespace platform::sim {

SimKeyEvents::SimKeyEvents() = default;

// The queued blocks capture this and lock m_mutex, so they must not run once the other members are
// gone.
SimKeyEvents::~SimKeyEvents()
{
    m_queue.reset(); // finishes what is on its way while the rest is still here
}

// Absent or null gives the default object, which is trusted. Otherwise every key must be "trusted"
// with a Boolean value: {"trusted": false} gives an untrusted object and {} leaves it trusted.
// {"trusted": 1} fails at machine.accessibility.trusted, and {"trust": true} fails at
// machine.accessibility.trust.
std::shared_ptr<SimKeyEvents> SimKeyEvents::fromJson(const QJsonValue& accessibility, QString* path, QString* message)
{
    auto result = std::make_shared<SimKeyEvents>();
    if (accessibility.isUndefined() || accessibility.isNull())
        return result;
    // Writes through path and message without a check, so callers must pass both.
    const auto fail = [&](const QString& where, const QString& why) {
        *path = where;
        *message = why;
        return nullptr;
    };
    if (!accessibility.isObject())
        return fail(QStringLiteral("machine.accessibility"), QStringLiteral("must be an object"));
    const QJsonObject o = accessibility.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String("trusted"))
            return fail(QStringLiteral("machine.accessibility.") + it.key(), QStringLiteral("is not a known field"));
        if (!it.value().isBool())
            return fail(QStringLiteral("machine.accessibility.trusted"), QStringLiteral("must be true or false"));
        result->m_trusted = it.value().toBool();
    }
    return result;
}

bool SimKeyEvents::trusted() const
{
    std::lock_guard lock(m_mutex);
    return m_trusted;
}

// An unchanged value returns early, so only a real change posts the notice.
void SimKeyEvents::setTrusted(bool trusted)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_trusted == trusted)
            return;
        m_trusted = trusted;
    }
    // Posted after the lock's scope has ended, so an observer that reads trusted() in response
    // sees the new value and does not wait on this mutex.
    runOnMain([] { NotificationCenter::shared().post(QString::fromLatin1(accessibility::trustChangedNotification)); });
}

void SimKeyEvents::recordSettingsOpened()
{
    std::lock_guard lock(m_mutex);
    ++m_settingsOpened;
}

int SimKeyEvents::settingsOpened() const
{
    std::lock_guard lock(m_mutex);
    return m_settingsOpened;
}

// Returns null while untrusted, and then nothing is counted. Otherwise the list is cleared of taps
// that were released or are no longer valid, and the new tap goes in front, so the newest tap is
// the head and sees each event first. The list holds weak pointers, so the caller's pointer alone
// keeps a tap alive.
keys::TapPortPtr SimKeyEvents::createTap(uint64_t mask, keys::TapCallback callback)
{
    std::lock_guard lock(m_mutex);
    if (!m_trusted)
        return nullptr;
    auto port = std::make_shared<keys::TapPort>(mask, std::move(callback));
    std::erase_if(m_taps, [](const std::weak_ptr<keys::TapPort>& p) {
        const auto live = p.lock();
        return !live || !live->isValid();
    });
    m_taps.insert(m_taps.begin(), port);
    ++m_tapsCreated;
    return port;
}

int SimKeyEvents::tapsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_tapsCreated;
}

// Returns a snapshot of strong pointers. deliver and tellDisabled walk this copy without the lock,
// so a tap made or released meanwhile does not change a walk already under way.
std::vector<keys::TapPortPtr> SimKeyEvents::taps() const
{
    std::lock_guard lock(m_mutex);
    std::vector<keys::TapPortPtr> result;
    for (const auto& p : m_taps)
        if (const auto live = p.lock(); live && live->isValid())
            result.push_back(live);
    return result;
}

void SimKeyEvents::setRunLoopSourceFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_runLoopSourceFails = fails;
}

bool SimKeyEvents::runLoopSourceFails() const
{
    std::lock_guard lock(m_mutex);
    return m_runLoopSourceFails;
}

void SimKeyEvents::setTapTimeout(std::chrono::milliseconds limit)
{
    std::lock_guard lock(m_mutex);
    m_tapTimeout = limit;
}

// The counter goes up under the lock before the work is queued, and down only after the work has
// run, so idle() stays false from this call until the block finishes. Two key presses queued
// together make it 2, then 1, then 0.
void SimKeyEvents::enqueue(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    // Made under the lock, so concurrent first calls share one queue.
    if (!m_queue)
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("sim key events"));
    ++m_pending;
    // The work runs without m_mutex; deliver and tellDisabled take it themselves where they need
    // it.
    m_queue->async([this, work = std::move(work)] {
        work();
        std::lock_guard lock(m_mutex);
        --m_pending;
    });
}

// The event is copied into the block, so the caller's event may change or go away at once.
void SimKeyEvents::post(const keys::Event& event)
{
    enqueue([this, event] { deliver(event); });
}

void SimKeyEvents::keyDown(int64_t keyCode, uint64_t flags, bool autorepeat)
{
    post(keys::keyEvent(keys::keyDown, keyCode, flags, autorepeat));
}

void SimKeyEvents::keyUp(int64_t keyCode, uint64_t flags)
{
    post(keys::keyEvent(keys::keyUp, keyCode, flags));
}

void SimKeyEvents::mediaKey(int keyType, bool pressed, bool repeat, uint64_t flags)
{
    post(keys::mediaKeyEvent(keyType, pressed, repeat, flags));
}

void SimKeyEvents::timeOutTaps()
{
    enqueue([this] { tellDisabled(keys::tapDisabledByTimeout); });
}

void SimKeyEvents::disableTapsByUserInput()
{
    enqueue([this] { tellDisabled(keys::tapDisabledByUserInput); });
}

// Counts both work that is queued but not yet started and work that is running now.
bool SimKeyEvents::idle() const
{
    std::lock_guard lock(m_mutex);
    return m_pending == 0;
}

std::vector<SimKeyEvents::Outcome> SimKeyEvents::outcomes() const
{
    std::lock_guard lock(m_mutex);
    return m_outcomes;
}

void SimKeyEvents::clearOutcomes()
{
    std::lock_guard lock(m_mutex);
    m_outcomes.clear();
}

// Returns 0 and registers nothing when the same combination is already registered. Tokens start at
// 1, so 0 never names a hot key: the first registration returns 1 and the next distinct one
// returns 2.
int SimKeyEvents::registerHotKey(hotkeys::Combination combination, std::function<void(bool)> handler)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [token, hotKey] : m_hotKeys)
        if (hotKey.combination == combination)
            return 0;
    const int token = m_nextHotKey++;
    m_hotKeys.emplace(token, HotKey{combination, std::move(handler)});
    return token;
}

// Also drops the key-code entries of this hot key if it is held down now, so the later key-up
// finds nothing and is recorded as passed.
void SimKeyEvents::unregisterHotKey(int token)
{
    std::lock_guard lock(m_mutex);
    m_hotKeys.erase(token);
    std::erase_if(m_pressedHotKeys, [token](const auto& entry) { return entry.second == token; });
}

// In token order, which is also registration order.
std::vector<hotkeys::Combination> SimKeyEvents::hotKeys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<hotkeys::Combination> result;
    for (const auto& [token, hotKey] : m_hotKeys)
        result.push_back(hotKey.combination);
    return result;
}

void SimKeyEvents::record(const keys::Event& event, Fate fate)
{
    std::lock_guard lock(m_mutex);
    m_outcomes.push_back({event, fate});
}

// Runs the tap's callback on the tap's run loop and waits for the answer on this thread. The
// result is noLoop when the port has no loop, or the loop refuses the block, or the loop stops
// before answering. It is timedOut when m_tapTimeout of real time passes. Otherwise it is
// answered, and result holds what the callback returned.
SimKeyEvents::Answer SimKeyEvents::ask(const keys::TapPortPtr& port, uint32_t type, const keys::Event& event,
                                       std::optional<keys::Event>* result)
{
    const std::shared_ptr<RunLoop> loop = port->runLoop();
    if (!loop)
        return Answer::noLoop;
    // Shared with the block, so a callback that answers after ask has given up still writes into
    // an object that is alive.
    struct Reply {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        std::optional<keys::Event> event;
    };
    auto reply = std::make_shared<Reply>();
    const bool queued = loop->perform([port, type, event, reply] {
        // A tap without a callback lets the event through unchanged. A callback that returns
        // nullopt swallows the event.
        std::optional<keys::Event> answer = port->callback() ? port->callback()(type, event) : std::optional(event);
        std::lock_guard lock(reply->mutex);
        reply->event = std::move(answer);
        reply->answered = true;
        reply->done.notify_all();
    });
    if (!queued)
        return Answer::noLoop;
    // The limit is read once under m_mutex, and the lock is dropped before waiting, so other calls
    // go on while a tap is slow.
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(m_mutex);
        limit = m_tapTimeout;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(reply->mutex);
    // Waits in steps of 20 ms rather than until the deadline, so a stopped loop is noticed. With
    // the default limit of 3000 ms that is at most about 150 steps.
    while (!reply->answered) {
        // A loop stopped before it ran the block never answers.
        if (loop->isStopped())
            return Answer::noLoop;
        if (std::chrono::steady_clock::now() >= deadline)
            return Answer::timedOut;
        reply->done.wait_for(lock, std::chrono::milliseconds(20));
    }
    *result = reply->event;
    return Answer::answered;
}

// Walks the taps head first. A tap that answers may change the event for the taps after it and for
// hot-key matching, and the first tap that swallows it ends the walk with a dropped outcome. A tap
// with no loop is skipped. A tap that times out is turned off, told, and skipped, so the event
// goes on.
void SimKeyEvents::deliver(keys::Event event)
{
    for (const keys::TapPortPtr& port : taps()) {
        // A tap sees only events whose type has its bit set in the tap's mask; type 3 needs bit 1
        // << 3, which is 0x8.
        if (!port->isEnabled() || !(port->mask() & (uint64_t(1) << event.type)))
            continue;
        std::optional<keys::Event> answer;
        switch (ask(port, event.type, event, &answer)) {
        case Answer::noLoop:
            continue;
        case Answer::timedOut: {
            // Too slow: the system turns the tap off, tells it, and lets the event go on.
            port->setEnabled(false);
            std::optional<keys::Event> ignored;
            // The answer to the notice is ignored, and the disabled tap is skipped for every later
            // event.
            ask(port, keys::tapDisabledByTimeout, keys::Event{keys::tapDisabledByTimeout}, &ignored);
            continue;
        }
        case Answer::answered:
            break;
        }
        if (!answer) {
            record(event, Fate::dropped);
            return;
        }
        event = *answer;
    }

    // A key-down whose code and combination flags match a registered hot key stores its key code
    // against the token. The key-up of that code then releases the same hot key, even when the
    // modifier flags changed in between. Autorepeated key-downs match again.
    std::function<void(bool)> handler;
    bool pressed = false;
    {
        std::lock_guard lock(m_mutex);
        if (event.type == keys::keyDown) {
            for (const auto& [token, hotKey] : m_hotKeys)
                if (hotKey.combination == hotkeys::Combination{event.keyCode, event.flags & keys::combinationFlags}) {
                    handler = hotKey.handler;
                    pressed = true;
                    m_pressedHotKeys[event.keyCode] = token;
                    break;
                }
        } else if (event.type == keys::keyUp) {
            const auto held = m_pressedHotKeys.find(event.keyCode);
            if (held != m_pressedHotKeys.end()) {
                if (const auto it = m_hotKeys.find(held->second); it != m_hotKeys.end())
                    handler = it->second.handler;
                m_pressedHotKeys.erase(held);
            }
        }
    }
    // The handler is copied out of the map and called on the main loop after the lock is gone,
    // with true for the press and false for the release. The event is recorded as a hot key and
    // does not go on to the applications.
    if (handler) {
        record(event, Fate::hotKey);
        runOnMain([handler, pressed] { handler(pressed); });
        return;
    }
    record(event, Fate::passed);
}

// Only enabled taps are turned off and told, so a second call does not tell any tap twice. Each
// tap is switched off before it is asked, as deliver does on a timeout.
void SimKeyEvents::tellDisabled(uint32_t kind)
{
    for (const keys::TapPortPtr& port : taps()) {
        if (!port->isEnabled())
            continue;
        port->setEnabled(false);
        std::optional<keys::Event> ignored;
        ask(port, kind, keys::Event{kind}, &ignored);
    }
}

} // namespace platform::sim
