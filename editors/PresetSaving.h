#pragma once

#include "editors/PresetEditorViewModel.h"
#include "platform/Screens.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class PresetStore;

// The editor's alerts: critical, with the one button "Okay".
platform::alerts::Alert presetEditorAlert(const QString& message, const QString& informative = QString());

// The first check the model fails before it is stored (name, included displays, duplicate name of a new
// preset, arrangement), as its alert; none when the preset may be stored.
std::optional<platform::alerts::Alert> presetSaveRefusal(const PresetEditorViewModel& model, PresetStore& store);

// "Save Preset": checks the model, builds the preset and stores it (a new preset is added, an edited one
// replaces the preset it was opened from, whatever its name is now). Any failure, a check or the store's
// refusal, shows its one alert and stores nothing. True when the preset was stored.
bool savePreset(const PresetEditorViewModel& model, PresetStore& store);

// The last section of the editor: the keyboard-shortcut hint and the "Save Preset" button.
class PresetSaveSection : public QWidget {
    Q_OBJECT
public:
    // Saves through PresetStore::shared().
    explicit PresetSaveSection(PresetEditorViewModel& model, QWidget* parent = nullptr);

    QPushButton* saveButton() const { return m_button; }
    // What the button does.
    void save();

Q_SIGNALS:
    // The preset was stored: the editor window closes.
    void saved();

private:
    QPointer<PresetEditorViewModel> m_model;
    QPushButton* m_button;
};
