#pragma once

#include "core/ColorProfileStore.h"
#include "core/Display.h"
#include "core/ReferenceModeTypes.h"
#include "editors/PresetEditorRows.h"
#include "presets/Preset.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

using PresetEditorRows = std::vector<DisplayPresetViewModel>;
using OptionalDisplayArrangement = std::optional<DisplayArrangement>;
using OptionalDisplayUUID = std::optional<QString>;

// The model behind the preset editor: the preset's name, one row per display, the working display
// arrangement with its main display, and the three shared switches; it builds the record to save. It changes
// no display and stores nothing itself; its rows follow the displays that are connected. Every write to a published field announces objectWillChange first,
// then the field's own change signal. Main thread only.
class PresetEditorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Preset preset READ preset WRITE setPreset NOTIFY presetChanged)
    Q_PROPERTY(PresetEditorRows displays READ displays WRITE setDisplays NOTIFY displaysChanged)
    Q_PROPERTY(OptionalDisplayArrangement arrangement READ arrangement WRITE setArrangement NOTIFY arrangementChanged)
    Q_PROPERTY(OptionalDisplayUUID mainDisplayUUID READ mainDisplayUUID WRITE setMainDisplayUUID NOTIFY mainDisplayUUIDChanged)
    Q_PROPERTY(bool includeArrangement READ includeArrangement WRITE setIncludeArrangement NOTIFY includeArrangementChanged)
    Q_PROPERTY(AllDisplaySettingsPresetViewModel allDisplaySettings READ allDisplaySettings WRITE setAllDisplaySettings
                   NOTIFY allDisplaySettingsChanged)

public:
    // A new preset of the connected displays; displays without a UUID get no row.
    explicit PresetEditorViewModel(const QList<DisplayPtr>& displays, QObject* parent = nullptr);
    // An existing preset: one row per stored display state, connected or not.
    explicit PresetEditorViewModel(const Preset& preset, QObject* parent = nullptr);

    // --- published fields ---
    const Preset& preset() const { return m_preset; }
    void setPreset(const Preset& preset);
    // The name exactly as typed.
    void setPresetName(const QString& name);
    const PresetEditorRows& displays() const { return m_displays; }
    void setDisplays(const PresetEditorRows& rows);
    // Writes one row back; an index outside the rows does nothing.
    void setRow(int index, const DisplayPresetViewModel& row);
    const OptionalDisplayArrangement& arrangement() const { return m_arrangement; }
    void setArrangement(const OptionalDisplayArrangement& arrangement);
    const OptionalDisplayUUID& mainDisplayUUID() const { return m_mainDisplayUUID; }
    void setMainDisplayUUID(const OptionalDisplayUUID& uuid);
    bool includeArrangement() const { return m_includeArrangement; }
    void setIncludeArrangement(bool include);
    const AllDisplaySettingsPresetViewModel& allDisplaySettings() const { return m_allDisplaySettings; }
    void setAllDisplaySettings(const AllDisplaySettingsPresetViewModel& settings);

    bool isEditingPreset() const { return m_isEditingPreset; }
    const std::optional<QString>& initialPresetName() const { return m_initialPresetName; }
    const std::vector<DisplayColorProfile>& installedColorProfiles() const { return m_installedColorProfiles; }
    const std::map<QString, SavedColorProfile>& currentColorProfilesByDisplayUUID() const { return m_currentColorProfiles; }
    const std::map<QString, std::vector<DisplayReferenceMode>>& referenceModesByDisplayUUID() const { return m_referenceModes; }
    const std::map<QString, SavedDisplayReferenceMode>& currentReferenceModesByDisplayUUID() const { return m_currentReferenceModes; }

    // --- choice lists ---
    // The colour-profile menu of a row. Reading it stores nothing.
    DisplayColorProfileSelection colorProfileSelection(const DisplayPresetViewModel& row) const;
    // The reference modes the row's display offers, with the row's saved mode in front when the display no
    // longer offers it.
    std::vector<DisplayReferenceMode> referenceModes(const DisplayPresetViewModel& row) const;
    bool isCurrentReferenceMode(const DisplayReferenceMode& mode, const DisplayPresetViewModel& row) const;
    void loadReferenceModes();
    // Reads the colour profiles and reference modes again and announces a change.
    void referenceModesDidChange();

    // --- rows ---
    // After the view set row `index` as the sync source: no other row stays one. An invalid index does nothing.
    void makeSyncSourceExclusive(int index);
    std::optional<int> syncSourceIndex() const;
    // Included, not powered off, not switching input, and connected: the displays that stay visible.
    static bool isArrangementRow(const DisplayPresetViewModel& row);
    PresetEditorRows arrangementDisplays() const;
    // False for an invalid index.
    bool isArrangementDisplay(int index) const;
    bool hasDisconnectedArrangementDisplays() const;
    QMap<QString, QString> displayNamesByUUID() const;
    // Whether that display is connected now: a row stands for it, or the display store lists it.
    bool isConnectedDisplay(const QString& uuid) const;
    // The working arrangement's items whose display is not connected: the canvas draws them apart.
    std::set<QString> notConnectedArrangementDisplays() const;

    // --- arrangement ---
    // Replaces the arrangement with the system's current one and the stored places of the displays that are
    // not connected, when that makes at least two items.
    void refreshArrangementFromSystem();
    // Sets each arrangement row's resolution and rotation to what the display shows now.
    void captureCurrentModes();
    OptionalDisplayArrangement captureArrangement() const;
    // Brings the arrangement in line with the arrangement rows on the next turn of the event loop (several
    // calls before then run once; nothing runs when the model is gone by then).
    void prepareArrangement();
    // After a row's resolution or rotation changed.
    void updateArrangementItemSize(const QString& displayUUID);
    void resolveOverlaps();
    // The size the display will have after the preset ran; none without a connected display.
    std::optional<QSizeF> targetSize(const DisplayPresetViewModel& row) const;
    // The size in points of the display's mode with that number; none when it has no such mode.
    static std::optional<QSizeF> modeSize(uint32_t modeNumber, uint32_t displayID);

    // The arrangement the saved record carries: none unless it is included. The working arrangement's
    // items of the arrangement rows and of the displays of the stored layout that are not connected, when
    // that makes at least two (one connected display beside an unplugged one is a layout); an unchanged
    // working arrangement of an edited preset whose stored layout names a display that is not connected is
    // saved whole, as stored.
    OptionalDisplayArrangement savedArrangement() const;
    // The record the save action stores.
    Preset makePreset() const;

Q_SIGNALS:
    void objectWillChange();
    void presetChanged();
    void displaysChanged();
    void arrangementChanged();
    void mainDisplayUUIDChanged();
    void includeArrangementChanged();
    void allDisplaySettingsChanged();
    // The choice lists were read again (referenceModesDidChange).
    void referenceModesChanged();

private:
    void start();
    // Rows follow the display store: a row whose display went away turns to its not-connected form
    // (an edited preset's row back to its stored state), one whose display came back is connected again.
    void followConnectedDisplays();
    // The items of displays whose rows went back to their stored state take their stored place and size.
    void restoreStoredItems(const std::set<QString>& uuids);
    void runPrepareArrangement();
    void recapture();
    // Whether an item of the working arrangement keeps its place while its display is away: the
    // display is not connected and the stored layout names it.
    bool keepsUnpluggedItem(const QString& uuid) const;
    // The arrangement rows' displays as the system has them, with their target sizes; any number of them.
    DisplayArrangement systemLayout() const;
    // The stored layout's items of the displays that are not connected (an edited preset's only).
    std::vector<DisplayArrangementItem> storedUnpluggedItems() const;
    // A layout taken from the system, with the stored items of the displays that are not connected, where
    // they were stored, and kept apart from them; the system's main display stays the only main one. None
    // with fewer than two items.
    OptionalDisplayArrangement withStoredUnpluggedItems(DisplayArrangement captured) const;
    std::map<QString, SavedColorProfile> currentColorProfiles() const;
    static OptionalDisplayArrangement initialArrangement(const QList<DisplayPtr>& displays);

    Preset m_preset;
    PresetEditorRows m_displays;
    OptionalDisplayArrangement m_arrangement;
    OptionalDisplayUUID m_mainDisplayUUID;
    bool m_includeArrangement = false;
    AllDisplaySettingsPresetViewModel m_allDisplaySettings;

    bool m_isEditingPreset = false;
    std::optional<QString> m_initialPresetName;
    std::vector<DisplayColorProfile> m_installedColorProfiles;
    std::map<QString, SavedColorProfile> m_currentColorProfiles;
    std::map<QString, std::vector<DisplayReferenceMode>> m_referenceModes;
    std::map<QString, SavedDisplayReferenceMode> m_currentReferenceModes;
    bool m_prepareQueued = false;
};
