#pragma once

#include <QDateTime>

#include <functional>
#include <memory>
#include <set>

namespace platform {

// A job that runs every week on chosen weekdays at a time of day (second 0), in local time, on the
// main thread. Time passes through the shared Clock; a due time missed by more than an hour (the
// machine slept through it, the clock jumped) is skipped, not run late.
class WeeklyTask : public std::enable_shared_from_this<WeeklyTask> {
public:
    // Weekdays 1 (Sunday) to 7 (Saturday); other numbers are dropped. A plan without a weekday, or with
    // an hour outside 0-23 or a minute outside 0-59, never runs.
    static std::shared_ptr<WeeklyTask> schedule(const std::set<int>& weekdays, int hour, int minute,
                                                std::function<void()> action);
    ~WeeklyTask();

    // Stops the plan; safe to call more than once, also from its own action.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // When it runs next; invalid when it never will.
    QDateTime nextDue() const { return m_due; }

    // The first time after `after` that falls on one of the weekdays at hour:minute, in local time.
    static QDateTime nextOccurrence(const QDateTime& after, const std::set<int>& weekdays, int hour, int minute);

private:
    WeeklyTask(std::set<int> weekdays, int hour, int minute, std::function<void()> action);
    void arm(const QDateTime& after);
    void wait();
    void tick();

    std::set<int> m_weekdays;
    int m_hour;
    int m_minute;
    std::function<void()> m_action;
    QDateTime m_due;
    bool m_cancelled = false;
    class Timer;
    std::unique_ptr<Timer> m_timer;
};
using WeeklyTaskPtr = std::shared_ptr<WeeklyTask>;

} // namespace platform
