/*
 * Keeps the presets pane's state between the preset store and both settings views: the list as
 * loaded, the rows derived from it, and the raw stored value used to notice outside writes. The
 * list is read again when the store emits objectWillChange, and after a queued recheck whenever
 * the settings announce a change. rowsChanged fires only when the derived rows differ. Create,
 * edit, rename, delete and reorder requests are sent to the store or to the editor windows, and
 * reportRefusal shows the store's refusals in a critical alert.
 */
#include "settings/PresetsPaneModel.h"

#include "core/SettingsKeys.h"
#include "input/KeyboardManager.h"
#include "platform/Defaults.h"
#include "panel/DisplayControlsViewBridge.h"
#include "platform/Screens.h"
#include "presets/PresetWindows.h"
#include "ui/DisplayText.h"

#include <algorithm>

namespace settings {

QString PresetPaneRow::editLabel() const
{
    return legacy ? PresetsPaneModel::tr("Rename") : PresetsPaneModel::tr("Edit");
}

namespace {

// The raw stored value of the presets key, compared as a QVariant to tell whether anything wrote
// it since the last read.
QVariant storedPresets()
{
    return SettingsKeys::presets().store().storedObject(SettingsKeys::presets().name());
}

} // namespace

PresetsPaneModel::PresetsPaneModel(PresetStore& store, QObject* parent)
    : QObject(parent), m_store(store)
{
    connect(&m_store, &PresetStore::objectWillChange, this, &PresetsPaneModel::reloadPresets);
    // Writes the store does not make (another process, the widget's links) reach the pane as they reach
    // the panel: through the settings' own change notice.
    connect(&SettingsKeys::presets().store(), &platform::DefaultsDomain::changed, this,
            &PresetsPaneModel::storedSettingsChanged);
    reloadPresets();
}

void PresetsPaneModel::storedSettingsChanged()
{
    // Every key announces through the same notice, and a store's own write announces twice: the check waits
    // for the loop, once.
    if (m_recheckQueued)
        return;
    // The flag merges any number of notices that arrive before the event loop runs into one
    // comparison. It is cleared inside the queued call, so a notice arriving later queues another
    // check.
    m_recheckQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_recheckQueued = false;
        // Only a changed raw value causes a reload; notices about other keys end here.
        if (storedPresets() != m_storedRaw)
            reloadPresets();
    }, Qt::QueuedConnection);
}

void PresetsPaneModel::reloadPresets()
{
    // A load that fails gives an empty list, so the pane shows no presets rather than keeping the
    // old ones.
    m_presets = m_store.loadPresets().value_or(std::vector<Preset>{});
    // Recorded on every reload, including reloads the store triggers, so the later recheck does
    // not reload again for the same write.
    m_storedRaw = storedPresets();
    std::vector<PresetPaneRow> rows = rowsFor(m_presets);
    // Rows compare on all four fields, so a change only in data the rows do not show emits
    // nothing.
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    Q_EMIT rowsChanged();
}

QString PresetsPaneModel::shortcutName(const QString& presetName)
{
    return KeyboardManager::presetShortcutName(presetName).rawValue;
}

std::vector<PresetPaneRow> PresetsPaneModel::rowsFor(const std::vector<Preset>& presets)
{
    std::vector<PresetPaneRow> rows;
    rows.reserve(presets.size());
    for (const Preset& preset : presets)
        rows.push_back({preset.name, shortcutName(preset.name), preset.isLegacy(), true});
    // No divider under the last row, nor under any row of the last row's name.
    if (!presets.empty())
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].dividerBelow = rows[i].name != presets.back().name;
    return rows;
}

std::vector<Preset> PresetsPaneModel::moved(const std::vector<Preset>& presets, const QList<int>& sources, int destination)
{
    // Sources out of range are ignored, duplicate sources count once, and the destination is
    // clamped to 0..size. Example: A, B, C, D with sources {3} and destination 1 give taken [D],
    // rest [A, B, C] and insertAt 1, so the result is A, D, B, C.
    const int size = int(presets.size());
    destination = std::clamp(destination, 0, size);
    std::vector<bool> moving(presets.size(), false);
    for (int source : sources)
        if (source >= 0 && source < size)
            moving[size_t(source)] = true;
    std::vector<Preset> taken;
    std::vector<Preset> rest;
    int insertAt = destination;
    for (int i = 0; i < size; ++i) {
        if (moving[size_t(i)]) {
            taken.push_back(presets[size_t(i)]);
            // Each moved element before the destination leaves rest, so the insertion point shifts
            // one place left for each of them.
            if (i < destination)
                --insertAt;
        } else {
            rest.push_back(presets[size_t(i)]);
        }
    }
    rest.insert(rest.begin() + insertAt, taken.begin(), taken.end());
    return rest;
}

std::optional<Preset> PresetsPaneModel::preset(const QString& name) const
{
    // The first exact match wins, so a duplicated name resolves to the earliest preset.
    for (const Preset& p : m_presets)
        if (p.name == name)
            return p;
    return std::nullopt;
}

void PresetsPaneModel::createPreset()
{
    PresetWindows::shared().openPresetsWindow();
}

void PresetsPaneModel::editPreset(const QString& name)
{
    const std::optional<Preset> found = preset(name);
    if (!found)
        return;
    // A legacy preset never opens the editor; it gets the rename prompt instead.
    if (found->isLegacy())
        renamePreset(name);
    else
        PresetWindows::shared().openEditPresetWindow(*found);
}

void PresetsPaneModel::renamePreset(const QString& name)
{
    const std::optional<Preset> found = preset(name);
    if (!found)
        return;
    const std::optional<QString> newName =
        promptForText(tr("Enter a new name for this preset"), found->name, {tr("Rename Preset"), tr("Preset name")});
    if (!newName)
        return;
    commitRename(*found, *newName);
}

PresetStoreResult PresetsPaneModel::commitRename(const Preset& preset, const QString& newName)
{
    const PresetStoreResult result = m_store.renamePreset(preset, newName);
    // A refusal of the new name is about the new name.
    const bool aboutNewName = result == PresetStoreResult::nameTaken || result == PresetStoreResult::nameTooLong
        || result == PresetStoreResult::nameHasControl;
    reportRefusal(result, aboutNewName ? PresetNames::cleaned(newName) : preset.name);
    return result;
}

QString PresetsPaneModel::deleteMessage(const QString& name)
{
    return tr("Are you sure you want to delete \"%1\"?").arg(ui::isolatedName(name));
}

bool PresetsPaneModel::requestDelete(const QString& name)
{
    const std::optional<Preset> found = preset(name);
    if (!found)
        return false;
    platform::alerts::Alert alert;
    alert.style = platform::alerts::Style::warning;
    alert.messageText = tr("Delete Preset");
    alert.informativeText = deleteMessage(found->name);
    alert.buttons = {tr("Delete"), tr("Cancel")};
    alert.defaultButton = 1; // Return does not delete
    // Only button 0, Delete, goes ahead; Cancel or any other answer keeps the preset.
    if (platform::alerts::runModal(alert) != 0)
        return false;
    return deletePreset(found->name);
}

bool PresetsPaneModel::deletePreset(const QString& name)
{
    // Looked up again here because this is also called directly, without the prompt.
    const std::optional<Preset> found = preset(name);
    if (!found)
        return false;
    const PresetStoreResult result = m_store.deletePreset(*found);
    reportRefusal(result, found->name);
    return result == PresetStoreResult::done;
}

void PresetsPaneModel::movePresets(const QList<int>& sources, int destination)
{
    const std::vector<Preset> order = moved(m_presets, sources, destination);
    // No name is passed, since a refused reorder is not about one preset.
    reportRefusal(m_store.reorderPresets(order), QString());
}

void PresetsPaneModel::reportRefusal(PresetStoreResult result, const QString& name)
{
    if (result == PresetStoreResult::done)
        return;
    platform::alerts::Alert alert;
    alert.style = platform::alerts::Style::critical;
    alert.messageText = PresetStore::describe(result, name);
    alert.buttons = {tr("Okay")};
    platform::alerts::runModal(alert);
}

} // namespace settings

#include "moc_PresetsPaneModel.cpp"
