#pragma once

#include <QDateTime>

#include <atomic>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using Duration = std::chrono::nanoseconds;

// A pending delayed call. Cancelling is safe from any thread and after the call ran.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : m_cancelled(std::move(cancelled)) {}
    void cancel() const
    {
        if (m_cancelled)
            m_cancelled->store(true);
    }
    bool isValid() const { return m_cancelled && !m_cancelled->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Every sleep, delay and timer goes through a Clock so that tests can run them in virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin.
    virtual Duration now() const = 0;
    // Wall-clock time, for schedules and stored dates.
    virtual QDateTime currentDateTime() const = 0;
    // Blocks the calling thread (or, in virtual time, records the sleep and moves time on).
    virtual void sleep(Duration d) = 0;
    // Runs `fn` once after `d` on the main thread's event loop.
    virtual TimerHandle after(Duration d, std::function<void()> fn) = 0;

    // The clock everything uses; real time unless a test installed another.
    static Clock& shared();
    // Installs `clock` as the shared clock (nullptr restores real time). The caller keeps ownership.
    static void setShared(Clock* clock);
};

class RealClock final : public Clock {
public:
    Duration now() const override;
    QDateTime currentDateTime() const override;
    void sleep(Duration d) override;
    TimerHandle after(Duration d, std::function<void()> fn) override;
};

// Virtual time: sleeps return at once and are recorded (one on the main thread also moves time on);
// delayed calls run when a test advances time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    Duration now() const override;
    QDateTime currentDateTime() const override;
    void sleep(Duration d) override;
    TimerHandle after(Duration d, std::function<void()> fn) override;

    // Moves time on by `d`, running every delayed call that falls due, in order, on this thread.
    void advance(Duration d);
    // The sleeps made so far, in order.
    std::vector<Duration> sleeps() const;
    void clearSleeps();
    // Delayed calls not yet run nor cancelled.
    size_t pendingCount() const;

private:
    struct Pending {
        Duration due;
        uint64_t order;
        std::function<void()> fn;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    mutable std::mutex m_mutex;
    Duration m_now{0};
    QDateTime m_start;
    std::vector<Duration> m_sleeps;
    std::vector<Pending> m_pending;
    uint64_t m_nextOrder = 0;
};

} // namespace platform
