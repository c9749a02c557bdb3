/*
 * Holds the preset editor's state: the preset being edited, one row per display, the arrangement
 * and its main display, whether the arrangement is saved, the shared settings, and caches of
 * colour profiles and reference modes keyed by last known UUID. Every setter goes through publish,
 * which emits objectWillChange, stores the value, then emits a field-specific signal. Both
 * constructors fill the rows before calling start(), which reads them to fill the caches and then
 * follows DisplayStore's connection changes. makePreset turns the rows, arrangement and shared
 * settings into the Preset to store.
 */
#include "editors/PresetEditorViewModel.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/ReferenceModeStore.h"
#include "editors/ArrangementLayout.h"
#include "platform/Clock.h"
#include "platform/DisplayFacts.h"

#include <algorithm>
#include <set>

namespace {

// Each published write announces first, then stores, then says which field changed.
template <typename T, typename Signal>
void publish(PresetEditorViewModel* model, T& field, const T& value, Signal changed)
{
    // objectWillChange goes out while the old value is still in place. The value is assigned and
    // signalled even when it is equal to the old one.
    Q_EMIT model->objectWillChange();
    field = value;
    Q_EMIT(model->*changed)();
}

} // namespace

PresetEditorViewModel::PresetEditorViewModel(const QList<DisplayPtr>& displays, QObject* parent) : QObject(parent)
{
    m_installedColorProfiles = ColorProfileStore::shared().installedDisplayProfiles();
    // Maps display id to UUID. A display without a UUID erases any entry left by an earlier
    // display with the same id, so the map holds only ids that have a UUID.
    std::map<uint32_t, QString> uuidMap;
    for (const DisplayPtr& display : displays) {
        if (const auto uuid = display->displayUUID())
            uuidMap[display->id()] = *uuid;
        else
            uuidMap.erase(display->id());
    }
    m_preset.setCreatedOn(platform::Clock::shared().currentDateTime());
    m_preset.uuidMap = uuidMap;
    m_preset.order = 0;
    m_preset.isLegacyPreset = false;
    m_preset.displayState = std::vector<SavedDisplayState>();
    // Only displays with a UUID get a row, since rows, stored states and arrangement items are
    // matched by UUID.
    for (const DisplayPtr& display : displays)
        if (display->displayUUID())
            m_displays.push_back(DisplayPresetViewModel::makeRow(display));
    m_arrangement = initialArrangement(displays);
    // With fewer than two displays there is no arrangement, and so no main UUID.
    m_mainDisplayUUID = m_arrangement ? m_arrangement->mainDisplayUuid() : std::nullopt;
    start();
}

PresetEditorViewModel::PresetEditorViewModel(const Preset& preset, QObject* parent) : QObject(parent), m_preset(preset)
{
    m_installedColorProfiles = ColorProfileStore::shared().installedDisplayProfiles();
    const QList<DisplayPtr>& connected = DisplayStore::shared().connectedDisplays();
    // A preset of the older format keeps its values in `data`, which the editor does not show.
    for (const SavedDisplayState& state : preset.displayState.value_or(std::vector<SavedDisplayState>())) {
        // Each stored state looks for its connected display by UUID. A state whose display is
        // absent still gets a row, with a null display, so its stored values survive.
        const auto match = std::find_if(connected.begin(), connected.end(),
                                        [&](const DisplayPtr& d) { return d->displayUUID() == state.displayUuid; });
        m_displays.push_back(DisplayPresetViewModel::makeRow(state, match != connected.end() ? *match : DisplayPtr()));
    }
    m_isEditingPreset = true;
    m_initialPresetName = preset.name;
    m_arrangement = preset.displayArrangement;
    m_mainDisplayUUID = m_arrangement ? m_arrangement->mainDisplayUuid() : std::nullopt;
    // The arrangement is included exactly when the stored preset has one.
    m_includeArrangement = bool(preset.displayArrangement);
    m_allDisplaySettings = AllDisplaySettingsPresetViewModel::fromState(preset.allDisplaySettings);
    start();
}

void PresetEditorViewModel::start()
{
    // Both caches read m_displays, so start() must run after the rows exist.
    m_currentColorProfiles = currentColorProfiles();
    loadReferenceModes();
    connect(&DisplayStore::shared(), &DisplayStore::connectedDisplaysChanged, this,
            &PresetEditorViewModel::followConnectedDisplays);
}

void PresetEditorViewModel::followConnectedDisplays()
{
    // A refresh empties the list and fills it again: only the list it finishes with says what went away.
    if (DisplayStore::shared().isRefreshing())
        return;
    const QList<DisplayPtr>& connected = DisplayStore::shared().connectedDisplays();
    const auto connectedWith = [&](const QString& uuid) -> DisplayPtr {
        const auto found = std::find_if(connected.begin(), connected.end(), [&](const DisplayPtr& d) { return d->displayUUID() == uuid; });
        return found != connected.end() ? *found : DisplayPtr();
    };
    const std::vector<SavedDisplayState> stored = m_preset.displayState.value_or(std::vector<SavedDisplayState>());
    // Works on a copy of the rows and publishes once at the end, and only when something differs.
    PresetEditorRows rows = m_displays;
    bool connectionsChanged = false;
    std::set<QString> putBack;
    for (DisplayPresetViewModel& row : rows) {
        const DisplayPtr display = connectedWith(row.lastKnownDisplayUUID);
        // The same display object as before means nothing changed for this row. Otherwise the
        // display went away, appeared, or was replaced by another object with the same UUID.
        if (display == row.display)
            continue;
        if (!display) {
            // Gone: what an edited preset saves for it is what it stored, as when the editor opens without it.
            const auto state = std::find_if(stored.begin(), stored.end(),
                                            [&](const SavedDisplayState& s) { return s.displayUuid == row.lastKnownDisplayUUID; });
            // For an edited preset that stored this UUID, the row is rebuilt from the stored
            // state, dropping edits made while the display was connected, but it keeps its
            // expanded flag. Its UUID is noted so the arrangement item is restored as well. Any
            // other row just loses its display pointer.
            if (m_isEditingPreset && state != stored.end()) {
                const bool expanded = row.expanded;
                row = DisplayPresetViewModel::makeRow(*state, DisplayPtr());
                row.expanded = expanded;
                putBack.insert(row.lastKnownDisplayUUID);
            } else {
                row.display.reset();
            }
            connectionsChanged = true;
        } else {
            // A new object for a UUID that was already connected is not a connection change; only
            // a row that had no display counts.
            connectionsChanged = connectionsChanged || !row.display;
            row.display = display;
        }
    }
    if (rows == m_displays)
        return;
    setDisplays(rows);
    // When only display objects were swapped, the rows are published but the arrangement and
    // caches are left alone.
    if (!connectionsChanged)
        return;
    // Its item goes back with its row: a rotation or resolution set before it went away would otherwise
    // be saved in the layout's size but not in the row.
    restoreStoredItems(putBack);
    // The set of displays changed, so both caches are reloaded and referenceModesChanged is
    // emitted.
    referenceModesDidChange();
    // An edited preset's layout the user left as stored stays whole; any other follows the displays that
    // take part.
    if (!m_isEditingPreset || m_arrangement != m_preset.displayArrangement)
        prepareArrangement();
}

void PresetEditorViewModel::restoreStoredItems(const std::set<QString>& uuids)
{
    // Puts back the stored origin and size for the arrangement items of the given UUIDs. Does
    // nothing without UUIDs, without a current arrangement or without a stored one.
    if (uuids.empty() || !m_arrangement || !m_preset.displayArrangement)
        return;
    DisplayArrangement arrangement = *m_arrangement;
    const auto& storedItems = m_preset.displayArrangement->items;
    for (DisplayArrangementItem& item : arrangement.items) {
        if (!uuids.count(item.displayUuid))
            continue;
        const auto storedItem = std::find_if(storedItems.begin(), storedItems.end(),
                                             [&](const DisplayArrangementItem& i) { return i.displayUuid == item.displayUuid; });
        // Which display is main is the layout's choice, not the display's own: it stays.
        if (storedItem != storedItems.end()) {
            item.origin = storedItem->origin;
            item.size = storedItem->size;
        }
    }
    // Nothing else was moved: the stored layout as it was, in its own order.
    if (std::is_permutation(arrangement.items.begin(), arrangement.items.end(), storedItems.begin(), storedItems.end()))
        arrangement = *m_preset.displayArrangement;
    // Swapping in the stored layout above makes m_arrangement compare equal to it again, which
    // followConnectedDisplays and savedArrangement both test. The arrangement is published only on
    // a real difference, so items already in their stored places emit no arrangementChanged.
    if (arrangement != *m_arrangement)
        setArrangement(arrangement);
}

OptionalDisplayArrangement PresetEditorViewModel::initialArrangement(const QList<DisplayPtr>& displays)
{
    // Builds the arrangement for a new preset, and none for fewer than two displays. Displays
    // without a UUID are skipped, so two displays where one lacks a UUID give a single item. No
    // items gives none; otherwise keepOneMain is applied to the result.
    if (displays.size() < 2)
        return std::nullopt;
    DisplayArrangement arrangement;
    for (const DisplayPtr& display : displays) {
        const auto uuid = display->displayUUID();
        if (!uuid)
            continue;
        const QRectF bounds = platform::displays::bounds(display->id());
        arrangement.items.push_back({*uuid, bounds.topLeft(), bounds.size(), platform::displays::isMain(display->id())});
    }
    if (arrangement.items.empty())
        return std::nullopt;
    arrangementlayout::keepOneMain(arrangement);
    return arrangement;
}

void PresetEditorViewModel::setPreset(const Preset& preset)
{
    publish(this, m_preset, preset, &PresetEditorViewModel::presetChanged);
}

void PresetEditorViewModel::setPresetName(const QString& name)
{
    // The whole preset is copied and republished with only its name changed, emitting
    // presetChanged.
    Preset preset = m_preset;
    preset.name = name;
    setPreset(preset);
}

void PresetEditorViewModel::setDisplays(const PresetEditorRows& rows)
{
    publish(this, m_displays, rows, &PresetEditorViewModel::displaysChanged);
}

void PresetEditorViewModel::setRow(int index, const DisplayPresetViewModel& row)
{
    // An out-of-range index is ignored without any signal; otherwise the list is copied, one row
    // is replaced, and displaysChanged is emitted once.
    if (index < 0 || size_t(index) >= m_displays.size())
        return;
    PresetEditorRows rows = m_displays;
    rows[size_t(index)] = row;
    setDisplays(rows);
}

void PresetEditorViewModel::setArrangement(const OptionalDisplayArrangement& arrangement)
{
    publish(this, m_arrangement, arrangement, &PresetEditorViewModel::arrangementChanged);
}

void PresetEditorViewModel::setMainDisplayUUID(const OptionalDisplayUUID& uuid)
{
    publish(this, m_mainDisplayUUID, uuid, &PresetEditorViewModel::mainDisplayUUIDChanged);
}

void PresetEditorViewModel::setIncludeArrangement(bool include)
{
    publish(this, m_includeArrangement, include, &PresetEditorViewModel::includeArrangementChanged);
}

void PresetEditorViewModel::setAllDisplaySettings(const AllDisplaySettingsPresetViewModel& settings)
{
    publish(this, m_allDisplaySettings, settings, &PresetEditorViewModel::allDisplaySettingsChanged);
}

std::map<QString, SavedColorProfile> PresetEditorViewModel::currentColorProfiles() const
{
    // The current profile of each connected row, keyed by last known UUID. Disconnected rows,
    // displays with reference modes and displays with no current profile get no entry.
    std::map<QString, SavedColorProfile> profiles;
    for (const DisplayPresetViewModel& row : m_displays) {
        if (!row.display)
            continue;
        // On a display with reference modes the mode takes the place of the profile.
        if (!ReferenceModeStore::shared().referenceModes(*row.display).empty())
            continue;
        if (const auto profile = ColorProfileStore::shared().currentProfile(*row.display))
            profiles[row.lastKnownDisplayUUID] = *profile;
    }
    return profiles;
}

void PresetEditorViewModel::loadReferenceModes()
{
    // Only adds entries; referenceModesDidChange clears both maps first. A display with no modes
    // gets no entry, which makePreset reads as having no reference modes.
    ReferenceModeStore& store = ReferenceModeStore::shared();
    for (const DisplayPresetViewModel& row : m_displays) {
        if (!row.display)
            continue;
        std::vector<DisplayReferenceMode> modes = store.referenceModes(*row.display);
        if (modes.empty())
            continue;
        m_referenceModes[row.lastKnownDisplayUUID] = std::move(modes);
        // The current mode is kept in its saved form; when no mode is current, an older entry for
        // the UUID is removed.
        if (const auto current = store.currentReferenceMode(*row.display))
            m_currentReferenceModes[row.lastKnownDisplayUUID] = SavedDisplayReferenceMode::from(*current);
        else
            m_currentReferenceModes.erase(row.lastKnownDisplayUUID);
    }
}

void PresetEditorViewModel::referenceModesDidChange()
{
    m_currentColorProfiles = currentColorProfiles();
    m_referenceModes.clear();
    m_currentReferenceModes.clear();
    loadReferenceModes();
    // Both signals go out after the caches are reloaded.
    Q_EMIT objectWillChange();
    Q_EMIT referenceModesChanged();
}

DisplayColorProfileSelection PresetEditorViewModel::colorProfileSelection(const DisplayPresetViewModel& row) const
{
    // Drawn while the window redraws: looking up the display's record must not store one.
    const DisplayPreferencesStore::ReadOnlyScope readOnly;
    ColorProfileStore& store = ColorProfileStore::shared();
    // The profile found current when the caches were last loaded is passed on, so the profile list
    // includes it.
    const auto current = m_currentColorProfiles.find(row.lastKnownDisplayUUID);
    const std::vector<DisplayColorProfile> profiles = store.profilesIncluding(
        current != m_currentColorProfiles.end() ? std::optional(current->second) : std::nullopt, m_installedColorProfiles);
    // Names the row's profile is matched by: the last known name first, then the connected
    // display's shown name. A disconnected row counts as not built in.
    QStringList names{row.lastKnownDisplayName};
    bool builtIn = false;
    if (row.display) {
        names.append(shownDisplayName(*row.display));
        builtIn = platform::displays::isBuiltIn(row.display->id());
    }
    return store.profileSelection(names, row.lastKnownDisplayUUID, builtIn, row.colorProfile, profiles);
}

std::vector<DisplayReferenceMode> PresetEditorViewModel::referenceModes(const DisplayPresetViewModel& row) const
{
    const auto found = m_referenceModes.find(row.lastKnownDisplayUUID);
    // Returns a copy. With no chosen mode, or when the list already has a mode with the same
    // identity, the list comes back as is. Otherwise the chosen mode goes first, rebuilt from its
    // saved name, unique ID and index, with the second field empty.
    std::vector<DisplayReferenceMode> modes = found != m_referenceModes.end() ? found->second : std::vector<DisplayReferenceMode>();
    if (!row.referenceMode)
        return modes;
    const QString saved = row.referenceMode->identity();
    if (std::any_of(modes.begin(), modes.end(), [&](const DisplayReferenceMode& m) { return m.identity() == saved; }))
        return modes;
    // A mode chosen earlier stays selectable when the display no longer reports it.
    modes.insert(modes.begin(), DisplayReferenceMode{row.referenceMode->name, std::nullopt, row.referenceMode->uniqueID,
                                                     row.referenceMode->index});
    return modes;
}

bool PresetEditorViewModel::isCurrentReferenceMode(const DisplayReferenceMode& mode, const DisplayPresetViewModel& row) const
{
    const auto current = m_currentReferenceModes.find(row.lastKnownDisplayUUID);
    // False when no current mode is recorded for the row's UUID, as for a disconnected display or
    // one without modes.
    return current != m_currentReferenceModes.end() && current->second.matches(mode);
}

void PresetEditorViewModel::makeSyncSourceExclusive(int index)
{
    // Acts only when the row at index is already marked. Each row's flag then becomes true exactly
    // for that row, and each row goes through setRow, so n rows emit n displaysChanged signals.
    if (index < 0 || size_t(index) >= m_displays.size() || !m_displays[size_t(index)].isSyncSource)
        return;
    for (size_t j = 0; j < m_displays.size(); ++j) {
        DisplayPresetViewModel row = m_displays[j];
        row.isSyncSource = j == size_t(index);
        setRow(int(j), row);
    }
}

std::optional<int> PresetEditorViewModel::syncSourceIndex() const
{
    // The first marked row when several are marked.
    const auto source = std::find_if(m_displays.begin(), m_displays.end(), [](const auto& row) { return row.isSyncSource; });
    if (source == m_displays.end())
        return std::nullopt;
    return int(source - m_displays.begin());
}

bool PresetEditorViewModel::isArrangementRow(const DisplayPresetViewModel& row)
{
    // A row takes part in the arrangement only while it is included, not powering off, not
    // switching input, and connected.
    return row.includedInPreset && !row.shouldPowerOff && row.inputSource == PickableDisplayInputSource::none && row.display;
}

PresetEditorRows PresetEditorViewModel::arrangementDisplays() const
{
    PresetEditorRows rows;
    std::copy_if(m_displays.begin(), m_displays.end(), std::back_inserter(rows), isArrangementRow);
    return rows;
}

bool PresetEditorViewModel::isArrangementDisplay(int index) const
{
    return index >= 0 && size_t(index) < m_displays.size() && isArrangementRow(m_displays[size_t(index)]);
}

bool PresetEditorViewModel::hasDisconnectedArrangementDisplays() const
{
    // Only an edited preset with a stored arrangement qualifies; the result is true when any
    // stored item's UUID is missing from the connected displays.
    if (!m_isEditingPreset || !m_preset.displayArrangement)
        return false;
    std::set<QString> connected;
    for (const DisplayPtr& display : DisplayStore::shared().connectedDisplays())
        if (const auto uuid = display->displayUUID())
            connected.insert(*uuid);
    const auto& items = m_preset.displayArrangement->items;
    return std::any_of(items.begin(), items.end(), [&](const DisplayArrangementItem& item) { return !connected.count(item.displayUuid); });
}

QMap<QString, QString> PresetEditorViewModel::displayNamesByUUID() const
{
    QMap<QString, QString> names;
    for (const DisplayPresetViewModel& row : m_displays)
        names.insert(row.lastKnownDisplayUUID, row.lastKnownDisplayName);
    return names;
}

bool PresetEditorViewModel::isConnectedDisplay(const QString& uuid) const
{
    // A row with a display counts first; a UUID with no connected row still counts when
    // DisplayStore lists a display with it.
    if (std::any_of(m_displays.begin(), m_displays.end(),
                    [&](const DisplayPresetViewModel& row) { return row.display && row.lastKnownDisplayUUID == uuid; }))
        return true;
    const QList<DisplayPtr>& connected = DisplayStore::shared().connectedDisplays();
    return std::any_of(connected.begin(), connected.end(), [&](const DisplayPtr& d) { return d->displayUUID() == uuid; });
}

std::set<QString> PresetEditorViewModel::notConnectedArrangementDisplays() const
{
    std::set<QString> uuids;
    if (m_arrangement)
        for (const DisplayArrangementItem& item : m_arrangement->items)
            if (!isConnectedDisplay(item.displayUuid))
                uuids.insert(item.displayUuid);
    return uuids;
}

bool PresetEditorViewModel::keepsUnpluggedItem(const QString& uuid) const
{
    // True for a UUID that the edited preset's stored arrangement has and that is not connected;
    // savedArrangement keeps such an item.
    if (!m_isEditingPreset || !m_preset.displayArrangement)
        return false;
    const auto& stored = m_preset.displayArrangement->items;
    return std::any_of(stored.begin(), stored.end(), [&](const DisplayArrangementItem& i) { return i.displayUuid == uuid; })
        && !isConnectedDisplay(uuid);
}

OptionalDisplayArrangement PresetEditorViewModel::savedArrangement() const
{
    // Nothing is saved while the arrangement is switched off.
    if (!m_includeArrangement)
        return std::nullopt;
    // Nothing changed: the stored layout as it was, even with fewer than two displays left to arrange.
    if (m_arrangement == m_preset.displayArrangement && hasDisconnectedArrangementDisplays())
        return m_preset.displayArrangement;
    const PresetEditorRows arranged = arrangementDisplays();
    if (!m_arrangement)
        return std::nullopt;
    // The canvas cannot move a display that is not connected: its place is kept, not lost, however few
    // connected displays are left beside it.
    DisplayArrangement kept;
    // Keeps the items of arrangement rows and of unplugged displays the stored layout had. For
    // example, with A, B and C arranged, B excluded and C unplugged but stored, A and C are kept.
    for (const DisplayArrangementItem& item : m_arrangement->items)
        if (std::any_of(arranged.begin(), arranged.end(), [&](const auto& row) { return row.lastKnownDisplayUUID == item.displayUuid; })
            || keepsUnpluggedItem(item.displayUuid))
            kept.items.push_back(item);
    // If the main item was dropped, the first kept item becomes main.
    if (!kept.items.empty() && !kept.mainDisplayUuid())
        kept.items.front().isMain = true;
    // With fewer than two items there is nothing to arrange, so no arrangement is stored.
    if (kept.items.size() < 2)
        return std::nullopt;
    return kept;
}

Preset PresetEditorViewModel::makePreset() const
{
    // When any row is a sync source, savedDisplayState leaves the levels out of the other rows.
    const bool hasSyncSource = syncSourceIndex().has_value();
    std::vector<SavedDisplayState> states;
    for (const DisplayPresetViewModel& row : m_displays) {
        const auto modes = m_referenceModes.find(row.lastKnownDisplayUUID);
        // A row has reference modes only when the cache holds a non-empty list for its UUID.
        const bool hasReferenceModes = modes != m_referenceModes.end() && !modes->second.empty();
        if (auto state = savedDisplayState(row, hasSyncSource, hasReferenceModes))
            states.push_back(std::move(*state));
    }

    // A fresh Preset: name, creation time, UUID map and order carry over from the edited one, and
    // any field not set here keeps Preset's default.
    Preset preset;
    preset.name = m_preset.name;
    preset.createdOn = m_preset.createdOn;
    preset.uuidMap = m_preset.uuidMap;
    preset.order = m_preset.order;
    preset.isLegacyPreset = false;
    preset.displayState = std::move(states);
    preset.displayArrangement = savedArrangement();
    preset.allDisplaySettings = m_allDisplaySettings.state();
    return preset;
}

#include "moc_PresetEditorViewModel.cpp"
