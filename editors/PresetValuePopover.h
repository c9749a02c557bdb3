#pragma once

#include "ui/AnchoredPopover.h"
#include "core/DisplayTypes.h"
#include "editors/PresetEditorRows.h"
#include "editors/PresetEditorViewModel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class Display;
class NeoSlider;

// Which levels a preset can set on a display: the sliders the control card shows for it, and UltraBright
// when the display is eligible for it.
struct PresetValueControls {
    QList<ControlType> controls;
    bool supportsUltraBright = false;
    bool operator==(const PresetValueControls&) const = default;
};

// Reads the display's preferences and UltraBright eligibility once.
PresetValueControls presetValueControls(const Display& display);
// The controls that get a slider, by the control card's own rule.
QList<ControlType> sliderControls(const Display& display);

// One slider row of the value popover.
struct PresetSliderRow {
    PresetLevel level = PresetLevel::brightness;
    QString label;
    QString symbol;
    bool operator==(const PresetSliderRow&) const = default;
};

// The popover's rows, top to bottom: brightness, UltraBright, contrast, volume, each only when offered.
// Other controls (input source, power) add no row.
std::vector<PresetSliderRow> presetSliderRows(const PresetValueControls& controls);

// What the popover shows: the title and one slider per row, 280 points wide. Every slider writes straight
// into the editor row; a change of the row from elsewhere moves the slider.
class PresetSliderPopoverView : public QWidget {
    Q_OBJECT
public:
    PresetSliderPopoverView(PresetEditorViewModel& model, int rowIndex, const PresetValueControls& controls,
                            QWidget* parent = nullptr);

    int rowIndex() const { return m_rowIndex; }
    // The slider of a level; null when the popover has no row for it.
    NeoSlider* slider(PresetLevel level) const;
    const std::vector<PresetSliderRow>& rows() const { return m_rows; }

private:
    void rowsChanged();

    QPointer<PresetEditorViewModel> m_model;
    int m_rowIndex;
    std::vector<PresetSliderRow> m_rows;
    std::vector<NeoSlider*> m_sliders; // one per row, in row order
};

// The value popover of one editor row, centred below the button that opened it (above it, or moved
// sideways, where the screen ends). It closes on a click outside and deletes itself once closed; it
// lives no longer than that button.
class PresetValuePopover : public ui::AnchoredPopover {
    Q_OBJECT
public:
    // Opens the popover of row `rowIndex` under `anchor`. Null (nothing opens) when the row does not exist
    // or has no connected display.
    static PresetValuePopover* open(QWidget* anchor, PresetEditorViewModel& model, int rowIndex);

    PresetSliderPopoverView* content() const { return m_content; }
    int rowIndex() const;

Q_SIGNALS:
    // The popover was closed (by a click outside or by close()).
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PresetValuePopover(QWidget* anchor, PresetSliderPopoverView* content);

    PresetSliderPopoverView* m_content;
};
