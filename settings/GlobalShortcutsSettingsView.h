#pragma once

#include "settings/PaneForm.h"

#include <QString>

#include <vector>

namespace settings {

class ShortcutRecorder;

// A row of a shortcuts pane: what it is for, and the shortcut name whose binding it records.
struct ShortcutRow {
    QString label;
    QString shortcut;
    bool operator==(const ShortcutRow&) const = default;
};

// "Global Keyboard Shortcuts": a recorder for each of the six global names that step brightness,
// contrast and volume. The pane only records bindings; the keyboard manager handles the names.
class GlobalShortcutsSettingsView : public PaneForm {
    Q_OBJECT
public:
    struct Section {
        QString header;
        std::vector<ShortcutRow> rows;
    };
    // "Brightness", "Contrast" and "Volume", each with its decrease row before its increase row.
    static std::vector<Section> shortcutSections();

    explicit GlobalShortcutsSettingsView(QWidget* parent = nullptr);

    // The recorder of that name; none when the pane has no row for it.
    ShortcutRecorder* recorder(const QString& shortcut) const;
};

} // namespace settings
