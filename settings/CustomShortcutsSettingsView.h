#pragma once

#include "settings/InputShortcutRows.h"
#include "settings/PaneForm.h"

#include <QList>
#include <QPointer>

class DisplayStore;

namespace settings {

class ShortcutRecorder;

// "Custom Keyboard Shortcuts": for every connected display controlled over DDC/CI, a recorder per input
// source that switches the display to it. The sections follow the rows model, so they are rebuilt only
// when the displays listed, their names or their rows change, and only while the pane is on screen.
class CustomShortcutsSettingsView : public PaneForm {
    Q_OBJECT
public:
    explicit CustomShortcutsSettingsView(QWidget* parent = nullptr);
    explicit CustomShortcutsSettingsView(DisplayStore& store, QWidget* parent = nullptr);

    InputShortcutRows& rows() const { return *m_rows; }
    // The section of each listed display, in order.
    const QList<FormSection*>& displaySections() const { return m_displaySections; }
    // The "No External Displays" section; none while displays are listed.
    FormSection* emptyState() const { return m_emptyState; }
    // The recorders of the display sections, in order.
    QList<ShortcutRecorder*> recorders() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    InputShortcutRows* m_rows;
    QList<FormSection*> m_displaySections;
    FormSection* m_emptyState = nullptr;
};

} // namespace settings
