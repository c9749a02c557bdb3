#pragma once

#include "editors/ScheduleEditing.h"
#include "presets/CoarseLocationManager.h"
#include "presets/Schedule.h"
#include "ui/TimeField.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>

class QLabel;
class QVBoxLayout;

// A two-way handle to the configuration a schedule card owns: reading gives the current value, writing
// replaces it whole. The editors write through it and never talk to the schedule store.
struct ConfigurationBinding {
    std::function<TriggerConfiguration()> get;
    std::function<void(const TriggerConfiguration&)> set;
};

// One weekday's round-cornered toggle of the time editor.
class DayButton : public QAbstractButton {
    Q_OBJECT
public:
    DayButton(int day, QWidget* parent = nullptr);
    int day() const { return m_day; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_day;
    bool m_selected = false;
};

// Time of day and weekdays.
class TimeConfigurationView : public QWidget {
    Q_OBJECT
public:
    TimeConfigurationView(ConfigurationBinding configuration, QWidget* parent = nullptr);
    // Shows the configuration as it is now.
    void refresh();

    ui::TimeField* timeEdit() const { return m_time; }
    DayButton* dayButton(int day) const { return m_days.at(day - 1); }
    QLabel* noDayHint() const { return m_noDayHint; }
    // What choosing `time` in the field does, once editing it ended.
    void pickTime(const QTime& time);
    void toggleDay(int day);

private:
    ConfigurationBinding m_configuration;
    ui::TimeField* m_time = nullptr;
    QLabel* m_noDayHint = nullptr;
    std::vector<DayButton*> m_days;
};

// The displays a "when displays are connected" schedule waits for.
class MonitorConfigurationView : public QWidget {
    Q_OBJECT
public:
    MonitorConfigurationView(ConfigurationBinding configuration, QWidget* parent = nullptr);
    // The configuration changed elsewhere: the selection follows it.
    void refresh();
    // Builds the rows again from the stored and connected displays.
    void rebuild();

    const std::set<QString>& selectedMonitors() const { return m_selected; }
    const ScheduleEditing::Checklist& checklist() const { return m_checklist; }
    void toggleMonitor(const QString& key);

private:
    ConfigurationBinding m_configuration;
    std::set<QString> m_selected;
    ScheduleEditing::Checklist m_checklist;
    QVBoxLayout* m_rows = nullptr;
};

// The one-line hint of the system-event triggers.
class SystemEventConfigurationHintView : public QWidget {
    Q_OBJECT
public:
    SystemEventConfigurationHintView(const QString& title, QWidget* parent = nullptr);
};

// The sunrise and sunset editor: the time editor, filled in once from the machine's location.
class SunriseSunsetConfigurationView : public QWidget {
    Q_OBJECT
public:
    SunriseSunsetConfigurationView(bool isSunrise, ConfigurationBinding configuration, QWidget* parent = nullptr);
    ~SunriseSunsetConfigurationView() override;

    void refresh();
    bool hasRequestedLocation() const { return m_requested; }
    bool showsLocationDeniedNote() const;
    TimeConfigurationView* timeView() const { return m_time; }
    // Asks for the location the first time the editor is shown.
    void requestLocationIfNeeded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void handleLocation(const std::optional<platform::location::Coordinate>& location);

    bool m_isSunrise;
    ConfigurationBinding m_configuration;
    TimeConfigurationView* m_time = nullptr;
    QLabel* m_deniedNote = nullptr;
    bool m_requested = false;
    ScheduleEditing::HourMinute m_askedAt;
    std::unique_ptr<CoarseLocationManager> m_location;
};

// The editor that fits a trigger, on the card's configuration.
class TriggerConfigurationView : public QWidget {
    Q_OBJECT
public:
    TriggerConfigurationView(ScheduleTrigger trigger, ConfigurationBinding configuration, QWidget* parent = nullptr);
    ScheduleTrigger trigger() const { return m_trigger; }
    // The configuration changed elsewhere.
    void refresh();
    QWidget* editor() const { return m_editor; }
    // The hint text of a system-event trigger; empty for the others.
    static QString hintText(ScheduleTrigger trigger);

private:
    ScheduleTrigger m_trigger;
    QWidget* m_editor = nullptr;
};
