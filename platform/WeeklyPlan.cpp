#include "platform/WeeklyPlan.h"

#include "platform/Clock.h"

#include <chrono>

namespace platform {

namespace {

// Waits are cut into steps so that a changed clock or time zone is noticed within one.
constexpr std::chrono::minutes longestWait{15};
constexpr qint64 latestRunSeconds = 3600;

} // namespace

class WeeklyTask::Timer {
public:
    TimerHandle handle;
};

WeeklyTask::WeeklyTask(std::set<int> weekdays, int hour, int minute, std::function<void()> action)
    : m_weekdays(std::move(weekdays)), m_hour(hour), m_minute(minute), m_action(std::move(action)),
      m_timer(std::make_unique<Timer>())
{
}

WeeklyTask::~WeeklyTask()
{
    m_timer->handle.cancel();
}

std::shared_ptr<WeeklyTask> WeeklyTask::schedule(const std::set<int>& weekdays, int hour, int minute,
                                                 std::function<void()> action)
{
    std::set<int> days;
    for (int d : weekdays)
        if (d >= 1 && d <= 7)
            days.insert(d);
    std::shared_ptr<WeeklyTask> task(new WeeklyTask(std::move(days), hour, minute, std::move(action)));
    task->arm(Clock::shared().currentDateTime());
    return task;
}

QDateTime WeeklyTask::nextOccurrence(const QDateTime& after, const std::set<int>& weekdays, int hour, int minute)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return {};
    const QDateTime local = after.toLocalTime();
    for (int offset = 0; offset <= 7; ++offset) {
        const QDate date = local.date().addDays(offset);
        // Qt counts Monday as 1 and Sunday as 7; the plan counts Sunday as 1.
        const int weekday = date.dayOfWeek() % 7 + 1;
        if (!weekdays.contains(weekday))
            continue;
        QDateTime candidate(date, QTime(hour, minute), Qt::LocalTime);
        if (!candidate.isValid()) // inside a daylight-saving gap: the first moment after it
            candidate = QDateTime(date, QTime(hour, minute).addSecs(3600), Qt::LocalTime);
        if (candidate > after)
            return candidate;
    }
    return {};
}

void WeeklyTask::arm(const QDateTime& after)
{
    m_due = nextOccurrence(after, m_weekdays, m_hour, m_minute);
    wait();
}

void WeeklyTask::wait()
{
    m_timer->handle.cancel();
    if (m_cancelled || !m_due.isValid())
        return;
    Clock& clock = Clock::shared();
    const qint64 ms = std::max<qint64>(0, clock.currentDateTime().msecsTo(m_due));
    const auto step = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(ms), longestWait);
    m_timer->handle = clock.after(step, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->tick();
    });
}

void WeeklyTask::tick()
{
    if (m_cancelled)
        return;
    const QDateTime now = Clock::shared().currentDateTime();
    if (now < m_due) {
        // Worked out again: the clock or the time zone may have changed meanwhile.
        arm(now);
        return;
    }
    const QDateTime due = m_due;
    // The next one is armed first, so that the action may cancel the plan for good.
    arm(now > due ? now : due);
    if (due.secsTo(now) <= latestRunSeconds && m_action) {
        const auto keep = shared_from_this();
        m_action();
    }
}

void WeeklyTask::cancel()
{
    m_cancelled = true;
    m_timer->handle.cancel();
}

} // namespace platform
