#pragma once

#include "presets/Preset.h"
#include "presets/PresetStore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace settings {

// What one row of the presets table shows.
struct PresetPaneRow {
    QString name;
    QString shortcutName;      // where the row's recorder keeps its binding
    bool legacy = true;        // renamed here ("Rename"); else changed in the editor ("Edit")
    bool dividerBelow = false; // every row but the last
    QString editLabel() const;
    bool operator==(const PresetPaneRow&) const = default;
};

// The decisions of the presets pane, shared by both settings windows: the list as stored, renaming,
// deleting, reordering and the editor window. Every change goes through the preset store; the list is
// read again when the store announces one. Main thread only.
class PresetsPaneModel : public QObject {
    Q_OBJECT
public:
    explicit PresetsPaneModel(PresetStore& store = PresetStore::shared(), QObject* parent = nullptr);

    const std::vector<Preset>& presets() const { return m_presets; }
    const std::vector<PresetPaneRow>& rows() const { return m_rows; }
    bool isEmpty() const { return m_presets.empty(); }
    // The stored list again (empty when it cannot be read); rowsChanged only when the rows differ.
    void reloadPresets();

    static QString shortcutName(const QString& presetName);
    static std::vector<PresetPaneRow> rowsFor(const std::vector<Preset>& presets);
    // The list after moving the elements at `sources` before the element at `destination` (the end
    // when it equals the size), keeping their relative order.
    static std::vector<Preset> moved(const std::vector<Preset>& presets, const QList<int>& sources, int destination);

    // "Create Preset": the editor for a new preset (or the editor window already open).
    void createPreset();
    // A row's "Rename" or "Edit": the rename prompt for a legacy preset, the editor window otherwise.
    void editPreset(const QString& name);
    // Asks for the new name in a prompt holding the current one; nothing when cancelled.
    void renamePreset(const QString& name);
    // Gives the preset the new name through the store; a refusal is shown with the store's message.
    PresetStoreResult commitRename(const Preset& preset, const QString& newName);
    // Asks "Delete Preset"; true when the answer was "Delete" and the store deleted the preset.
    bool requestDelete(const QString& name);
    // Deletes the preset without asking; a refusal is shown with the store's message.
    bool deletePreset(const QString& name);
    static QString deleteMessage(const QString& name);
    // Stores the order of the list with the rows at `sources` moved to `destination`.
    void movePresets(const QList<int>& sources, int destination);

    std::optional<Preset> preset(const QString& name) const;

Q_SIGNALS:
    void rowsChanged();

private:
    // Tells the user why the store refused a change; nothing when it did not.
    static void reportRefusal(PresetStoreResult result, const QString& name);
    // The settings changed, perhaps by another writer (another process, another store): the list is read
    // again when the stored presets are not what was read last.
    void storedSettingsChanged();

    PresetStore& m_store;
    QVariant m_storedRaw; // the stored presets as last read
    bool m_recheckQueued = false;
    std::vector<Preset> m_presets;
    std::vector<PresetPaneRow> m_rows;
};

} // namespace settings
