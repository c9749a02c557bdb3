#pragma once

#include "core/Display.h"
#include "presets/Preset.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

// Where help texts send the user, named as the windows title them: the settings pane that manages the
// presets, and the one that records their shortcuts ("Lumivo Settings > Presets" from 14 on; before
// that the older preferences window's "Presets" and "Keyboard Shortcuts").
QString presetsSettingsLocation();
QString presetShortcutsSettingsLocation();

// The window in which a preset is composed or changed. At most one exists at a time: asking for either
// kind while one is open brings that one forward unchanged. Closing it forgets it, and the next request
// makes a new one. Main thread only.
class PresetWindows : public QObject {
    Q_OBJECT
public:
    static PresetWindows& shared();

    // What the window holds: the editor for a new preset of `displays`, or for `preset`.
    using ContentFactory = std::function<QWidget*(const std::optional<Preset>& preset, const QList<DisplayPtr>& displays)>;
    // Installed by the editor; until then the window is empty.
    static ContentFactory& contentFactory();

    // A window for a new preset of the connected displays (740 × 696).
    void openPresetsWindow();
    // A window that edits `preset` (600 × 620).
    void openEditPresetWindow(const Preset& preset);
    // Centres the window on its screen and brings it in: it rises 100 points while it fades in.
    void showPresetsWindowAnimated();

    QWidget* presetsWindow() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWindow(const QSize& contentSize, const QString& title, QWidget* content);

    QPointer<QWidget> m_window;
};
