#pragma once

#include "presets/Preset.h"
#include "settings/InputShortcutRows.h"
#include "settings/PreferencesWindow.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class DisplayStore;
class PresetStore;
class QCheckBox;
class QFontMetrics;
class QLabel;
class QPushButton;
class QTableWidget;

namespace settings {

class ShortcutRecorder;
class TargetDisplaysPicker;

enum class CustomShortcutsTableRowType { displayName, control, preset };

// One row of the older custom shortcuts table. Headings have no shortcut name; the "Presets" heading and
// the preset rows belong to no display (0).
struct CustomShortcutsRowData {
    CustomShortcutsTableRowType type;
    QString text;
    uint32_t displayID = 0;
    QString shortcutKey;
    bool operator==(const CustomShortcutsRowData&) const = default;
};

// The table's rows: each listed display's heading and its input rows, then "Presets" and a row per preset
// when there is one.
std::vector<CustomShortcutsRowData> customShortcutsRows(const std::vector<InputShortcutSection>& sections,
                                                        const std::vector<Preset>& presets);

// What the first column shows of a row: the form of its text that fits `width`, cut in the middle so
// that rows differing only at their end ("…: HDMI 1", "…: HDMI 2") stay apart, and the whole text as
// its tooltip.
struct CustomShortcutsLabel {
    QString text;
    QString shown;
    QString toolTip;
    bool operator==(const CustomShortcutsLabel&) const = default;
};
CustomShortcutsLabel customShortcutsLabel(const QString& text, const QFontMetrics& metrics, int width);

// The custom shortcuts table of the older Keyboard Shortcuts pane: a recorder per input source of every
// display controlled over DDC/CI, and one per preset. The display store announces every slider tick, so
// the rows are recomputed on the next turn of the GUI loop and the table is rebuilt only when they
// differ: a recording in progress survives the ticks. While hidden it only notes that it is out of date.
class DisplayKeyboardShortcutsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int filledRowHeight = 54;
    static constexpr int emptyRowHeight = 40;
    // Between a cell's edges and its text or recorder.
    static constexpr int cellPadding = 8;

    explicit DisplayKeyboardShortcutsViewController(QWidget* parent = nullptr);
    DisplayKeyboardShortcutsViewController(DisplayStore& displays, PresetStore& presets, QWidget* parent = nullptr);

    const std::vector<CustomShortcutsRowData>& displayData() const { return m_displayData; }
    QTableWidget* tableView() const { return m_tableView; }
    // The recorders, in row order.
    QList<ShortcutRecorder*> recorders() const;
    // How many times the table was rebuilt.
    int generation() const { return m_generation; }
    // The first column's label of a row (the empty-state row included) at the column's width now.
    CustomShortcutsLabel label(int row) const;
    // The first column's font for a row: bold for headings.
    static QFont labelFont(bool heading);

    // Recomputes the rows; rebuilds the table when they changed.
    void reloadRows();

    static QString emptyText();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void presetsChanged();
    void layoutTable();
    void setLabel(int row, const QString& text, bool heading);
    void fitRowToRecorder(int row, ShortcutRecorder* recorder);

    PresetStore& m_presets;
    InputShortcutRows* m_inputRows;
    QTableWidget* m_tableView;
    std::vector<CustomShortcutsRowData> m_displayData;
    int m_generation = 0;
    bool m_stale = false;
};

// The Keyboard Shortcuts pane of the older preferences window: media-key capture, which displays keyboard
// control reaches, the six global shortcuts and the custom shortcuts table. A notice box shows while the
// Accessibility permission that key capture needs is missing; it follows every change notice at once.
class KeyboardShortcutsViewController : public PreferencePane {
    Q_OBJECT
public:
    explicit KeyboardShortcutsViewController(QWidget* parent = nullptr);

    void viewDidAppear() override;

    QCheckBox* brightnessKeysMappingCheckbox() const { return m_brightnessKeysMappingCheckbox; }
    QCheckBox* volumeKeysMappingCheckbox() const { return m_volumeKeysMappingCheckbox; }
    QCheckBox* activeDDCAudioDeviceDetectionCheckbox() const { return m_activeDDCAudioDeviceDetectionCheckbox; }
    TargetDisplaysPicker* keyboardShortcutsControlSegmentedControl() const { return m_segmentedControl; }
    QWidget* permissionNoticeView() const { return m_permissionNoticeView; }
    QPushButton* openSettingsButton() const { return m_openSettingsButton; }
    DisplayKeyboardShortcutsViewController* customShortcutsTableView() const { return m_customShortcutsTableView; }
    // The six global recorders: the "Decrease" column, then the "Increase" column.
    const QList<ShortcutRecorder*>& globalRecorders() const { return m_globalRecorders; }

    static QString noticeText();

private:
    void updatePermissionNotice();

    QCheckBox* m_brightnessKeysMappingCheckbox = nullptr;
    QCheckBox* m_volumeKeysMappingCheckbox = nullptr;
    QCheckBox* m_activeDDCAudioDeviceDetectionCheckbox = nullptr;
    TargetDisplaysPicker* m_segmentedControl = nullptr;
    QWidget* m_permissionNoticeView = nullptr;
    QPushButton* m_openSettingsButton = nullptr;
    DisplayKeyboardShortcutsViewController* m_customShortcutsTableView = nullptr;
    QList<ShortcutRecorder*> m_globalRecorders;
};

} // namespace settings
