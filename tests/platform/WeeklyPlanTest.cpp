/*
 * Tests WeeklyTask against a virtual clock that each test installs as the shared platform::Clock.
 * The tests cover computing the next occurrence on listed weekdays, running every week until
 * cancelled, arming nothing for a plan that can never run, following a wall clock that jumps
 * forward or back, and cancelling from inside the action. Weekdays run from 1 for Sunday to 7 for
 * Saturday. Virtual time starts on a Saturday at noon local time, and runTo moves it on by the
 * wall-clock distance to the moment given.
 */
#include "TestSupport.h"

#include "platform/WeeklyPlan.h"

using namespace std::chrono_literals;
using platform::WeeklyTask;

namespace {

// Virtual time whose wall clock can be put forward or back, as after a sleep or a change of the clock.
class MovableWallClock : public platform::Clock {
public:
    platform::Duration now() const override { return time.now(); }
    // Only the wall clock is shifted. now() and the timers follow virtual time alone, so changing
    // the offset models a sleep or a clock change that the timers do not notice.
    QDateTime currentDateTime() const override { return time.currentDateTime().addSecs(offsetSeconds); }
    void sleep(platform::Duration d) override { time.sleep(d); }
    platform::TimerHandle after(platform::Duration d, std::function<void()> fn) override { return time.after(d, std::move(fn)); }

    platform::VirtualClock time{QDateTime(QDate(2026, 1, 3), QTime(12, 0), Qt::LocalTime)}; // a Saturday
    // Seconds added to the virtual wall clock; a negative value puts it back.
    qint64 offsetSeconds = 0;
};

class WeeklyPlanTest : public ::testing::Test {
protected:
    // The shared clock is set for each test and cleared afterwards, so WeeklyTask::schedule always
    // finds this clock.
    void SetUp() override { platform::Clock::setShared(&clock); }
    void TearDown() override { platform::Clock::setShared(nullptr); }
    // Day 3 is the starting Saturday, and days 10 and 17 are the Saturdays after it.
    QDateTime local(int day, int hour, int minute) const { return QDateTime(QDate(2026, 1, day), QTime(hour, minute), Qt::LocalTime); }
    // Runs virtual time on to the local moment given.
    void runTo(const QDateTime& when) { clock.time.advance(std::chrono::milliseconds(clock.currentDateTime().msecsTo(when))); }
    MovableWallClock clock;
};

} // namespace

TEST_F(WeeklyPlanTest, TheNextOccurrenceFallsOnAListedWeekdayStrictlyAfter)
{
    struct Case {
        const char* what;
        QDateTime after;
        std::set<int> days;
        int hour;
        int minute;
        QDateTime expected;
    };
    const QDate saturday(2026, 1, 3);
    const auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m), Qt::LocalTime); };
    // From Saturday 21:00 with days {2, 6}, the Monday two days on comes before the Friday. Hour
    // 24, minute 60, a negative hour or an empty set of days each give an invalid QDateTime.
    const Case cases[] = {
        {"later the same day", at(saturday, 12, 0), {7}, 20, 0, at(saturday, 20, 0)},
        {"the exact moment is not after itself", at(saturday, 20, 0), {7}, 20, 0, at(saturday.addDays(7), 20, 0)},
        {"over the week's end: 1 is Sunday", at(saturday, 21, 0), {1}, 8, 5, at(saturday.addDays(1), 8, 5)},
        {"Monday is 2", at(saturday, 21, 0), {2, 6}, 7, 0, at(saturday.addDays(2), 7, 0)},
        {"a week on", at(saturday, 21, 0), {7}, 20, 59, at(saturday.addDays(7), 20, 59)},
        {"no weekday", at(saturday, 12, 0), {}, 20, 0, QDateTime()},
        {"no such hour", at(saturday, 12, 0), {7}, 24, 0, QDateTime()},
        {"no such minute", at(saturday, 12, 0), {7}, 20, 60, QDateTime()},
        {"a negative hour", at(saturday, 12, 0), {7}, -1, 0, QDateTime()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WeeklyTask::nextOccurrence(c.after, c.days, c.hour, c.minute), c.expected) << c.what;
}

TEST_F(WeeklyPlanTest, RunsEachWeekUntilCancelled)
{
    int runs = 0;
    const auto task = WeeklyTask::schedule({7, 0, 9}, 20, 0, [&] { ++runs; }); // 0 and 9 are no weekday
    runTo(local(3, 19, 59));
    EXPECT_EQ(runs, 0);
    runTo(local(3, 20, 0));
    EXPECT_EQ(runs, 1);
    // After the run on day 3, the next due moment is exactly a week later.
    EXPECT_EQ(task->nextDue(), local(10, 20, 0));
    runTo(local(10, 20, 0));
    EXPECT_EQ(runs, 2);
    // Cancelling stops later runs and must also disarm the timer still pending.
    task->cancel();
    runTo(local(17, 20, 0));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(clock.time.pendingCount(), 0u) << "nothing stays armed";
}

TEST_F(WeeklyPlanTest, APlanThatCanNeverRunArmsNothing)
{
    int runs = 0;
    // 8 is no weekday, so no occurrence exists, nextDue is invalid and no timer is armed.
    const auto task = WeeklyTask::schedule({8}, 20, 0, [&] { ++runs; });
    EXPECT_FALSE(task->nextDue().isValid());
    EXPECT_EQ(clock.time.pendingCount(), 0u);
    runTo(local(17, 20, 0));
    EXPECT_EQ(runs, 0);
}

TEST_F(WeeklyPlanTest, AWallClockThatMovesIsFollowed)
{
    int runs = 0;
    const auto task = WeeklyTask::schedule({1, 2, 3, 4, 5, 6, 7}, 20, 0, [&] { ++runs; });
    // Woken half an hour after the due time: it runs, late.
    runTo(local(3, 19, 0));
    // At 19:00 the wall clock jumps 90 minutes to 20:30. Within 15 more virtual minutes the 20:00
    // run must have happened, and the plan must move to the next day.
    clock.offsetSeconds += 90 * 60;
    clock.time.advance(15min);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(task->nextDue(), local(4, 20, 0));
    // Woken two hours after it: skipped, and the next day's runs.
    runTo(local(4, 19, 0));
    // At 19:00 the next day, a 3-hour jump puts the wall clock at 22:00, two hours past due. That
    // run is skipped, runs stays 1 and the plan moves to day 5.
    clock.offsetSeconds += 3 * 3600;
    clock.time.advance(15min);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(task->nextDue(), local(5, 20, 0));
    // The clock put back an hour: the plan waits for the wall clock to reach its time.
    runTo(local(5, 19, 30));
    // The wall clock goes from 19:30 back to 18:30. After 30 virtual minutes it reads 19:00 with
    // no run, and after 60 more it reads 20:00 and the run happens.
    clock.offsetSeconds -= 3600;
    clock.time.advance(30min);
    EXPECT_EQ(runs, 1);
    clock.time.advance(60min);
    EXPECT_EQ(runs, 2);
}

TEST_F(WeeklyPlanTest, AnActionMayCancelItsOwnPlan)
{
    int runs = 0;
    std::shared_ptr<WeeklyTask> task;
    // The action cancels through the shared pointer it captures by reference. Although Saturdays
    // 10 and 17 are reached as well, it runs only once.
    task = WeeklyTask::schedule({7}, 20, 0, [&] {
        ++runs;
        task->cancel();
    });
    runTo(local(17, 20, 0));
    EXPECT_EQ(runs, 1);
}
