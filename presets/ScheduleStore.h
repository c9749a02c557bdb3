#pragma once

#include "presets/Schedule.h"

#include <QJsonValue>
#include <QObject>
#include <QUuid>

#include <optional>
#include <vector>

// The one owner of the user's schedules. Loads the stored list once, keeps it in memory and rewrites
// the whole list (and the widget's summary) after every change. Main thread only.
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

    // The readable schedules in stored order.
    const std::vector<Schedule>& schedules() const { return m_schedules; }
    std::optional<Schedule> schedule(const QUuid& id) const;

    // Appends a new schedule and saves; false when it could not be saved.
    bool addSchedule(const Schedule& schedule);
    // Replaces the schedule with the same id, in its place, and saves; false when there is none
    // or it could not be saved. The timed schedules are re-armed either way.
    bool updateSchedule(const Schedule& schedule);
    // Removes the schedules with this id and saves; false when it could not be saved.
    bool deleteSchedule(const QUuid& id);
    // Schedules that name the preset follow its new name.
    bool presetRenamed(const QString& oldName, const QString& newName);

    // Writes the list and the widget copy; false when the list could not be written.
    bool saveSchedules();
    // Rewrites the widget's summary of the schedules; false when it could not be written.
    bool exportSchedulesForWidget();

    // Arms the timed schedules; the trigger machinery fills this in.
    virtual void setupTimedSchedules() {}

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

    void loadSchedules();
    void entriesChanged();

    std::vector<Entry> m_entries;
    std::vector<Schedule> m_schedules;
    // Something was stored that is not a JSON array: kept aside at the first save.
    bool m_storedUnreadable = false;
};
