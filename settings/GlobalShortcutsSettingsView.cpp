/*
 * Lays out the global shortcuts pane from a static table of three sections, each a decrease row
 * then an increase row, one ShortcutRecorder per row keyed by its shortcut name. Recorders are
 * found again by searching the pane's children for that name.
 */
#include "settings/GlobalShortcutsSettingsView.h"

#include "settings/ShortcutRecorder.h"

namespace settings {

std::vector<GlobalShortcutsSettingsView::Section> GlobalShortcutsSettingsView::shortcutSections()
{
    const auto row = [](const char* name) {
        const QString shortcut = QString::fromLatin1(name);
        // The label comes from the recorder's own action title for the name, so the row label and
        // what the recorder records agree.
        return ShortcutRow{ShortcutRecorder::actionTitle(shortcut), shortcut};
    };
    return {
        {tr("Brightness"), {row("decreaseBrightness"), row("increaseBrightness")}},
        {tr("Contrast"), {row("decreaseContrast"), row("increaseContrast")}},
        {tr("Volume"), {row("decreaseVolume"), row("increaseVolume")}},
    };
}

GlobalShortcutsSettingsView::GlobalShortcutsSettingsView(QWidget* parent) : PaneForm(parent)
{
    setObjectName(QStringLiteral("GlobalShortcutsSettingsView"));
    for (const Section& section : shortcutSections()) {
        FormSection* form = addSection(section.header);
        for (const ShortcutRow& row : section.rows)
            form->addRow(row.label, new ShortcutRecorder(row.shortcut));
    }
}

ShortcutRecorder* GlobalShortcutsSettingsView::recorder(const QString& shortcut) const
{
    // Every descendant recorder is searched on each call; the first whose name matches wins, and
    // none gives nullptr.
    for (ShortcutRecorder* recorder : findChildren<ShortcutRecorder*>())
        if (recorder->name() == shortcut)
            return recorder;
    return nullptr;
}

} // namespace settings

#include "moc_GlobalShortcutsSettingsView.cpp"
