#pragma once

#include "core/Display.h"
#include "editors/PresetDisplaySections.h"
#include "presets/Preset.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <map>
#include <optional>
#include <vector>

class ArrangementViewWrapper;
class PresetEditorViewModel;
class PresetSaveSection;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
namespace ui {
class Switch;
}

// The preset editor: one scrolling form over its model, on the window's own material. From top to bottom:
// the name, the display arrangement (only while at least two displays stay visible), the three shared
// switches, one section per display and the save section. A new preset's editor opens with its name field
// focused, so what is typed at once names it. A change of the model updates the widgets in
// place: a field being typed in, an open list or popover and a dragged slider stay as they are. Main thread only.
class PresetEditorView : public QScrollArea {
    Q_OBJECT
public:
    // Takes the model; it lives as long as the view.
    explicit PresetEditorView(PresetEditorViewModel* viewModel, QWidget* parent = nullptr);

    PresetEditorViewModel* viewModel() const { return m_model; }
    QLineEdit* nameField() const { return m_name; }
    // The arrangement section; null while it is absent. Its object name is "arrangement-" and the count of
    // displays taking part.
    QWidget* arrangementSection() const { return m_arrangement; }
    ui::Switch* arrangementSwitch() const { return m_arrangementSwitch; }
    ArrangementViewWrapper* arrangementCanvas() const { return m_canvas; }
    QLabel* arrangementNote() const { return m_arrangementNote; }
    // Dark Mode, Night Shift, True Tone.
    PresetPicker* sharedSettingPicker(int index) const { return m_sharedPickers.at(index); }
    const std::vector<PresetDisplaySection*>& displaySections() const { return m_sections; }
    PresetSaveSection* saveSection() const { return m_save; }
    // The row whose value popover is open.
    std::optional<int> showingSliderPopoverForIndex() const;
    bool hasRequestedReferenceModeRefresh() const { return m_hasRequestedReferenceModeRefresh; }

    // Brings every widget in line with the model.
    void refresh();

    // The editor for a new preset of `displays`, or for `preset`.
    static PresetEditorView* make(const std::optional<Preset>& preset, const QList<DisplayPtr>& displays);
    // Makes the preset windows hold the editor.
    static void install();

Q_SIGNALS:
    // The preset was stored.
    void saved();

protected:
    void showEvent(QShowEvent* event) override;
    // Enter saves, as the "Save Preset" button does while it is enabled; Escape closes the editor unsaved.
    // Keys that a focused control takes (an open list, the value popover) never get here.
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* makeNameSection();
    QWidget* makeSharedSettingsSection();
    void rebuildArrangementSection(int count);
    void refreshArrangementSection();
    void refreshSections();
    const std::vector<DisplayResolutionItem>& resolutionItemsOf(const Display& display);

    PresetEditorViewModel* m_model;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QLineEdit* m_name = nullptr;
    QWidget* m_arrangement = nullptr;
    int m_arrangementCount = -1;
    ui::Switch* m_arrangementSwitch = nullptr;
    ArrangementViewWrapper* m_canvas = nullptr;
    QWidget* m_arrangementOn = nullptr;
    QLabel* m_arrangementNote = nullptr;
    std::vector<PresetPicker*> m_sharedPickers;
    std::vector<PresetDisplaySection*> m_sections;
    PresetSaveSection* m_save = nullptr;
    std::map<uint32_t, std::vector<DisplayResolutionItem>> m_resolutionItems;
    bool m_hasRequestedReferenceModeRefresh = false;
};
