#pragma once

#include "settings/PaneForm.h"

namespace ui {
class Switch;
}

namespace settings {

// The General pane: updates, login, analytics, slider and indicator options, UltraBright, monitor reads
// and what the menu-bar popover shows. Every control is bound to its key; what a change does beyond
// storing it is GeneralSettingsModel's.
class GeneralSettingsView : public PaneForm {
    Q_OBJECT
public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ui::Switch* m_launchAtLogin;
};

} // namespace settings
