#pragma once

#include "editors/PresetEditorRows.h"
#include "editors/PresetEditorViewModel.h"
#include "editors/PresetValuePopover.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>


// One value of a display's summary.
struct PresetSummaryItem {
    PresetLevel level = PresetLevel::brightness;
    QString symbol;
    int value = 0;
    QString toolTip;
    bool operator==(const PresetSummaryItem&) const = default;
};

// The summary of a row: the values the popover can change, plus the UltraBright level when it is on.
std::vector<PresetSummaryItem> presetSummaryItems(const DisplayPresetViewModel& row, const PresetValueControls& controls);

// A compact readout of a display's values in a faint rounded box: symbol and number per value.
class PresetSummaryView : public QWidget {
    Q_OBJECT
public:
    explicit PresetSummaryView(QWidget* parent = nullptr);

    // Rebuilds the items only when they differ from those shown.
    void setItems(const std::vector<PresetSummaryItem>& items);
    const std::vector<PresetSummaryItem>& items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<PresetSummaryItem> m_items;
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
    PresetValueControls m_controls;
    PresetSummaryView* m_summary;
    QPointer<PresetValuePopover> m_popover;
};
