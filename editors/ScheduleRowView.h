#pragma once

#include "editors/TriggerEditors.h"
#include "presets/Preset.h"
#include "presets/Schedule.h"

#include <QWidget>

#include <optional>
#include <vector>

class QToolButton;
class ScheduleStore;
class QVBoxLayout;

namespace ScheduleWidgets {
class PopUpPicker;
}
namespace ui {
class Switch;
}

// One schedule as a card: its trigger with the trigger's editor, its preset, the "Enabled" switch and
// the delete button. Edits a working copy and stores the whole copy at every change; takes the stored
// record (without storing) whenever the store announces one that differs, so that changes made
// elsewhere show and are never undone by its next save. Main thread only.
class ScheduleRowView : public QWidget {
    Q_OBJECT
public:
    // `presets`: the stored presets as the list last read them (read once per change for every card).
    ScheduleRowView(const Schedule& schedule, ScheduleStore& scheduleStore, const std::optional<std::vector<Preset>>& presets,
                    QWidget* parent = nullptr);

    const Schedule& localSchedule() const { return m_local; }
    QUuid scheduleId() const { return m_local.id; }

    // The stored record of this schedule, after the store announced a change.
    void adopt(const Schedule& stored);
    // The stored presets after the preset store announced a change: the menu follows them, and a card
    // whose preset is gone switches to the first one.
    void presetsChanged(const std::optional<std::vector<Preset>>& presets);

    // The user's actions, as the controls perform them.
    void chooseTrigger(ScheduleTrigger trigger);
    void choosePreset(const QString& name);
    void setScheduleEnabled(bool enabled);
    void deleteTapped();

    ScheduleWidgets::PopUpPicker* triggerPicker() const { return m_triggerPicker; }
    ScheduleWidgets::PopUpPicker* presetPicker() const { return m_presetPicker; }
    ui::Switch* enabledSwitch() const { return m_switch; }
    QToolButton* deleteButton() const { return m_delete; }
    TriggerConfigurationView* configurationView() const { return m_configurationView; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setConfiguration(const TriggerConfiguration& configuration);
    void saveLocalSchedule();
    void rebuildConfigurationView();
    void showPresets();
    void showState();

    Schedule m_local;
    ScheduleStore& m_scheduleStore;
    std::vector<QString> m_presetNames;
    ScheduleWidgets::PopUpPicker* m_triggerPicker = nullptr;
    ScheduleWidgets::PopUpPicker* m_presetPicker = nullptr;
    ui::Switch* m_switch = nullptr;
    QToolButton* m_delete = nullptr;
    QVBoxLayout* m_left = nullptr;
    TriggerConfigurationView* m_configurationView = nullptr;
    int m_editorGeneration = 0;
};

// Tells the user that the schedules could not be stored.
void reportUnsavedSchedules(const QString& why);
