#pragma once

#include "platform/Clock.h"
#include "platform/WeeklyPlan.h"
#include "presets/Schedule.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one owner of the user's schedules. Keeps the stored list in memory and follows it when another
// process changes it. Every change is made to the list as stored at that moment (never to an older
// copy), the whole list written back, and the widget's summary after it. Main thread only.
//
// Records are decoded one by one: a record that cannot be decoded (a trigger from a newer version,
// say) is left out of `schedules()` and written back unchanged at every save. Stored data that is not
// a JSON array at all is kept under a key of its own before the first save replaces it.
class ScheduleStore : public QObject {
    Q_OBJECT
public:
    static ScheduleStore& shared();
    static void setSharedForTesting(ScheduleStore* store);

    ScheduleStore();
    ~ScheduleStore() override;

    // The readable schedules in stored order.
    const std::vector<Schedule>& schedules() const { return m_schedules; }
    std::optional<Schedule> schedule(const QUuid& id) const;
    // Something is stored that is not a list of schedules: `schedules()` is empty, and the stored
    // data is kept until a save sets it aside.
    bool isStoredListUnreadable() const { return m_storedUnreadable; }

    // Every change below is made only when it is saved: false leaves the schedules as stored, and
    // `lastSaveFailure` says why ("no space left on device").
    // Appends a new schedule and saves; false when it could not be saved.
    bool addSchedule(const Schedule& schedule);
    // Replaces the schedule with the same id, in its place, and saves; false when there is none
    // or it could not be saved. The timed schedules are re-armed either way.
    bool updateSchedule(const Schedule& schedule);
    // Removes the schedules with this id and saves; false when it could not be saved.
    bool deleteSchedule(const QUuid& id);
    // Schedules that name the preset follow its new name.
    bool presetRenamed(const QString& oldName, const QString& newName);

    // Why the last change could not be saved; empty when it was.
    const QString& lastSaveFailure() const { return m_lastSaveFailure; }

    // Takes the stored list when another process changed it, as the settings' change notice does later;
    // for readers that must see such a change at once.
    void followStoredList();
    // Writes the stored list again (as stored now) and the widget copy; false when it could not be written.
    bool saveSchedules();
    // Rewrites the widget's summary of the schedules; false when it could not be written.
    bool exportSchedulesForWidget();

    // --- Triggers (ScheduleTriggers.cpp) ---

    static constexpr std::chrono::milliseconds debounceDelay{2000};
    static constexpr std::chrono::milliseconds appLaunchActivationDelay{2500};
    static constexpr std::chrono::milliseconds systemEventDelay{3000};

    // Arms the enabled time schedules: those armed already with the same time keep their task (it fires
    // with the schedule as it is now); only new or changed times are armed (and logged), and tasks of
    // schedules gone, disabled or no longer timed are cancelled.
    virtual void setupTimedSchedules();
    // Plans the enabled app-launch schedules, 2.5 s from now. Once per process, by the launch sequence.
    void runAppLaunchSchedules();
    // A display was connected: the monitor-connected schedules run 2.0 s after the last such report.
    void monitorConfigurationChanged();
    // Runs the enabled schedules that match a system event, 3.0 s from now.
    void handleSystemEvent(const TriggerConfiguration& event);
    void handleDarkModeChange();
    void handlePowerSourceChange();
    // Finds the schedule's preset by name and activates it.
    void activatePresetForSchedule(const Schedule& schedule);
    // Whether the machine runs on its power adapter; no information counts as battery.
    static bool isOnACPower();
    // Our own preset application is about to switch the appearance: the notice it causes is no event.
    static void expectOwnAppearanceChange(bool dark);
    // The weekly tasks now armed.
    size_t activeTaskCount() const { return m_activeTasks.size(); }

    // Key under which stored data that is not a JSON array is kept when it has to be replaced.
    static QString unreadableKeyPrefix();

Q_SIGNALS:
    // The list changed; views read `schedules()` again.
    void schedulesChanged();

private:
    struct Entry {
        std::optional<Schedule> schedule;
        QJsonValue raw;
    };
    // The stored list as read: its records, whether something is stored that is no list, whether
    // records without an id were given one.
    struct Stored {
        bool present = false;
        bool unreadable = false;
        bool assignedIds = false;
        std::vector<Entry> entries;
    };
    // A timed schedule's task, with the time it was armed for and the record it fires with.
    struct ArmedTask {
        QUuid id;
        TimeConfiguration time;
        std::shared_ptr<Schedule> schedule;
        platform::WeeklyTaskPtr task;
    };

    static Stored parse(const QVariant& value);
    void loadSchedules();
    // Makes `change` on the entries as stored now and writes them; `change` answers whether to write.
    // False when a write was wanted and failed; the entries are then the stored ones.
    bool transact(const std::function<bool(std::vector<Entry>&)>& change);
    void setEntries(std::vector<Entry> entries);
    void entriesChanged();
    void observeSystemEvents();
    void cancelActiveTasks();
    ArmedTask scheduleTimedTask(const TimeConfiguration& time, const Schedule& schedule);
    void fireTimedSchedule(const Schedule& schedule);
    void runMonitorConnectedSchedules();
    std::vector<Schedule> enabledMatching(const std::function<bool(const TriggerConfiguration&)>& matches) const;

    std::vector<Entry> m_entries;
    std::vector<Schedule> m_schedules;
    // Something was stored that is not a JSON array: kept aside at the first save.
    bool m_storedUnreadable = false;
    // The stored value the entries were last taken from (or written as).
    QVariant m_storedValue;
    QString m_lastSaveFailure;

    std::vector<ArmedTask> m_activeTasks;
    platform::TimerHandle m_monitorChangeTimer;
    int m_wakeObserver = 0;
    int m_powerObserver = 0;
    bool m_isACPower = false;
    bool m_darkMode = false;
};
