#pragma once

#include "presets/Preset.h"

#include <QHash>
#include <QScrollArea>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class PresetStore;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ScheduleRowView;
class ScheduleStore;

// The schedules as cards in a scrolling column. A card is made when its place scrolls into view (until
// then a placeholder of about its height holds the place) and lives as long as its schedule does.
class ScheduleListView : public QScrollArea {
    Q_OBJECT
public:
    ScheduleListView(ScheduleStore& scheduleStore, QWidget* parent = nullptr);

    // Follows the store's list: new places for new schedules, cards of deleted ones gone, stored order.
    void sync();
    void setPresets(const std::optional<std::vector<Preset>>& presets);
    // The cards made so far, in list order.
    std::vector<ScheduleRowView*> builtRows() const;
    ScheduleRowView* row(const QUuid& id) const;
    // Makes the cards whose places are in view now.
    void buildVisibleRows();
    // Makes the card after (or before) the one that has the focus, or the first (or last) one when the
    // focus is outside the list, if it is only a placeholder yet.
    void buildNextToFocus(bool next);
    // Brings the schedule's card into view (made if need be); with `focus`, its first control takes the focus.
    void scrollToSchedule(const QUuid& id, bool focus = false);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Slot;
    void scheduleBuild();

    ScheduleStore& m_store;
    std::optional<std::vector<Preset>> m_presets;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<Slot*> m_slots;
    QHash<QUuid, Slot*> m_byId;
    bool m_buildQueued = false;
};

// The schedules window's content, also shown by the settings window: a header with "Add Schedule",
// then the cards, or a word about creating a preset or a schedule first.
class SchedulesView : public QWidget {
    Q_OBJECT
public:
    SchedulesView(ScheduleStore& scheduleStore, PresetStore& presetStore, QWidget* parent = nullptr);

    enum class Page { noPresets, noSchedules, list };
    Page page() const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* createPresetButton() const { return m_createPreset; }
    ScheduleListView* list() const { return m_list; }

    // "Add Schedule".
    void addSchedule();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void presetsChanged();
    void schedulesChanged();
    void showContent();
    QWidget* makeNoPresetsPage();
    QWidget* makeNoSchedulesPage();

    ScheduleStore& m_scheduleStore;
    PresetStore& m_presetStore;
    std::optional<std::vector<Preset>> m_presets;
    QPushButton* m_add = nullptr;
    QPushButton* m_createPreset = nullptr;
    QStackedWidget* m_pages = nullptr;
    ScheduleListView* m_list = nullptr;
};

// Builds a schedules window (800 × 600, its content at least 700 × 500) around a SchedulesView and
// brings it in centred. Every request makes a window of its own; closing it frees it with its controller.
class SchedulesWindowController : public QObject {
    Q_OBJECT
public:
    SchedulesWindowController(ScheduleStore& scheduleStore, PresetStore& presetStore);
    QWidget* window() const { return m_window; }
    void showAnimated();

    // A new window over the shared stores, shown: the popover menu's "Schedules".
    static SchedulesWindowController* openNew();

private:
    QWidget* m_window = nullptr;
};
