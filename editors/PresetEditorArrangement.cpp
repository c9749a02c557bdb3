// The arrangement side of the preset editor's model: capturing the system's layout and modes, keeping the
// working arrangement in line with the displays that take part, and keeping its items apart.
#include "editors/PresetEditorViewModel.h"

#include "core/DisplayModes.h"
#include "editors/ArrangementLayout.h"
#include "panel/DisplayResolutionItems.h"
#include "platform/DisplayFacts.h"

#include <QTimer>

#include <algorithm>
#include <set>

std::optional<QSizeF> PresetEditorViewModel::modeSize(uint32_t modeNumber, uint32_t displayID)
{
    const auto mode = displayMode(displayID, modeNumber);
    if (!mode)
        return std::nullopt;
    return QSizeF(mode->width, mode->height);
}

std::optional<QSizeF> PresetEditorViewModel::targetSize(const DisplayPresetViewModel& row) const
{
    if (!row.display)
        return std::nullopt;
    const uint32_t id = row.display->id();
    const int present = platform::displays::rotation(id);
    // Modes have the display's unturned shape; the bounds show it as it stands, so they are turned back first.
    std::optional<QSizeF> unturned;
    if (row.resolution != DisplayPresetViewModel::unchangedResolution)
        unturned = modeSize(row.resolution, id);
    if (!unturned)
        unturned = arrangementlayout::turned(QSizeF(platform::displays::bounds(id).size()), present);
    const int rotation = row.rotationDegrees != DisplayPresetViewModel::unchangedRotation ? row.rotationDegrees : present;
    return arrangementlayout::turned(*unturned, rotation);
}

void PresetEditorViewModel::captureCurrentModes()
{
    PresetEditorRows rows = m_displays;
    for (DisplayPresetViewModel& row : rows) {
        if (!isArrangementRow(row))
            continue;
        const uint32_t id = row.display->id();
        const std::vector<DisplayResolutionItem> items = resolutionItems(id);
        const auto active = std::find_if(items.begin(), items.end(), [](const DisplayResolutionItem& i) { return i.isCurrentlyActive; });
        if (active != items.end() && active->mode)
            row.resolution = active->mode->modeNumber;
        row.rotationDegrees = platform::displays::rotation(id);
    }
    setDisplays(rows);
}

DisplayArrangement PresetEditorViewModel::systemLayout() const
{
    DisplayArrangement arrangement;
    for (const DisplayPresetViewModel& row : arrangementDisplays()) {
        const auto uuid = row.display->displayUUID();
        if (!uuid)
            continue;
        const uint32_t id = row.display->id();
        arrangement.items.push_back({*uuid, QPointF(platform::displays::bounds(id).topLeft()), *targetSize(row),
                                     platform::displays::isMain(id)});
    }
    arrangementlayout::keepOneMain(arrangement);
    return arrangement;
}

OptionalDisplayArrangement PresetEditorViewModel::captureArrangement() const
{
    if (arrangementDisplays().size() < 2)
        return std::nullopt;
    DisplayArrangement arrangement = systemLayout();
    if (arrangement.items.empty())
        return std::nullopt;
    return arrangement;
}

std::vector<DisplayArrangementItem> PresetEditorViewModel::storedUnpluggedItems() const
{
    std::vector<DisplayArrangementItem> items;
    if (m_isEditingPreset && m_preset.displayArrangement)
        for (const DisplayArrangementItem& item : m_preset.displayArrangement->items)
            if (!isConnectedDisplay(item.displayUuid))
                items.push_back(item);
    return items;
}

OptionalDisplayArrangement PresetEditorViewModel::withStoredUnpluggedItems(DisplayArrangement captured) const
{
    std::set<QString> unplugged;
    const bool anyConnected = !captured.items.empty();
    for (DisplayArrangementItem item : storedUnpluggedItems()) {
        const bool present = std::any_of(captured.items.begin(), captured.items.end(),
                                         [&](const DisplayArrangementItem& i) { return i.displayUuid == item.displayUuid; });
        if (present)
            continue;
        unplugged.insert(item.displayUuid);
        if (anyConnected)
            item.isMain = false; // the system's main display stays main
        captured.items.push_back(item);
    }
    if (captured.items.size() < 2)
        return std::nullopt;
    arrangementlayout::keepOneMain(captured);
    // A connected display that now stands where an unplugged one was stored moves beside it.
    captured.items = arrangementlayout::keepClearOfFixed(captured.items, unplugged);
    return captured;
}

void PresetEditorViewModel::refreshArrangementFromSystem()
{
    captureCurrentModes();
    // The stored places of the displays that are not connected count as much as the connected displays.
    if (const auto arrangement = withStoredUnpluggedItems(systemLayout())) {
        setArrangement(arrangement);
        setMainDisplayUUID(arrangement->mainDisplayUuid());
    }
}

void PresetEditorViewModel::prepareArrangement()
{
    if (m_prepareQueued)
        return;
    m_prepareQueued = true;
    // The model is the context: a turn that comes after the model is gone runs nothing.
    QTimer::singleShot(0, this, [this] {
        m_prepareQueued = false;
        runPrepareArrangement();
    });
}

void PresetEditorViewModel::recapture()
{
    const OptionalDisplayArrangement captured = withStoredUnpluggedItems(systemLayout());
    setArrangement(captured);
    setMainDisplayUUID(captured ? captured->mainDisplayUuid() : std::nullopt);
}

void PresetEditorViewModel::runPrepareArrangement()
{
    const PresetEditorRows rows = arrangementDisplays();
    // A display that is not connected keeps its stored place, however few connected displays are left.
    if (rows.size() + storedUnpluggedItems().size() < 2) {
        setArrangement(std::nullopt);
        setMainDisplayUUID(std::nullopt);
        return;
    }
    std::set<QString> wanted;
    for (const DisplayPresetViewModel& row : rows)
        wanted.insert(row.lastKnownDisplayUUID);
    if (!m_arrangement || m_arrangement->items.empty())
        return recapture();

    // A display of the stored layout that is not connected keeps its item, as it stands.
    std::vector<DisplayArrangementItem> kept;
    std::copy_if(m_arrangement->items.begin(), m_arrangement->items.end(), std::back_inserter(kept),
                 [&](const DisplayArrangementItem& item) {
                     return wanted.count(item.displayUuid) > 0 || keepsUnpluggedItem(item.displayUuid);
                 });
    if (kept.size() < 2)
        return recapture();

    if (m_mainDisplayUUID && !wanted.count(*m_mainDisplayUUID) && !keepsUnpluggedItem(*m_mainDisplayUUID)) {
        const QString main = rows.empty() ? kept.front().displayUuid : rows.front().lastKnownDisplayUUID;
        for (DisplayArrangementItem& item : kept)
            item.isMain = item.displayUuid == main;
        setMainDisplayUUID(main);
    }
    if (std::none_of(kept.begin(), kept.end(), [](const DisplayArrangementItem& i) { return i.isMain; })) {
        kept.front().isMain = true;
        setMainDisplayUUID(kept.front().displayUuid);
    }

    std::set<QString> placed;
    for (const DisplayArrangementItem& item : kept)
        placed.insert(item.displayUuid);
    std::vector<DisplayArrangementItem> items = kept;
    for (const DisplayPresetViewModel& row : rows) {
        const QSizeF size = *targetSize(row);
        const auto existing = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.displayUuid == row.lastKnownDisplayUUID; });
        if (existing != items.end() && placed.count(row.lastKnownDisplayUUID)) {
            existing->size = size;
            continue;
        }
        if (existing != items.end())
            continue; // a second row for a display already given an item
        const QPointF origin(platform::displays::bounds(row.display->id()).topLeft());
        items.push_back({row.lastKnownDisplayUUID, origin, size, false});
    }
    setArrangement(DisplayArrangement{items});
    resolveOverlaps();
}

void PresetEditorViewModel::updateArrangementItemSize(const QString& displayUUID)
{
    if (!m_arrangement)
        return;
    const auto row = std::find_if(m_displays.begin(), m_displays.end(), [&](const auto& r) { return r.lastKnownDisplayUUID == displayUUID; });
    if (row == m_displays.end() || !row->display)
        return;
    DisplayArrangement arrangement = *m_arrangement;
    const auto item = std::find_if(arrangement.items.begin(), arrangement.items.end(), [&](const auto& i) { return i.displayUuid == displayUUID; });
    if (item == arrangement.items.end())
        return;
    item->size = *targetSize(*row);
    setArrangement(arrangement);
    resolveOverlaps();
}

void PresetEditorViewModel::resolveOverlaps()
{
    if (!m_arrangement || m_arrangement->items.size() < 2)
        return;
    // Items of displays that are not connected stay where they are; the others move clear of them.
    setArrangement(DisplayArrangement{arrangementlayout::resolveOverlaps(m_arrangement->items, notConnectedArrangementDisplays())});
}
