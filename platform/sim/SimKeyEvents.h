#pragma once

#include "platform/KeyEvents.h"
#include "platform/SerialQueue.h"

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::sim {

// The keyboard of the simulated machine and the session's event taps: key events go through the taps,
// head first, on the machine's own event thread (each tap answers on its run loop's thread), then to
// global hot keys, then to the applications. Thread-safe.
class SimKeyEvents {
public:
    // What became of one event.
    enum class Fate {
        passed,  // every tap let it through and it reached the applications (and the system's own handling)
        dropped, // a tap swallowed it
        hotKey,  // it pressed or released a global hot key
    };
    struct Outcome {
        keys::Event event; // as it left the last tap that saw it
        Fate fate = Fate::passed;
    };

    SimKeyEvents();
    ~SimKeyEvents();

    // Parses the description's "accessibility" object {"trusted": Bool} (absent or null: trusted).
    // On failure returns nullptr and sets `path` and `message`.
    static std::shared_ptr<SimKeyEvents> fromJson(const QJsonValue& accessibility, QString* path, QString* message);

    // --- Accessibility trust ---
    bool trusted() const;
    // A change posts the trust-change notice on the main loop.
    void setTrusted(bool trusted);
    // The user was shown where the permission is granted.
    void recordSettingsOpened();
    int settingsOpened() const;

    // --- taps ---
    // Made by keys::createSessionTap: none without trust.
    keys::TapPortPtr createTap(uint64_t mask, keys::TapCallback callback);
    // Valid taps, head first.
    std::vector<keys::TapPortPtr> taps() const;
    // How many taps were made so far.
    int tapsCreated() const;
    // While set, no run-loop source can be made for a tap.
    void setRunLoopSourceFails(bool fails);
    bool runLoopSourceFails() const;
    // How long a tap may take over one event before the system turns it off (real time).
    void setTapTimeout(std::chrono::milliseconds limit);

    // --- what the keyboard does; each is queued and returns at once ---
    void post(const keys::Event& event);
    void keyDown(int64_t keyCode, uint64_t flags = 0, bool autorepeat = false);
    void keyUp(int64_t keyCode, uint64_t flags = 0);
    // A media key's press or release (a system-defined event); see keys::mediaKeyEvent.
    void mediaKey(int keyType, bool pressed, bool repeat = false, uint64_t flags = 0);
    // The system turns every enabled tap off as too slow and tells each one.
    void timeOutTaps();
    // The system turns every enabled tap off for user input and tells each one.
    void disableTapsByUserInput();

    // Nothing queued or on its way through the taps.
    bool idle() const;
    std::vector<Outcome> outcomes() const;
    void clearOutcomes();

    // --- global hot keys ---
    int registerHotKey(hotkeys::Combination combination, std::function<void(bool)> handler);
    void unregisterHotKey(int token);
    std::vector<hotkeys::Combination> hotKeys() const;

private:
    enum class Answer { answered, noLoop, timedOut };
    void enqueue(std::function<void()> work);
    void deliver(keys::Event event);
    void tellDisabled(uint32_t kind);
    Answer ask(const keys::TapPortPtr& port, uint32_t type, const keys::Event& event, std::optional<keys::Event>* result);
    void record(const keys::Event& event, Fate fate);

    mutable std::mutex m_mutex;
    bool m_trusted = true;
    bool m_runLoopSourceFails = false;
    std::chrono::milliseconds m_tapTimeout{3000};
    std::vector<std::weak_ptr<keys::TapPort>> m_taps; // head first
    int m_tapsCreated = 0;
    int m_settingsOpened = 0;
    std::vector<Outcome> m_outcomes;
    int m_pending = 0;
    struct HotKey {
        hotkeys::Combination combination;
        std::function<void(bool)> handler;
    };
    std::map<int, HotKey> m_hotKeys;
    int m_nextHotKey = 1;
    std::map<int64_t, int> m_pressedHotKeys; // key code -> hot key
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace platform::sim
