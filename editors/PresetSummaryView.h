#pragma once

#include "editors/PresetEditorRows.h"
#include "editors/PresetEditorViewModel.h"
#include "editors/PresetValuePopover.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>


// One value of a display's summary.
struct PresetSummaryItem {
    PresetLevel level = PresetLevel::brightness;
    QString symbol;
    int value = 0;
    QString toolTip;
    bool operator==(const PresetSummaryItem&) const = default;
};

// The summary of a row: of the values the popover can change, those the saved preset will set, plus the
// UltraBright level when it is on. A level the preset leaves alone (the display never reported it, or the
// stored preset left it out) has no item until the user sets it.
std::vector<PresetSummaryItem> presetSummaryItems(const DisplayPresetViewModel& row, const PresetValueControls& controls);

// What the summary says when the display offers values but the preset sets none of them: why.
struct PresetSummaryNote {
    QString text;
    QString toolTip;
    bool operator==(const PresetSummaryNote&) const = default;
};
std::optional<PresetSummaryNote> presetSummaryNote(const DisplayPresetViewModel& row, const PresetValueControls& controls);

// A compact readout of a display's values in a faint rounded box: symbol and number per value.
class PresetSummaryView : public QWidget {
    Q_OBJECT
public:
    explicit PresetSummaryView(QWidget* parent = nullptr);

    // Rebuilds the items only when they differ from those shown.
    void setItems(const std::vector<PresetSummaryItem>& items);
    const std::vector<PresetSummaryItem>& items() const { return m_items; }
    // Shown after the items (there are none when there is a note).
    void setNote(const std::optional<PresetSummaryNote>& note);
    const std::optional<PresetSummaryNote>& note() const { return m_note; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<PresetSummaryItem> m_items;
    std::optional<PresetSummaryNote> m_note;
    QLabel* m_noteLabel = nullptr;
};

// The values button of a display section: a plain button labelled with the row's summary. Pressing it
// opens the value popover of the row below the button; pressing it while the popover is open closes it.
// The summary follows every change of the model's rows.
class PresetValuesButton : public QAbstractButton {
    Q_OBJECT
public:
    // Reads which values the row's display offers now.
    PresetValuesButton(PresetEditorViewModel& model, int rowIndex, QWidget* parent = nullptr);

    // When the display's preferences may have changed: reads the offered values again.
    void refreshControls();
    const PresetSummaryView* summary() const { return m_summary; }
    // The open popover; null while none is open.
    PresetValuePopover* popover() const { return m_popover; }
    // Opens the popover (or brings it back); does nothing for a row without a connected display.
    void openPopover();

    QSize sizeHint() const override;

Q_SIGNALS:
    // The popover opened or closed.
    void popoverShownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSummary();

    QPointer<PresetEditorViewModel> m_model;
    int m_rowIndex;
    // The display the controls were read for.
    DisplayPtr m_controlsDisplay;
    PresetValueControls m_controls;
    PresetSummaryView* m_summary;
    QPointer<PresetValuePopover> m_popover;
};
