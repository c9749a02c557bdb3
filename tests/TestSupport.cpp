/*
 * Implements the shared test scaffolding: per-process settings directories, fixtures that reset
 * shared singletons in set-up and restore them in tear-down, and helpers that serve the Qt main
 * loop until asynchronous work finishes. Derived fixtures call CleanDefaultsTest::SetUp first and
 * its TearDown last, so their shared hooks are cleared before leftover posted events run.
 * GatedClock coordinates worker threads through one mutex and condition variable: sleeps of the
 * gated length block until open(), while the test waits for them to arrive.
 */
#include "TestSupport.h"

#include "platform/SharedInstance.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "core/TelemetryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testing_support {

OwnProcessDirectories::OwnProcessDirectories()
{
    // Pointing the XDG directories at the temporary folders keeps settings and state out of the
    // user's home; QTemporaryDir removes both folders when this object goes, so it must outlive
    // every test.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
    qputenv("XDG_STATE_HOME", m_stateHome.path().toUtf8());
    qunsetenv("LUMIVO_MACHINE");
    qunsetenv("LUMIVO_SIM_TRACE");
}

std::shared_ptr<platform::sim::SimMachine> useMachine(const QByteArray& json)
{
    QString error;
    auto machine = platform::sim::SimMachine::fromJson(json, &error);
    // A parse failure is recorded, but the null machine is still installed and returned, so the
    // test goes on with no machine.
    EXPECT_TRUE(machine) << error.toStdString();
    platform::sim::SimMachine::setCurrent(machine);
    return machine;
}

bool waitForRefresh(DisplayStore& store, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Each round waits at most 20 ms for refreshFinished and then rechecks isRefreshing, so a
    // refresh queued behind the running one is waited for too, and a missed signal costs one short
    // round.
    while (store.isRefreshing()) {
        if (waited.elapsed() > timeoutMs) {
            ADD_FAILURE() << "the refresh did not finish within " << timeoutMs << " ms";
            return false;
        }
        QEventLoop loop;
        QObject::connect(&store, &DisplayStore::refreshFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void refreshAndWait(DisplayStore& store)
{
    store.refreshDisplays();
    waitForRefresh(store);
}

void CleanDefaultsTest::SetUp()
{
    platform::DefaultsDomain::standard().resetForTesting();
    platform::DefaultsDomain::appGroup().resetForTesting();
    TelemetryStore::shared().resetForTesting();
    platform::sim::SimMachine::setCurrent(platform::sim::SimMachine::embeddedDefault());
}

void CleanDefaultsTest::TearDown()
{
    // What the test left queued on the main loop runs now, after the fixtures above cleared their
    // hooks, rather than inside the next test.
    QCoreApplication::sendPostedEvents();
    platform::sim::SimMachine::setCurrent(nullptr);
}

void RecordingCoreTest::SetUp()
{
    CleanDefaultsTest::SetUp();
    DisplayStore::setSharedForTesting(&store);
    UltraBrightControl::setSharedForTesting(&ultraBright);
}

void RecordingCoreTest::TearDown()
{
    // The recording objects are uninstalled before the base tear-down runs what is still queued on
    // the main loop.
    DisplayStore::setSharedForTesting(nullptr);
    UltraBrightControl::setSharedForTesting(nullptr);
    CleanDefaultsTest::TearDown();
}

} // namespace testing_support

namespace testing_support {

void VirtualTimeTest::SetUp()
{
    CleanDefaultsTest::SetUp();
    platform::Clock::setShared(&clock);
}

void VirtualTimeTest::TearDown()
{
    platform::Clock::setShared(nullptr);
    CleanDefaultsTest::TearDown();
}

std::vector<int64_t> VirtualTimeTest::sleepsMicros() const
{
    std::vector<int64_t> out;
    // Converts each recorded sleep to whole microseconds; duration_cast truncates, so a 1500 ns
    // sleep reads as 1.
    for (auto d : clock.sleeps())
        out.push_back(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    return out;
}

QByteArray fourDisplayMachine(const char* architecture)
{
    return QByteArray(R"({"architecture": ")") + architecture + R"(", "platformModel": "Mac14,10", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
    {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {"alternateInputs": true}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"},
    {"id": 4, "vendor": 1507, "model": 9330, "productName": "AOC 24B2XH", "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"}
]})";
}

QString hex(const QByteArray& bytes)
{
    QStringList parts;
    // Each byte goes through uint8_t so that negative chars print as two digits: byte 0x6E gives
    // "6E" and 0x0A gives "0A".
    for (char c : bytes)
        parts.append(QStringLiteral("%1").arg(uint8_t(c), 2, 16, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char(' '));
}

void editPreference(const Display& display, const std::function<void(DisplayPreference&)>& edit)
{
    // Dereferences without a check, so the display must already have a stored preference.
    auto p = *DisplayPreferencesStore::shared().preference(display);
    edit(p);
    DisplayPreferencesStore::shared().save(p);
}

void sliderTick(DisplayStore& store, Display& display, int value)
{
    display.setBrightness(value);
    Q_EMIT store.objectWillChange();
    editPreference(display, [value](DisplayPreference& p) { p.lastKnownSoftwareControlBrightness = value; });
    QCoreApplication::processEvents();
}

QString printedBy(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

QStringList simWrites(uint32_t id)
{
    QStringList out;
    // current().monitor(id) is dereferenced unchecked, so `id` must name a simulated monitor;
    // reads are skipped and only writes are kept.
    for (const auto& t : platform::sim::SimMachine::current().monitor(id)->transactions())
        if (t.direction == platform::sim::SimDirection::write)
            out.append(t.hexBytes());
    return out;
}

GatedClock::GatedClock(platform::VirtualClock& time, platform::Duration gated) : m_time(time), m_gated(gated)
{
    platform::Clock::setShared(this);
}

GatedClock::~GatedClock()
{
    // The writes under way finish first, the gate open: a port's worker takes the shared clock before it
    // sleeps, and one that took this clock just before it was swapped out would call into a gone object.
    open();
    // drainWrites runs with the gate already open, otherwise a write held at the gate would keep
    // it waiting forever.
    if (DisplayStore* store = platform::SharedInstance<DisplayStore>::ifMade())
        store->drainWrites();
    // New sleepers go to the plain clock; those already here are let through and waited for, so no
    // worker is left inside a clock that is gone.
    platform::Clock::setShared(&m_time);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_sleeping == 0; });
}

void GatedClock::sleep(platform::Duration d)
{
    {
        std::unique_lock lock(m_mutex);
        // m_sleeping counts every sleeper, gated or not, so the destructor can wait until none is
        // inside this object.
        ++m_sleeping;
        if (d == m_gated) {
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_waiting;
        }
    }
    // The real sleep runs outside the lock so that sleepers do not serialise and open() can take
    // the mutex meanwhile.
    m_time.sleep(d);
    std::lock_guard lock(m_mutex);
    --m_sleeping;
    m_changed.notify_all();
}

void GatedClock::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

bool GatedClock::waitForHeldTransfer()
{
    std::unique_lock lock(m_mutex);
    // Returns true as soon as a transfer is held (one already held counts at once), and false if
    // none arrives within ten seconds.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waiting > 0; });
}

int GatedClock::held() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

::testing::AssertionResult sentOnceReplaced(const QStringList& sent, const QStringList& made)
{
    // section 4 picks the fifth space-separated field: in "6E 51 84 03 10 00 28 80" that is "10",
    // the VCP code.
    return sentOnceReplaced(sent, made, [](const QString& message) { return message.section(QLatin1Char(' '), 4, 4); });
}

void settleWrites(DisplayStore& store)
{
    // A settled write may queue more (sync copies what its host took once the host took it): a few
    // rounds let every such chain run out.
    for (int round = 0; round < 4; ++round) {
        store.drainWrites();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool settle(const WriteOutcomePtr& outcome)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass blocks at most 5 ms on events; a null outcome ends the loop at once and counts as
    // unsettled.
    while (outcome && !outcome->isSettled() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return outcome && outcome->isSettled();
}

void setDarkAppearance(bool dark, platform::DefaultsDomain& domain)
{
    if (dark)
        domain.setObject(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    else
        domain.removeObject(QStringLiteral("AppleInterfaceStyle"));
    QCoreApplication::processEvents();
}

bool serveUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One more pass after `done` holds delivers the events posted by the work that made it true.
    QCoreApplication::processEvents();
    return true;
}

} // namespace testing_support
