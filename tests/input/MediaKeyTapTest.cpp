/*
 * Exercises MediaKeyTap and its MediaApplicationWatcher against a simulated machine under virtual
 * time: posted key events, displays, a pointer, running applications and a distributed
 * notification bus. Each test builds a fresh RecordingDelegate and tap through startTap, which
 * waits until the tap's thread has a run loop. The test then posts one event at a time and reads
 * back whether the simulated system dropped or passed it, and what the delegate recorded.
 * WatcherTest also observes reply notifications so it can count answers to announcements, using
 * sentinel posts to wait until the bus and main loop have drained.
 */
#include "KeyTestSupport.h"

#include "input/MediaApplicationWatcher.h"
#include "input/MediaKeyTap.h"
#include "platform/Notifications.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace key_testing;
using namespace testing_support;
using platform::keys::Event;
using platform::sim::SimKeyEvents;
using platform::sim::SimMachine;
using Fate = SimKeyEvents::Fate;

namespace {

// One handleMediaKey call as recorded; compared by value so a whole list of calls can be checked
// with a single EXPECT_EQ.
struct Delivery {
    MediaKey key;
    KeyEvent event;
    // The cases expect 0 here for an unmodified key, not an empty optional.
    std::optional<uint64_t> modifiers;
    bool operator==(const Delivery&) const = default;
};

// Lets gtest print a mismatching Delivery readably; the key prints as its integer value and the
// flags in hex.
std::ostream& operator<<(std::ostream& out, const Delivery& d)
{
    return out << "key " << int(d.key) << " code " << d.event.keycode << " flags " << std::hex << d.event.keyFlags << std::dec
               << " pressed " << d.event.keyPressed << " repeat " << d.event.keyRepeat << " modifiers "
               << (d.modifiers ? std::to_string(*d.modifiers) : std::string("none"));
}

// The tap is given delegate.get(), a raw pointer, so the fixture destroys the tap before the
// delegate.
class RecordingDelegate : public MediaKeyTapDelegate {
public:
    std::vector<Delivery> got;
    // Appends in call order and never clears; each startTap makes a new delegate, so the list
    // covers one tap only.
    void handleMediaKey(MediaKey key, const KeyEvent& event, std::optional<uint64_t> modifiers) override
    {
        got.push_back({key, event, modifiers});
    }
};

Event keyDown(int64_t code, bool repeat = false, uint64_t flags = 0)
{
    return platform::keys::keyEvent(platform::keys::keyDown, code, flags, repeat);
}

Event media(int type, bool pressed, bool repeat = false, uint64_t flags = 0)
{
    return platform::keys::mediaKeyEvent(type, pressed, repeat, flags);
}

// Watch lists passed to startTap; an empty list, as in several cases below, gets every mapped key
// delivered, playback keys included.
const std::vector<MediaKey> brightnessKeys{MediaKey::brightnessDown, MediaKey::brightnessUp};
const std::vector<MediaKey> volumeKeys{MediaKey::volumeUp, MediaKey::volumeDown, MediaKey::mute};

class MediaKeyTapTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        VirtualTimeTest::SetUp();
        identifier = std::make_unique<OwnBundleIdentifier>();
    }
    // Order matters: the tap goes before the delegate it points to, and queued events are flushed
    // before anything else is torn down. The brightness mapping is process-wide and one test turns
    // it off, so it is restored for later tests.
    void TearDown() override
    {
        tap.reset();
        delegate.reset();
        QCoreApplication::processEvents();
        MediaKeys::setMapsFunctionKeysToBrightness(true);
        identifier.reset();
        VirtualTimeTest::TearDown();
    }
    SimKeyEvents& keys() { return SimMachine::current().keyEvents(); }
    // Starts a tap and waits until its thread serves it.
    MediaKeyTap& startTap(KeyPressMode mode = KeyPressMode::keyDown, bool observeBuiltIn = true, std::vector<MediaKey> watched = {})
    {
        // The old tap is destroyed before the delegate it points to is replaced.
        tap.reset();
        delegate = std::make_unique<RecordingDelegate>();
        tap = std::make_unique<MediaKeyTap>(delegate.get(), mode, observeBuiltIn, std::move(watched));
        tap->start();
        // A tap that failed to start never gets a run loop, so waiting for one would only time
        // out; the failure test depends on this skip.
        if (!tap->failure()) {
            EXPECT_TRUE(serveUntil([&] { return bool(tap->internals()->runLoop()); }));
        }
        return *tap;
    }
    // Clearing earlier outcomes first lets onlyFate report the fate of this one event, once the
    // simulation has settled.
    Fate send(const Event& event)
    {
        keys().clearOutcomes();
        keys().post(event);
        EXPECT_TRUE(settled());
        return onlyFate();
    }
    // Moves the pointer to the centre of that display's bounds; the tap uses the pointer's display
    // to decide whether the built-in panel is targeted.
    void pointTo(uint32_t displayID)
    {
        SimMachine::current().pointer().moveTo(QRectF(SimMachine::current().display(displayID)->bounds).center());
    }
    // Returns 0 when the simulated machine has no built-in display.
    uint32_t builtInDisplay()
    {
        for (const auto& d : SimMachine::current().displays())
            if (d.builtIn)
                return d.id;
        return 0;
    }
    // Skips offline displays; returns 0 when no online external display exists.
    uint32_t externalDisplay()
    {
        for (const auto& d : SimMachine::current().displays())
            if (!d.builtIn && d.online)
                return d.id;
        return 0;
    }

    std::unique_ptr<OwnBundleIdentifier> identifier;
    std::unique_ptr<RecordingDelegate> delegate;
    std::unique_ptr<MediaKeyTap> tap;
};

// Codes 144 and 145 map whatever the flag says, while 107 and 113 map only while function keys are
// mapped to brightness. Scanning types -1 to 40 checks that exactly these ten types map and no
// others.
TEST_F(MediaKeyTapTest, KeyCodesAndKeyTypesMapToTheTenKeys)
{
    EXPECT_EQ(MediaKeys::forKeyCode(144), MediaKey::brightnessUp);
    EXPECT_EQ(MediaKeys::forKeyCode(145), MediaKey::brightnessDown);
    EXPECT_EQ(MediaKeys::forKeyCode(107), MediaKey::brightnessDown);
    EXPECT_EQ(MediaKeys::forKeyCode(113), MediaKey::brightnessUp);
    EXPECT_EQ(MediaKeys::forKeyCode(0), std::nullopt);
    MediaKeys::setMapsFunctionKeysToBrightness(false);
    EXPECT_EQ(MediaKeys::forKeyCode(107), std::nullopt);
    EXPECT_EQ(MediaKeys::forKeyCode(113), std::nullopt);
    EXPECT_EQ(MediaKeys::forKeyCode(144), MediaKey::brightnessUp);

    std::map<int, MediaKey> mapped;
    for (int type = -1; type <= 40; ++type)
        if (const auto key = MediaKeys::forNXKeyType(type))
            mapped[type] = *key;
    EXPECT_EQ(mapped, (std::map<int, MediaKey>{{0, MediaKey::volumeUp},      {1, MediaKey::volumeDown},
                                               {2, MediaKey::brightnessUp},  {3, MediaKey::brightnessDown},
                                               {7, MediaKey::mute},          {16, MediaKey::playPause},
                                               {17, MediaKey::next},         {18, MediaKey::previous},
                                               {19, MediaKey::fastForward},  {20, MediaKey::rewind}}));

    // Worked example: 0x12340A01 splits into code 0x1234 (high 16 bits) and flags 0x0A01 (low 16
    // bits), which must read as pressed and repeating.
    EXPECT_EQ(MediaKeys::decode(0x12340A01), (KeyEvent{0x1234, 0x0A01, true, true}));
    // 0x7FFF00030B00 keeps only 0x00030B00, giving code 3 and flags 0x0B00, read as neither
    // pressed nor repeating.
    EXPECT_EQ(MediaKeys::decode(0x7FFF00030B00), (KeyEvent{3, 0x0B00, false, false})) << "only the low 32 bits count";
    EXPECT_EQ(MediaKeys::describe(EventTapError::eventTapCreationFailure),
              QStringLiteral("Event tap creation failed: is your application sandboxed?"));
}

// Table-driven: each case sets the pointer's display, starts a tap with its own mode, watch list
// and built-in setting, posts one event, then checks the fate and the deliveries.
TEST_F(MediaKeyTapTest, EachKeyIsTakenOrPassedAndWatchedOnesReachTheDelegate)
{
    struct Case {
        const char* what;
        Event event;
        std::vector<MediaKey> watched;
        KeyPressMode mode;
        bool observeBuiltIn;
        bool pointerOnBuiltIn;
        Fate fate;
        std::vector<Delivery> delivered;
    };
    const auto kd = KeyPressMode::keyDown;
    const uint64_t shift = platform::keys::flagShift;
    // Fate::dropped means the tap took the event away from the system. A case with an empty
    // delivery list and a dropped fate is swallowed without reaching the delegate.
    const Case cases[] = {
        {"F15 with brightness up watched", keyDown(113), {MediaKey::brightnessUp}, kd, true, false, Fate::dropped,
         {{MediaKey::brightnessUp, {113, 0, true, false}, 0}}},
        {"F15 held: each auto-repeat again", keyDown(113, true), {MediaKey::brightnessUp}, kd, true, false, Fate::dropped,
         {{MediaKey::brightnessUp, {113, 0, true, false}, 0}}},
        {"F14 with only the volume keys watched", keyDown(107), volumeKeys, kd, true, false, Fate::passed, {}},
        {"the brightness-down key code", keyDown(145), {}, kd, true, false, Fate::dropped,
         {{MediaKey::brightnessDown, {145, 0, true, false}, 0}}},
        {"a letter", keyDown(0), {}, kd, true, false, Fate::passed, {}},
        {"media brightness up pressed", media(2, true), brightnessKeys, kd, true, false, Fate::dropped,
         {{MediaKey::brightnessUp, {2, 0x0A00, true, false}, 0}}},
        {"its release: swallowed, not delivered", media(2, false), brightnessKeys, kd, true, false, Fate::dropped, {}},
        {"held: each repeat delivered", media(2, true, true), brightnessKeys, kd, true, false, Fate::dropped,
         {{MediaKey::brightnessUp, {2, 0x0A01, true, true}, 0}}},
        {"modifiers go with the key", media(0, true, false, shift), volumeKeys, kd, true, false, Fate::dropped,
         {{MediaKey::volumeUp, {0, 0x0A00, true, false}, shift}}},
        {"not watching the built-in panel, pointer on it", media(2, true), {}, kd, false, true, Fate::passed, {}},
        {"the same for a key code", keyDown(144), {}, kd, false, true, Fate::passed, {}},
        {"not watching the built-in panel, pointer elsewhere", media(2, true), {}, kd, false, false, Fate::dropped,
         {{MediaKey::brightnessUp, {2, 0x0A00, true, false}, 0}}},
        {"watching it, pointer on it", keyDown(144), {}, kd, true, true, Fate::dropped,
         {{MediaKey::brightnessUp, {144, 0, true, false}, 0}}},
        {"a playback key with only brightness watched", media(16, true), brightnessKeys, kd, true, false, Fate::passed, {}},
        {"a watched playback key", media(16, true), {}, kd, true, false, Fate::dropped,
         {{MediaKey::playPause, {16, 0x0A00, true, false}, 0}}},
        {"caps lock", media(4, true), {}, kd, true, false, Fate::passed, {}},
        {"eject", media(14, true), {}, kd, true, false, Fate::passed, {}},
        {"a key type past the table", media(21, true), {}, kd, true, false, Fate::passed, {}},
        {"release mode: the release delivered", media(3, false), {}, KeyPressMode::keyUp, true, false, Fate::dropped,
         {{MediaKey::brightnessDown, {3, 0x0B00, false, false}, 0}}},
        {"release mode: the press swallowed", media(3, true), {}, KeyPressMode::keyUp, true, false, Fate::dropped, {}},
        {"release mode: a key code swallowed", keyDown(144), {}, KeyPressMode::keyUp, true, false, Fate::dropped, {}},
        {"both phases: the release delivered", media(3, false), {}, KeyPressMode::keyDownAndUp, true, false, Fate::dropped,
         {{MediaKey::brightnessDown, {3, 0x0B00, false, false}, 0}}},
    };
    // Same payload as a brightness-up press but with subtype 7, to show the tap checks the subtype
    // and not only the key type.
    Event otherSubtype = media(2, true);
    otherSubtype.subtype = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer is placed before the tap starts, so the built-in-panel decision sees the
        // case's pointer from the first event.
        pointTo(c.pointerOnBuiltIn ? builtInDisplay() : externalDisplay());
        // A new tap and delegate per case keep deliveries from leaking between cases.
        startTap(c.mode, c.observeBuiltIn, c.watched);
        EXPECT_EQ(send(c.event), c.fate);
        EXPECT_EQ(delegate->got, c.delivered);
    }
    startTap();
    EXPECT_EQ(send(otherSubtype), Fate::passed) << "a system-defined event of another subtype";
    EXPECT_TRUE(delegate->got.empty());
}

// Turning interception off disables the event port, so nothing reaches the decision and even key
// code 144 passes. Called directly, handle still returns the media event unchanged (pass on) and
// nullopt for key code 144 (take).
TEST_F(MediaKeyTapTest, WithoutInterceptingMediaKeysTheTapIsOffAndKeyCodesAloneWouldStillBeTaken)
{
    MediaKeyTap& t = startTap();
    t.setInterceptMediaKeys(false);
    // The port is disabled on the tap's own thread, so the test serves that thread until the
    // change shows.
    ASSERT_TRUE(serveUntil([&] { return !t.internals()->keyEventPort()->isEnabled(); })) << "turned off on the tap's thread";
    EXPECT_EQ(send(media(0, true)), Fate::passed);
    EXPECT_EQ(send(keyDown(144)), Fate::passed);

    // The decision itself, were an event to reach it.
    EXPECT_EQ(t.internals()->handle(media(0, true), platform::keys::systemDefined), media(0, true));
    EXPECT_EQ(t.internals()->handle(keyDown(144), platform::keys::keyDown), std::nullopt);

    t.setInterceptMediaKeys(true);
    ASSERT_TRUE(serveUntil([&] { return t.internals()->keyEventPort()->isEnabled(); }));
    EXPECT_EQ(send(media(0, true)), Fate::dropped);
}

// Once the delegate is destroyed, both a key code and a media event are expected to pass to the
// system.
TEST_F(MediaKeyTapTest, AKeyWhoseDelegateHasGoneReachesTheSystem)
{
    startTap();
    delegate.reset();
    EXPECT_EQ(send(keyDown(144)), Fate::passed);
    EXPECT_EQ(send(media(2, true)), Fate::passed);
    // Calling the handler directly with no delegate must simply return; the test only checks that
    // this call completes.
    tap->handleKeyEvent({144, 0, true, false}, true, std::nullopt); // does not reach a missing delegate
}

// Each failure case must print exactly its one line to stdout, record the matching error, leave
// the watcher observing nothing, and let key code 144 pass undelivered.
TEST_F(MediaKeyTapTest, WithoutPermissionOneLineIsPrintedAndNoKeyIsTaken)
{
    struct Case {
        const char* what;
        bool trusted;
        bool sourceFails;
        EventTapError error;
        std::string line;
    };
    const Case cases[] = {
        {"no Accessibility permission", false, false, EventTapError::eventTapCreationFailure,
         "Event tap creation failed: is your application sandboxed?\n"},
        {"no run-loop source", true, true, EventTapError::runLoopSourceCreationFailure, "Runloop source creation failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are set in every case, so a value from the previous case cannot carry
        // over.
        keys().setTrusted(c.trusted);
        keys().setRunLoopSourceFails(c.sourceFails);
        ::testing::internal::CaptureStdout();
        MediaKeyTap& t = startTap();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(t.failure(), c.error);
        EXPECT_FALSE(t.mediaApplicationWatcher().isObservingWorkspace());
        EXPECT_FALSE(t.mediaApplicationWatcher().isObservingOtherTaps());
        EXPECT_EQ(send(keyDown(144)), Fate::passed);
        EXPECT_TRUE(delegate->got.empty());
    }
}

// A tap disabled by timeout is enabled again and takes key 144 once more; one disabled by user
// input stays off and lets the key pass.
TEST_F(MediaKeyTapTest, ATapTurnedOffForSlownessIsTurnedOnAgainButNotOneTurnedOffByTheUser)
{
    MediaKeyTap& t = startTap();
    keys().timeOutTaps();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(t.internals()->keyEventPort()->isEnabled());
    EXPECT_EQ(send(keyDown(144)), Fate::dropped);

    keys().disableTapsByUserInput();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(t.internals()->keyEventPort()->isEnabled());
    EXPECT_EQ(send(keyDown(144)), Fate::passed);
}

// Restart must replace the port and the thread: the old port becomes invalid, the old run loop
// stops, and the simulation lists only the new port.
TEST_F(MediaKeyTapTest, ARestartPutsANewTapFirstAndStopLetsEveryKeyThrough)
{
    MediaKeyTap& t = startTap();
    const auto first = t.internals()->keyEventPort();
    const auto firstLoop = t.internals()->runLoop();
    t.restart();
    // A run loop that differs from the first one shows the new thread is serving.
    ASSERT_TRUE(serveUntil([&] { return t.internals()->runLoop() && t.internals()->runLoop() != firstLoop; }));
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(firstLoop->isStopped()) << "the old thread leaves its run loop";
    EXPECT_EQ(keys().taps(), std::vector<platform::keys::TapPortPtr>{t.internals()->keyEventPort()});
    EXPECT_TRUE(t.interceptMediaKeys());
    EXPECT_EQ(send(keyDown(144)), Fate::dropped);
    // A count of 1 shows the old tap did not also deliver the key.
    EXPECT_EQ(delegate->got.size(), 1u) << "delivered once, by the new tap";

    // Stop takes effect at once: the port list is empty and the watcher stops observing before
    // anything is served.
    t.stop();
    EXPECT_TRUE(keys().taps().empty());
    EXPECT_FALSE(t.mediaApplicationWatcher().isObservingWorkspace());
    EXPECT_FALSE(t.mediaApplicationWatcher().isObservingOtherTaps());
    EXPECT_EQ(send(keyDown(144)), Fate::passed);
}

// --- the media application watcher ---

class WatcherTest : public MediaKeyTapTest {
protected:
    // Counts replies addressed to this process's identifier, and records every reply object so
    // announce can spot its sentinels.
    void SetUp() override
    {
        MediaKeyTapTest::SetUp();
        platform::DistributedNotificationCenter::shared().observe(
            QString::fromLatin1(MediaApplicationWatcher::mediaKeyTapReplyNotification), &context,
            [this](const std::optional<QString>& object) {
                if (object == OwnBundleIdentifier::value())
                    ++replies;
                if (object)
                    seen.insert(*object);
            });
    }
    // Posts as other programs would, then waits until everything the watcher answered has come back:
    // the bus keeps each sender's messages in order, and the main loop handles them in order. Each test
    // process has a bus of its own (see CMakeLists.txt), so every answer counted is to what it posted.
    void announce(const std::vector<std::optional<QString>>& objects)
    {
        auto& bus = platform::DistributedNotificationCenter::shared();
        for (const auto& object : objects)
            bus.post(QString::fromLatin1(MediaApplicationWatcher::mediaKeyTapDidStartNotification), object);
        // Two rounds because the watcher posts its answers only after handling the announcements,
        // so they are queued behind the first sentinel. Seeing a second sentinel, posted after the
        // first came back, shows those answers have arrived too.
        for (int round = 0; round < 2; ++round) {
            const QString sentinel = QStringLiteral("org.example.sentinel%1").arg(++sentinels);
            bus.post(QString::fromLatin1(MediaApplicationWatcher::mediaKeyTapReplyNotification), sentinel);
            ASSERT_TRUE(serveUntil([&] { return seen.count(sentinel) > 0; }));
        }
    }
    int answers() const { return replies; }
    const MediaApplicationWatcher& watcher() { return tap->mediaApplicationWatcher(); }
    // The watch list also picks up sentinel objects and identifiers with the test process's own
    // prefix; both are filtered out so only announced senders remain.
    std::set<QString> learned()
    {
        std::set<QString> out;
        for (const QString& id : watcher().dynamicWhitelist())
            if (!id.startsWith(QLatin1String("org.example.sentinel")) && !id.startsWith(QLatin1String("com.orvel.Lumivo.test")))
                out.insert(id);
        return out;
    }
    platform::workspace::RunningApplication app(int64_t pid, const char* bundle)
    {
        return {pid, QString::fromLatin1(bundle), QString::fromLatin1(bundle)};
    }
    // Each restart creates one new tap port, so port creations since a snapshot count the
    // restarts.
    int restarts(int createdBefore) { return keys().tapsCreated() - createdBefore; }

    QObject context;
    int replies = 0;
    int sentinels = 0;
    std::set<QString> seen;
};

// Three known player launches in one burst must lead to a single restart, and the replacement tap
// must still take key 144.
TEST_F(WatcherTest, AMediaPlayerStartingPutsANewTapFirstOncePerBurst)
{
    startTap();
    auto& apps = SimMachine::current().applications();
    const int created = keys().tapsCreated();
    apps.launch(app(501, "com.spotify.client"));
    apps.launch(app(502, "org.videolan.vlc"));
    apps.launch(app(503, "com.apple.iTunes"));
    ASSERT_TRUE(serveUntil([&] { return restarts(created) > 0 && tap->internals()->runLoop(); }));
    EXPECT_EQ(restarts(created), 1);
    EXPECT_EQ(keys().taps().size(), 1u);
    EXPECT_EQ(send(keyDown(144)), Fate::dropped) << "the new tap works";

    apps.launch(app(504, "org.example.editor"));
    // An application without a bundle identifier, and then a launch event carrying no application
    // at all; neither may restart the tap.
    apps.launch({505, std::nullopt, QStringLiteral("no bundle")});
    platform::sim::postApplicationEvent(platform::workspace::ApplicationEvent::didLaunch, std::nullopt);
    // Two passes give any work queued while handling the launches a turn before the count is
    // checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(restarts(created), 1) << "other applications change nothing";
}

// A launch with this process's own identifier and pid must not restart the tap. The same
// identifier under another pid must restart it once.
TEST_F(WatcherTest, ThisProcessNeverRestartsItsOwnTapButASecondCopyDoes)
{
    startTap();
    auto& apps = SimMachine::current().applications();
    const int created = keys().tapsCreated();
    auto self = platform::workspace::currentApplication();
    apps.launch(self);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(restarts(created), 0);

    // Adding 100000 gives a pid that differs from this process's own.
    apps.launch({self.processIdentifier + 100000, self.bundleIdentifier, QStringLiteral("Lumivo")});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(restarts(created), 1);

    // Activating this process puts it in the media application list, and it is the only entry.
    apps.activate(self.processIdentifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(watcher().mediaApps().size(), 1u);
    EXPECT_EQ(watcher().mediaApps().front(), self);
}

// An announced sender must be answered once and learned. Launching it must not restart the tap,
// while the known player's launch restarts it once.
TEST_F(WatcherTest, AnotherTapIsAnsweredLearnedAndFollowedButDoesNotRestartOurs)
{
    startTap();
    announce({QStringLiteral("org.example.player")});
    EXPECT_EQ(answers(), 1);
    EXPECT_TRUE(watcher().lastReplies().count(QStringLiteral("org.example.player")));
    EXPECT_EQ(learned(), std::set<QString>{QStringLiteral("org.example.player")});

    auto& apps = SimMachine::current().applications();
    const int created = keys().tapsCreated();
    apps.launch(app(601, "org.example.player"));
    apps.activate(601);
    apps.launch(app(602, "com.spotify.client"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(restarts(created), 1) << "only the built-in player's launch";
    // The list puts the most recently activated first: 602 then 601 gives [601, 602].
    apps.activate(602);
    apps.activate(601);
    QCoreApplication::processEvents();
    ASSERT_EQ(watcher().mediaApps().size(), 2u);
    EXPECT_EQ(watcher().mediaApps()[0].processIdentifier, 601);
    EXPECT_EQ(watcher().mediaApps()[1].processIdentifier, 602);

    // The editor is activated but never listed; terminating 602 removes it and leaves only 601.
    apps.launch(app(603, "org.example.editor"));
    apps.activate(603);
    apps.terminate(603);
    apps.terminate(602);
    QCoreApplication::processEvents();
    ASSERT_EQ(watcher().mediaApps().size(), 1u) << "a terminated player leaves; an editor was never there";
    EXPECT_EQ(watcher().mediaApps()[0].processIdentifier, 601);

    // Our own announcement, heard back over the bus, must be neither answered nor learned.
    announce({OwnBundleIdentifier::value()});
    EXPECT_FALSE(watcher().lastReplies().count(OwnBundleIdentifier::value())) << "our own announcement, heard back, is not answered";
    EXPECT_FALSE(watcher().dynamicWhitelist().count(OwnBundleIdentifier::value()));
}

// Senders with no value, an empty string, a space, a slash, a non-ASCII letter, a newline or 256
// characters are all ignored. 255 characters and a letters, digits, dots and hyphens identifier
// are accepted.
TEST_F(WatcherTest, OnlyIdentifierShapedSendersAreLearnedAndAnswered)
{
    startTap();
    announce({std::nullopt, QString(), QStringLiteral("has space"), QStringLiteral("a/b"), QStringLiteral("caf\u00e9.app"),
              QStringLiteral("x\ny"), QString(256, QLatin1Char('a'))});
    EXPECT_TRUE(learned().empty());
    EXPECT_EQ(answers(), 0);
    EXPECT_TRUE(watcher().lastReplies().empty());

    announce({QString(255, QLatin1Char('a')), QStringLiteral("org.example-player.2")});
    EXPECT_EQ(learned(), (std::set<QString>{QString(255, QLatin1Char('a')), QStringLiteral("org.example-player.2")}));
    EXPECT_TRUE(watcher().lastReplies().count(QString(255, QLatin1Char('a'))));
    EXPECT_TRUE(watcher().lastReplies().count(QStringLiteral("org.example-player.2")));
    EXPECT_EQ(answers(), 2);
}

// After 100 senders the watch list holds exactly learnedLimit entries, sentinels included, and no
// more than that many answers are sent.
TEST_F(WatcherTest, AFloodOfSendersIsCappedAndEachIsAnsweredAtMostOnceInAWhile)
{
    startTap();
    std::vector<std::optional<QString>> flood;
    for (int i = 0; i < 100; ++i)
        flood.push_back(QStringLiteral("org.flood.app%1").arg(i));
    announce(flood);
    EXPECT_EQ(watcher().dynamicWhitelist().size(), MediaApplicationWatcher::learnedLimit);
    EXPECT_LE(answers(), int(MediaApplicationWatcher::learnedLimit));

    // Advancing a full interval first means earlier replies cannot hold back the answers counted
    // next.
    clock.advance(MediaApplicationWatcher::replyInterval);
    const QString repeat = QStringLiteral("org.example.repeat");
    const platform::Duration first = clock.now();
    const int before = answers();
    // Three announcements from one sender get a single answer, stamped with the time of the first.
    announce({repeat, repeat, repeat});
    EXPECT_EQ(answers() - before, 1) << "once per sender";
    ASSERT_TRUE(watcher().lastReplies().count(repeat));
    EXPECT_EQ(watcher().lastReplies().at(repeat), first);
    // Worked timing: answered at t; at t plus the interval minus 1 ms there is no answer; at
    // exactly t plus the interval there is, and the stamp moves to the new time.
    clock.advance(MediaApplicationWatcher::replyInterval - std::chrono::milliseconds(1));
    announce({repeat});
    EXPECT_EQ(answers() - before, 1) << "not again within the interval";
    clock.advance(std::chrono::milliseconds(1));
    announce({repeat});
    EXPECT_EQ(answers() - before, 2) << "and again once the interval passed";
    EXPECT_EQ(watcher().lastReplies().at(repeat), clock.now());
}

// After stop, the watcher neither answers nor learns announcements, and a player launch creates no
// new tap.
TEST_F(WatcherTest, AStoppedWatcherNoLongerAnswersOrFollows)
{
    startTap();
    tap->stop();
    announce({QStringLiteral("org.example.player")});
    EXPECT_EQ(answers(), 0);
    EXPECT_TRUE(learned().empty());
    const int created = keys().tapsCreated();
    SimMachine::current().applications().launch(app(701, "com.spotify.client"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(restarts(created), 0);
}

// A player that was launched before the tap existed still counts once it is activated.
TEST_F(WatcherTest, PlaybackKeysAreTakenOnlyWhileThisApplicationWasTheLastMediaApplicationActive)
{
    auto& apps = SimMachine::current().applications();
    apps.launch(app(801, "com.spotify.client"));
    QCoreApplication::processEvents();

    MediaKeyTap& brightnessOnly = startTap(KeyPressMode::keyDown, true, brightnessKeys);
    apps.activate(801);
    QCoreApplication::processEvents();
    // A tap watching only brightness keys keeps intercepting when the player becomes active.
    EXPECT_TRUE(brightnessOnly.interceptMediaKeys()) << "without playback keys a player never turns the tap off";

    MediaKeyTap& all = startTap();
    apps.activate(801);
    QCoreApplication::processEvents();
    // With every key watched, the player's activation turns interception off and disables the port
    // on the tap's thread, so playback keys pass.
    EXPECT_FALSE(all.interceptMediaKeys());
    ASSERT_TRUE(serveUntil([&] { return !all.internals()->keyEventPort()->isEnabled(); }));
    EXPECT_EQ(send(media(16, true)), Fate::passed);

    // Activating the tap takes interception back, and the playback key is taken again.
    all.activate();
    EXPECT_TRUE(all.interceptMediaKeys());
    ASSERT_TRUE(serveUntil([&] { return all.internals()->keyEventPort()->isEnabled(); }));
    EXPECT_EQ(send(media(16, true)), Fate::dropped);
}

} // namespace
