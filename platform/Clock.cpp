/*
 * Supplies the process-wide clock: an atomic pointer selects a clock a test installed, otherwise a
 * lazily made real clock. The real clock reads steady_clock, blocks with sleep_for, and runs
 * delayed calls through Qt single-shot timers armed on the main thread, chaining steps for very
 * long delays. The virtual clock keeps its time, recorded sleeps and pending calls under one
 * mutex, and advance runs the calls that fall due one by one. Each delayed call shares an atomic
 * flag with its handle, and whichever sets it first (cancel or the run) wins, so a call runs at
 * most once.
 */
#include "platform/Clock.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <atomic>
#include <thread>

namespace platform {

namespace {
RealClock& realClock()
{
    static RealClock clock;
    return clock;
}
std::atomic<Clock*> g_shared{nullptr};
} // namespace

Clock& Clock::shared()
{
    // The pointer is read on every call, but a caller that kept the returned reference keeps using
    // the clock it got then.
    Clock* c = g_shared.load();
    return c ? *c : realClock();
}

void Clock::setShared(Clock* clock)
{
    g_shared.store(clock);
}

Duration RealClock::now() const
{
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

QDateTime RealClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

void RealClock::sleep(Duration d)
{
    // A zero or negative duration returns at once.
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
}

namespace {
// Qt timers take at most INT_MAX milliseconds (about 24.8 days): longer delays are re-armed in steps.
void armRealTimer(std::chrono::milliseconds remaining, std::shared_ptr<std::atomic<bool>> cancelled,
                  std::shared_ptr<std::function<void()>> fn)
{
    constexpr std::chrono::milliseconds step{INT_MAX};
    // A 30-day delay (2,592,000,000 ms) arms 2,147,483,647 ms first, then the remaining
    // 444,516,353 ms; a negative remainder is armed as 0.
    const auto now = std::max(std::min(remaining, step), std::chrono::milliseconds{0});
    QTimer::singleShot(now, QCoreApplication::instance(), [remaining, now, cancelled, fn] {
        if (cancelled->load())
            return;
        if (remaining > now)
            armRealTimer(remaining - now, cancelled, fn);
        else if (!cancelled->exchange(true))
            (*fn)();
    });
}
} // namespace

TimerHandle RealClock::after(Duration d, std::function<void()> fn)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Sub-millisecond parts are truncated, so 1.9 ms arms a 1 ms timer.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d);
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    // The handle shares the flag before the timer is armed, so a cancel that comes first makes the
    // callback return without running.
    runOnMain([ms, cancelled, shared] { armRealTimer(ms, cancelled, shared); });
    return TimerHandle(cancelled);
}

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}

Duration VirtualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

QDateTime VirtualClock::currentDateTime() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_now).count());
}

void VirtualClock::sleep(Duration d)
{
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(d);
    // A worker's sleep holds that worker only: the main loop's timers keep to the time the test moves.
    if (d.count() > 0 && isMainThread())
        m_now += d;
}

TimerHandle VirtualClock::after(Duration d, std::function<void()> fn)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    // A negative delay is due now; the order number makes calls with equal due times run in the
    // order they were armed.
    m_pending.push_back({m_now + std::max(d, Duration{0}), m_nextOrder++, std::move(fn), cancelled});
    return TimerHandle(cancelled);
}

void VirtualClock::advance(Duration d)
{
    Duration target;
    {
        std::lock_guard lock(m_mutex);
        // The target is fixed first, so calls armed while this advance runs also run here if they
        // fall due by the target.
        target = m_now + d;
    }
    for (;;) {
        Pending next;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            // With now at 0, calls due at 5 and 12, and advance(10): the call due at 5 runs with
            // now at 5; 12 is past the target, so now becomes 10.
            if (it == m_pending.end() || it->due > target) {
                // The max keeps time from moving backwards when `d` is negative.
                m_now = std::max(m_now, target);
                return;
            }
            next = std::move(*it);
            m_pending.erase(it);
            m_now = std::max(m_now, next.due);
        }
        // Run outside the lock: the call may arm further timers.
        if (!next.cancelled->exchange(true))
            next.fn();
    }
}

std::vector<Duration> VirtualClock::sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

void VirtualClock::clearSleeps()
{
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
}

size_t VirtualClock::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    // Cancelled calls stay in the list until advance reaches them, so they are filtered out of the
    // count.
    return size_t(std::count_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return !p.cancelled->load(); }));
}

} // namespace platform
