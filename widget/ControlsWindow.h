#pragma once

#include "widget/ControlPlacements.h"
#include "widget/Controls.h"
#include "widget/WidgetLinks.h"

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

class QFontMetrics;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace ui {
class ElidedLabel;
}

// The control centre's part: the Controls window, where the two controls are added, configured and used.
namespace widget {

// What one placed control shows, decided from its placement and the suite.
struct ControlTileContent {
    QString title;
    QString iconName;
    QString status;     // the toggle's status text; empty for the button
    QString valueLabel; // the toggle's "Enabled" or "Disabled"; empty for the button
    bool isToggle = false;
    bool isOn = false;
    bool pressable = false;
    bool operator==(const ControlTileContent&) const = default;
};

ControlTileContent tileContent(const ControlPlacement& placement);
// Runs the control's action as a press: the button activates its preset, the toggle asks for the
// opposite of the state shown. The tile shows a new state only once the suite says so.
bool pressControl(const ControlPlacement& placement, const OpenLink& openLink);

// One control as the control centre draws it.
class ControlTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ControlTile(const ControlTileContent& content, QWidget* parent = nullptr);
    const ControlTileContent& content() const { return m_content; }
    QSize sizeHint() const override;
    // The lines it draws, each cut short to its width: the title (a name, isolated) and, for the toggle,
    // its status and value.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ControlTileContent m_content;
};

// A schedule option as its list draws it at `width`: the preset's name, cut short where it does not fit,
// and under it the trigger and state, whole unless they alone are wider.
QStringList scheduleOptionLines(const QString& name, const QString& trigger, const QFontMetrics& metrics, int width);

// The configuration prompt of a control: its options (preset names, or schedules titled by preset
// name with "<trigger> - Enabled|Disabled") read afresh from the suite, and a preview.
class ControlConfigurationDialog : public QDialog {
    Q_OBJECT
public:
    ControlConfigurationDialog(const ControlPlacement& placement, QWidget* parent = nullptr);

    int optionCount() const;
    QString optionText(int row) const;
    // The option's lines as the list draws them at its width now.
    QStringList shownOption(int row) const;
    // The line above the options: "Activate" or "Toggle" and the chosen name.
    QString summaryText() const;
    // Picks an option, as a click on it does.
    void selectOption(int row);
    // Whether OK may be pressed: only once an option is chosen (or the control already had one).
    bool canAccept() const;
    // The placement with the chosen option.
    ControlPlacement placement() const { return m_placement; }
    // Closes as OK does: not without a choice.
    void accept() override;

private:
    void choose();
    void showPreview();

    ControlPlacement m_placement;
    ControlPlacement m_opened; // as it was when the prompt opened
    QPushButton* m_ok = nullptr;
    QStringList m_presetNames;
    QList<WidgetScheduleEntity> m_schedules;
    QListWidget* m_options;
    ui::ElidedLabel* m_summary;
    ControlTile* m_preview = nullptr;
    QVBoxLayout* m_previewSlot;
};

class ControlsWindow : public QWidget {
    Q_OBJECT
public:
    ControlsWindow(ControlPlacements& placements, OpenLink openLink, QWidget* parent = nullptr);

    // Adds a control and prompts for its configuration, as the control centre does.
    void addControl(ControlKind kind);
    void configure(int index);
    // Redraws every placed control from the suite.
    void reload();

    QList<ControlTile*> tiles() const;
    ControlConfigurationDialog* openConfiguration() const { return m_configuration; }
    // What the window says about the last change that was not made; empty when there is nothing to say.
    QString notice() const;

private:
    // Shows or clears the notice after a change; returns `saved`.
    bool tell(bool saved);

    ControlPlacements& m_placements;
    OpenLink m_openLink;
    QVBoxLayout* m_placed;
    QLabel* m_nothingPlaced;
    QLabel* m_notice = nullptr;
    ControlConfigurationDialog* m_configuration = nullptr;
};

} // namespace widget
