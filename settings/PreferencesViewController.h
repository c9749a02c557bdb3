#pragma once

#include "settings/PreferencesWindow.h"

#include <QList>

#include <functional>
#include <vector>

class QCheckBox;

namespace platform::alerts {
struct Alert;
}

namespace settings {

// The General pane of the older preferences window: a column of checkboxes with two grey notes. Each
// click writes a console line ("<prefix>Enabled" or "<prefix>Disabled"), then stores its key and does
// what the General model says; each showing reads the keys again.
class PreferencesViewController : public PreferencePane {
    Q_OBJECT
public:
    explicit PreferencesViewController(QWidget* parent = nullptr);

    void viewDidAppear() override;
    // The checkboxes in the order shown; each named after its control (checkForUpdatesCheckbox, ...).
    QList<QCheckBox*> checkboxes() const { return m_checkboxes; }
    QCheckBox* checkbox(const QString& name) const;

    // The warning shown before monitor reads are switched on.
    static platform::alerts::Alert ddcReadAlert();

    // Whether the last change could be stored; the first refusal is said in an alert, the ones after it
    // only once a change has been stored again.
    void setWriteRefused(bool refused);

private:
    void ddcReadClicked(QCheckBox* box, bool on);

    QList<QCheckBox*> m_checkboxes;
    // Where each box's state comes from, in the same order.
    std::vector<std::function<bool()>> m_readers;
    bool m_refusalSaid = false;
};

} // namespace settings
