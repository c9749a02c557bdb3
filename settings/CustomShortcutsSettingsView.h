#pragma once

#include "settings/InputShortcutRows.h"
#include "settings/PaneForm.h"

#include <QList>
#include <QPointer>

class QPushButton;

class DisplayStore;

namespace settings {

class ShortcutRecorder;

// "Custom Keyboard Shortcuts": for every connected display controlled over DDC/CI, a recorder per input
// source that switches the display to it; then the bindings kept for displays not listed (unplugged, or
// no longer controlled over DDC/CI), each with a button that clears it. The sections follow the rows
// model, so they are rebuilt only when the displays listed, their names, their rows or those bindings
// change, and only while the pane is on screen.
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
    // The section of bindings kept for displays not listed; none while there is none.
    FormSection* unlistedSection() const { return m_unlistedSection; }
    // Its "Clear" buttons, in row order.
    QList<QPushButton*> clearButtons() const;
    static QString unlistedTitle();
    // The recorders of the display sections, in order.
    QList<ShortcutRecorder*> recorders() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void rebuildUnlisted();

    InputShortcutRows* m_rows;
    QList<FormSection*> m_displaySections;
    FormSection* m_emptyState = nullptr;
    FormSection* m_unlistedSection = nullptr;
    std::vector<InputShortcutSection> m_shownSections; // what the display sections were made from
    bool m_built = false;
};

} // namespace settings
