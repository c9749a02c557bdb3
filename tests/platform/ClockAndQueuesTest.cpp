/*
 * Tests for a virtual clock, a real clock, a serial queue and the main-thread helpers. The virtual
 * clock records sleeps and runs delayed calls only when it is advanced: they run in due order,
 * ties keep the order they were armed in, and each call sees the time it was due at. The real
 * clock and runOnMain deliver their work on the main thread, so those tests spin the event loop
 * with QTest::qWaitFor until a flag is set. The serial queue runs work on one worker thread in
 * submission order, and sync doubles as a barrier. Trace collects what the virtual-clock callbacks
 * saw.
 */
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Duration;

namespace {

// Generous: only reached when something is broken.
constexpr int waitMs = 5000;

// Records labels (and the virtual time they ran at) from timer callbacks.
struct Trace {
    // Order in which the callbacks ran.
    std::vector<std::string> labels;
    // Only callbacks that record their time push here, so this can be shorter than labels: in the
    // nested test only "inside" records one.
    std::vector<Duration> times;
};

// ---- VirtualClock ----

TEST(VirtualClockTest, SleepsAreRecordedInOrderAndMoveTimeOn)
{
    platform::VirtualClock clock;
    const QDateTime start = clock.currentDateTime();

    // A zero sleep is still recorded, so the expected list keeps it.
    clock.sleep(5ms);
    clock.sleep(0ms);
    clock.sleep(2s);

    EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{5ms, 0ms, 2s}));
    // 5 + 0 + 2000 gives 2005 ms, and currentDateTime moves on by the same amount from start.
    EXPECT_EQ(clock.now(), Duration(2005ms));
    EXPECT_EQ(start.msecsTo(clock.currentDateTime()), 2005);

    clock.clearSleeps();
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(clock.now(), Duration(2005ms)) << "clearing the record must not rewind time";
}

TEST(VirtualClockTest, DelayedCallsRunInDueOrderOnlyOnceTimePassesThem)
{
    platform::VirtualClock clock;
    Trace trace;
    // The label is captured by value because the parameter dies when arm returns; trace and clock
    // live for the whole test and are taken by reference.
    auto arm = [&](Duration d, std::string label) {
        clock.after(d, [&trace, &clock, label] {
            trace.labels.push_back(label);
            trace.times.push_back(clock.now());
        });
    };
    // Armed out of order, with a tie at 10 ms that must keep arming order.
    arm(30ms, "30");
    arm(10ms, "10a");
    arm(20ms, "20");
    arm(10ms, "10b");
    EXPECT_EQ(clock.pendingCount(), 4u);

    // Now at 9 ms, short of the earliest due time of 10 ms.
    clock.advance(9ms);
    EXPECT_TRUE(trace.labels.empty()) << "nothing is due before 10 ms";

    clock.advance(6ms); // to 15 ms
    // Both 10 ms calls ran, "10a" before "10b" as armed; "20" and "30" are still pending.
    EXPECT_EQ(trace.labels, (std::vector<std::string>{"10a", "10b"}));
    EXPECT_EQ(clock.now(), Duration(15ms));

    clock.advance(15ms); // to exactly 30 ms: a call due at the target runs
    EXPECT_EQ(trace.labels, (std::vector<std::string>{"10a", "10b", "20", "30"}));
    // Each call sees the time it was due at, not the end of the advance.
    EXPECT_EQ(trace.times, (std::vector<Duration>{10ms, 10ms, 20ms, 30ms}));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(VirtualClockTest, ZeroDelayRunsOnAdvanceByZeroNotBefore)
{
    platform::VirtualClock clock;
    bool ran = false;
    // Zero delay must still not run inside after().
    clock.after(0ms, [&] { ran = true; });
    EXPECT_FALSE(ran) << "after() must not run the call inline";
    // Advancing by zero runs what is due at the current time.
    clock.advance(0ms);
    EXPECT_TRUE(ran);
}

TEST(VirtualClockTest, CancelledCallNeverRuns)
{
    platform::VirtualClock clock;
    bool cancelledRan = false;
    bool otherRan = false;
    platform::TimerHandle handle = clock.after(10ms, [&] { cancelledRan = true; });
    clock.after(10ms, [&] { otherRan = true; });
    EXPECT_TRUE(handle.isValid());

    handle.cancel();
    EXPECT_FALSE(handle.isValid());
    // Cancelling removes the call from the pending count, from 2 down to 1.
    EXPECT_EQ(clock.pendingCount(), 1u);

    clock.advance(1s);
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(otherRan);
}

TEST(VirtualClockTest, HandleIsSpentOnceTheCallRan)
{
    platform::VirtualClock clock;
    int runs = 0;
    platform::TimerHandle handle = clock.after(1ms, [&] { ++runs; });
    clock.advance(1ms);
    // The handle is spent once its call has run; cancel afterwards has no effect, and runs stays 1
    // after another second.
    EXPECT_FALSE(handle.isValid());
    handle.cancel(); // harmless after the run
    clock.advance(1s);
    EXPECT_EQ(runs, 1);
}

TEST(VirtualClockTest, CallArmedByACallRunsWhenItFallsInsideTheSameAdvance)
{
    platform::VirtualClock clock;
    Trace trace;
    // At 10 ms this arms "inside" for 15 ms and "outside" for 60 ms, while "18" was armed earlier.
    clock.after(10ms, [&] {
        trace.labels.push_back("first");
        clock.after(5ms, [&] {
            trace.labels.push_back("inside");
            trace.times.push_back(clock.now());
        });
        clock.after(50ms, [&] { trace.labels.push_back("outside"); });
    });
    // A call armed for later than a sibling already pending must still go after it.
    clock.after(18ms, [&] { trace.labels.push_back("18"); });

    // Advancing to 20 ms runs "first" at 10, "inside" at 15 and "18" at 18. "inside" runs before
    // "18" because it is due sooner, even though it was armed later; "outside" stays pending.
    clock.advance(20ms);
    EXPECT_EQ(trace.labels, (std::vector<std::string>{"first", "inside", "18"}));
    EXPECT_EQ(trace.times, (std::vector<Duration>{15ms}));
    EXPECT_EQ(clock.now(), Duration(20ms));
    EXPECT_EQ(clock.pendingCount(), 1u);

    // From 20 ms on to 60 ms, exactly when "outside" is due.
    clock.advance(40ms);
    EXPECT_EQ(trace.labels.back(), "outside");
}

// ---- RealClock ----

TEST(RealClockTest, DelayedCallRunsOnTheMainThreadThroughTheEventLoop)
{
    platform::RealClock clock;
    // Atomics because the flag is polled from qWaitFor while the call may be armed on another
    // thread, as in the worker test.
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    clock.after(10ms, [&] {
        onMain = platform::isMainThread();
        ran = true;
    });
    // after() returns before the call runs; only spinning the event loop below delivers it.
    EXPECT_FALSE(ran) << "the call must wait for the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, waitMs));
    EXPECT_TRUE(onMain);
}

TEST(RealClockTest, DelayedCallArmedOnAWorkerRunsOnTheMainThread)
{
    platform::RealClock clock;
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    // The worker arms the call and exits long before it is due, so the call cannot depend on the
    // arming thread still existing.
    std::thread worker([&] {
        clock.after(1ms, [&] {
            onMain = platform::isMainThread();
            ran = true;
        });
    });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, waitMs));
    EXPECT_TRUE(onMain);
}

TEST(RealClockTest, CancelledCallNeverRuns)
{
    platform::RealClock clock;
    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> laterRan{false};
    platform::TimerHandle handle = clock.after(10ms, [&] { cancelledRan = true; });
    // Due well after the cancelled one, so once it has run the cancelled one had its chance.
    clock.after(200ms, [&] { laterRan = true; });
    handle.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return laterRan.load(); }, waitMs));
    EXPECT_FALSE(cancelledRan);
}

// Delays past what fits in an int of milliseconds (about 24.8 days) must not wrap round and fire at once.
TEST(RealClockTest, VeryLongDelayDoesNotFireEarly)
{
    platform::RealClock clock;
    std::atomic<bool> longRan{false};
    std::atomic<bool> shortRan{false};
    // 30 days is about 2.59 billion ms, past the int maximum of 2,147,483,647.
    platform::TimerHandle longOne = clock.after(std::chrono::hours(24 * 30), [&] { longRan = true; });
    clock.after(100ms, [&] { shortRan = true; });
    // The 100 ms call having run shows the event loop was spinning while the long one stayed
    // quiet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shortRan.load(); }, waitMs));
    EXPECT_FALSE(longRan);
    // Cancelled before the clock is destroyed at the end of the test.
    longOne.cancel();
}

// ---- SerialQueue ----

TEST(SerialQueueTest, RunsWorkInSubmissionOrderOnOneWorkerThread)
{
    platform::SerialQueue queue(QStringLiteral("com.orvel.Lumivo.test.order"));
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    bool anyOnMain = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // The lock guards the vectors written on the worker and read on the test thread.
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            anyOnMain = anyOnMain || platform::isMainThread();
        });
    }
    // An empty sync works as a barrier: it returns only after all 200 earlier items have run.
    queue.sync([] {});

    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    for (const auto& id : threads)
        EXPECT_EQ(id, threads.front());
    // The single worker is not the test thread.
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(anyOnMain);
}

TEST(SerialQueueTest, IsCurrentOnlyFromItsOwnWork)
{
    platform::SerialQueue queue(QStringLiteral("com.orvel.Lumivo.test.current"));
    platform::SerialQueue other(QStringLiteral("com.orvel.Lumivo.test.other"));
    EXPECT_FALSE(queue.isCurrent());
    bool inside = false;
    bool fromOther = true;
    // Inside its own work the queue reports itself current; from another queue's worker it does
    // not.
    queue.sync([&] { inside = queue.isCurrent(); });
    other.sync([&] { fromOther = queue.isCurrent(); });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(fromOther);
}

TEST(SerialQueueTest, SyncReturnsOnlyAfterTheWorkAndEverythingBeforeItRan)
{
    platform::SerialQueue queue(QStringLiteral("com.orvel.Lumivo.test.sync"));
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> earlierDone{false};
    // Held until the main thread has called sync, so sync really has to wait.
    queue.async([opened, &earlierDone] {
        opened.wait();
        std::this_thread::sleep_for(20ms);
        earlierDone = true;
    });
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        gate.set_value();
    });
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(earlierDone);
    opener.join();
}

TEST(SerialQueueTest, SyncFromInsideTheQueueRunsAtOnce)
{
    // Leaked on failure: a deadlocked queue could not be destroyed.
    auto queue = std::make_unique<platform::SerialQueue>(QStringLiteral("com.orvel.Lumivo.test.nested"));
    std::promise<std::vector<std::string>> result;
    auto future = result.get_future();
    // Calling sync from the queue's own worker must run the work inline; waiting for its own
    // thread could never end.
    queue->async([&] {
        std::vector<std::string> steps{"outer"};
        queue->sync([&] { steps.push_back("inner"); });
        steps.push_back("after");
        result.set_value(steps);
    });
    if (future.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) {
        // release rather than reset, so a deadlocked worker does not also hang the destructor.
        queue.release();
        FAIL() << "sync from work on the queue deadlocked";
    }
    EXPECT_EQ(future.get(), (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(SerialQueueTest, DestructorFinishesQueuedWork)
{
    std::atomic<int> ran{0};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::thread opener;
    {
        platform::SerialQueue queue(QStringLiteral("com.orvel.Lumivo.test.drain"));
        // The first item holds the worker so the rest is still queued when the destructor starts.
        queue.async([opened, &ran] {
            opened.wait();
            ++ran;
        });
        for (int i = 0; i < 20; ++i)
            queue.async([&ran] { ++ran; });
        opener = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            gate.set_value();
        });
    }
    EXPECT_EQ(ran.load(), 21);
    // Joined only after the check; the opener sets the gate, which outlives the queue's block.
    opener.join();
}

// ---- Main thread ----

TEST(MainThreadTest, TheTestThreadIsTheMainThread)
{
    EXPECT_TRUE(platform::isMainThread());
    bool workerSays = true;
    // A temporary thread, joined at once, reports false.
    std::thread([&] { workerSays = platform::isMainThread(); }).join();
    EXPECT_FALSE(workerSays);
}

TEST(MainThreadTest, RunOnMainFromAWorkerLandsOnTheMainThread)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    // Not atomic: it is written on the main thread and read there after qWaitFor.
    std::thread::id ranOn;
    std::thread worker([&] {
        platform::runOnMain([&] {
            ranOn = std::this_thread::get_id();
            onMain = platform::isMainThread();
            ran = true;
        });
    });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, waitMs));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThreadTest, RunOnMainFromTheMainThreadWaitsForTheEventLoop)
{
    bool ran = false;
    // Even from the main thread the work is posted, not run inline.
    platform::runOnMain([&] { ran = true; });
    EXPECT_FALSE(ran) << "callers rely on the work running after they return";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, waitMs));
}

TEST(MainThreadTest, RunOnMainAndWaitFromAWorkerReturnsAfterTheWorkRanOnMain)
{
    std::atomic<bool> onMain{false};
    std::atomic<bool> sawResult{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        int value = 0;
        platform::runOnMainAndWait([&] {
            onMain = platform::isMainThread();
            value = 42;
        });
        // value is local to the worker, so reading 42 here shows runOnMainAndWait returned only
        // after the main thread ran the work.
        sawResult = value == 42;
        finished = true;
    });
    // The worker is blocked until this thread spins its event loop.
    const bool done = QTest::qWaitFor([&] { return finished.load(); }, waitMs);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(sawResult);
}

TEST(MainThreadTest, RunOnMainAndWaitOnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    // On the main thread the work runs at once; waiting for the event loop that this call blocks
    // could never finish.
    platform::runOnMainAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
