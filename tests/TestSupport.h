#pragma once

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/UltraBrightControl.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/sim/SimMachine.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <type_traits>
#include <vector>

#include <sys/resource.h>

namespace testing_support {

// While it lives, this process keeps its settings, state and usage signals in directories of its own,
// on the embedded machine.
class OwnProcessDirectories {
public:
    OwnProcessDirectories();

private:
    QTemporaryDir m_configHome;
    QTemporaryDir m_stateHome;
};

// Installs a machine made from `json` as the current one; fails the test when it does not parse.
std::shared_ptr<platform::sim::SimMachine> useMachine(const QByteArray& json);

// Serves the main loop until the store has no refresh running (one queued behind the running one
// included); fails the test after `timeoutMs` of real time.
bool waitForRefresh(DisplayStore& store, int timeoutMs = 15000);
// Refreshes and waits for the complete list.
void refreshAndWait(DisplayStore& store);

// Starts each test with empty standard and app-group domains, the embedded machine and the analytics
// client not yet started; what the test left queued on the main loop runs at its end.
class CleanDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    platform::DefaultsDomain& standard() { return platform::DefaultsDomain::standard(); }
};

// A display store that records the writes it is asked for.
class RecordingDisplayStore : public DisplayStore {
public:
    struct Write {
        ControlType control;
        uint32_t displayID;
        int value;
        bool fromSync;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;

    ControlWriteStatus setControlValue(ControlType control, Display& display, int value, bool fromSync,
                                       WriteOutcomePtr* = nullptr) override
    {
        writes.push_back({control, display.id(), value, fromSync});
        return ControlWriteStatus::written;
    }
};

// An extra-brightness control that records the levels it is given.
class RecordingUltraBright : public UltraBrightControl {
public:
    std::vector<std::pair<uint32_t, int>> levels;
    void setLevel(uint32_t displayID, int level) override { levels.emplace_back(displayID, level); }
};

// Installs the recording store and control for the life of the fixture.
class RecordingCoreTest : public CleanDefaultsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    RecordingDisplayStore store;
    RecordingUltraBright ultraBright;
};

} // namespace testing_support

namespace testing_support {

// Sleeps in virtual time for the life of the fixture, so tests see the exact schedule of sleeps.
class VirtualTimeTest : public CleanDefaultsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The sleeps made so far, in microseconds.
    std::vector<int64_t> sleepsMicros() const;
    platform::VirtualClock clock;
};

// A machine of the given architecture: the built-in panel (1), DELL (2) and LG (3) DDC monitors, the LG one
// taking its own inputs from the alternate source, and a monitor without DDC (4).
QByteArray fourDisplayMachine(const char* architecture);

// A display store of the test's own, installed as the shared one, with the store's neighbour hooks
// cleared before and after.
template <typename Store>
class OwnStoreTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        VirtualTimeTest::SetUp();
        DisplayStore::hooks() = {};
    }
    void TearDown() override
    {
        dropStore();
        DisplayStore::hooks() = {};
        // Work the store queued on the main loop runs now, against no hooks, not in the next test.
        QCoreApplication::processEvents();
        VirtualTimeTest::TearDown();
    }
    Store& installStore()
    {
        dropStore();
        store = std::make_unique<Store>();
        DisplayStore::setSharedForTesting(store.get());
        return *store;
    }
    void dropStore()
    {
        if (!store)
            return;
        store->drainWrites(); // queued writes finish before the store goes
        DisplayStore::setSharedForTesting(nullptr);
        store.reset();
    }
    // The connected display `id` of the store, if there is one.
    DisplayPtr connected(uint32_t id) const
    {
        for (const DisplayPtr& d : store->connectedDisplays())
            if (d->id() == id)
                return d;
        return nullptr;
    }
    std::unique_ptr<Store> store;
};

// The store, with an extra-brightness control of the test's own as the shared one.
class OwnUltraBrightTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        control = std::make_unique<UltraBrightControl>();
        UltraBrightControl::setSharedForTesting(control.get());
    }
    void TearDown() override
    {
        // The store goes before the control it may still use.
        OwnStoreTest::TearDown();
        UltraBrightControl::setSharedForTesting(nullptr);
        control.reset();
    }
    std::unique_ptr<UltraBrightControl> control;
};

// "6E 51 84 03" from bytes.
QString hex(const QByteArray& bytes);
// Loads the stored preference of `display`, lets `edit` change it and saves it.
void editPreference(const Display& display, const std::function<void(DisplayPreference&)>& edit);
// One tick of a display's slider as the panel makes it: the new brightness, the store's change notice,
// the stored value, and the main loop run.
void sliderTick(DisplayStore& store, Display& display, int value);
// The lines printed while `action` runs.
QString printedBy(const std::function<void()>& action);
// The DDC writes the simulated monitor of display `id` has taken so far, as hex, oldest first.
QStringList simWrites(uint32_t id);
template <size_t N>
QString hex(const std::array<uint8_t, N>& bytes)
{
    return hex(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(N)));
}

// Virtual time in which a sleep of one chosen length waits until the test opens the gate: a monitor
// given that latency goes silent, holding its port's write queue for as long as the test wants.
// Installed as the shared clock for its life; when it goes, the gate opens and the writes the store in
// use has queued finish before the plain clock is back.
class GatedClock : public platform::Clock {
public:
    GatedClock(platform::VirtualClock& time, platform::Duration gated);
    ~GatedClock() override;
    platform::Duration now() const override { return m_time.now(); }
    QDateTime currentDateTime() const override { return m_time.currentDateTime(); }
    platform::TimerHandle after(platform::Duration d, std::function<void()> fn) override { return m_time.after(d, std::move(fn)); }
    void sleep(platform::Duration d) override;
    void open();
    // Waits until a transfer is held at the gate (the time limit only guards against a hang).
    bool waitForHeldTransfer();
    int held() const;

private:
    platform::VirtualClock& m_time;
    const platform::Duration m_gated;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
    int m_sleeping = 0;
};

// Whether `sent`, what a monitor took, is what its port's queue may make of `made`, the writes asked for
// in that order. A write still waiting is dropped when a newer one of the same control follows, so a write
// may be missing when `controlOf` finds its control again later in `made`; every other one arrives, in order.
template <typename T, typename ControlOf>
::testing::AssertionResult sentOnceReplaced(const QList<T>& sent, const QList<T>& made, ControlOf controlOf)
{
    const auto text = [](const QList<T>& list) {
        QStringList out;
        for (const T& item : list) {
            if constexpr (std::is_same_v<T, QString>)
                out.append(item);
            else
                out.append(QString::number(item));
        }
        return QStringLiteral("{") + out.join(QStringLiteral(", ")) + QStringLiteral("}");
    };
    // From the end: the newest write of each control cannot have been replaced.
    qsizetype next = sent.size();
    for (qsizetype i = made.size(); i-- > 0;) {
        if (next > 0 && sent[next - 1] == made[i]) {
            --next;
            continue;
        }
        const bool replaced = std::any_of(made.begin() + i + 1, made.end(),
                                          [&](const T& later) { return controlOf(later) == controlOf(made[i]); });
        if (!replaced)
            return ::testing::AssertionFailure() << "sent " << text(sent).toStdString() << " misses "
                                                 << text({made[i]}).toStdString() << " of " << text(made).toStdString();
    }
    if (next > 0)
        return ::testing::AssertionFailure() << "sent " << text(sent).toStdString() << " has more than "
                                             << text(made).toStdString();
    return ::testing::AssertionSuccess();
}
// The same for Set VCP messages as hex ("6E 51 84 03 10 00 28 80"), whose control is their VCP code.
::testing::AssertionResult sentOnceReplaced(const QStringList& sent, const QStringList& made);

// Waits until the writes queued so far have gone out and the main thread has heard how each went.
void settleWrites(DisplayStore& store);
// Processes events until the outcome is known; false when it did not settle (the limit guards against a hang).
bool settle(const WriteOutcomePtr& outcome);
// Serves the main loop until `done` holds (notices between threads and processes take a moment of real
// time); false after `timeoutMs` of real time, a guard against a hang.
bool serveUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Sets the appearance in `domain` to dark, or back to light, and lets the views hear of it.
void setDarkAppearance(bool dark, platform::DefaultsDomain& domain = platform::DefaultsDomain::standard());

// Collects the warnings printed while it lives.
class WarningCatcher {
public:
    WarningCatcher() { s_lines = {}; s_previous = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(s_previous); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// While it lives, every file this process writes stays empty: a write fails with EFBIG, as past a file
// size limit (a real refusal by the system, unlike FullDisk's stand-in).
class WritesFail {
public:
    WritesFail()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~WritesFail()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    WritesFail(const WritesFail&) = delete;
    WritesFail& operator=(const WritesFail&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// While it lives, every settings write of this process is refused as a full disk refuses it (ENOSPC).
class FullDisk {
public:
    FullDisk() { platform::DefaultsDomain::setWriteErrorForTesting(ENOSPC); }
    ~FullDisk() { platform::DefaultsDomain::setWriteErrorForTesting(0); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

} // namespace testing_support
