/*
 * Registers three snapshots of the menu bar popover over a seeded list of presets: the open panel,
 * the presets section's More menu, and the context menu of the first preset button. Each menu
 * snapshot opens the popover first and then pops its menu up at a fixed point.
 */
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/PopoverSections.h"
#include "app/PresetsSection.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "core/DisplayStore.h"
#include "presets/PresetStore.h"

#include <QMenu>

namespace {

// The popover shows its sections in every snapshot, as in the application.
const bool sectionsInstalled = (installPopoverSections(), true);

// Presets as a person might have them: short and long names, more than are shown up front.
void seedPresets()
{
    const auto stored = PresetStore::shared().loadPresets();
    // Seeding happens only when the store holds no presets, so calling this again, as each menu
    // snapshot does, adds no duplicates.
    if (stored && !stored->empty())
        return;
    for (const char* name : {"Night", "Day", "Movie & Games", "Reading", "Presentation in the big meeting room", "Focus",
                             "Evening"}) {
        Preset preset;
        preset.name = QString::fromUtf8(name);
        PresetStore::shared().addPreset(preset);
    }
}

snapshots::Snapshot openPopoverWithPresets()
{
    seedPresets();
    std::unique_ptr<StatusItem> item = makeMenuBarExtra(DisplayStore::shared());
    item->setPointerProvider([] { return QPoint(400, 0); });
    item->toggleWindow();
    FloatingPanel* panel = item->panel();
    return {panel, snapshots::keep(std::move(item))};
}

snapshots::Snapshot openMoreMenu()
{
    snapshots::Snapshot popover = openPopoverWithPresets();
    auto* section = popover.view->findChild<PresetsContainerView*>();
    // With no section or More button, an empty snapshot is returned and the popover is let go with
    // it.
    if (!section || !section->moreButton())
        return {};
    QMenu* menu = section->moreButton()->menu();
    menu->popup(QPoint(40, 40));
    // Returning the popover's keep-alive keeps the status item and its panel alive while the menu
    // is captured.
    return {menu, popover.keepAlive};
}

snapshots::Snapshot openPresetContextMenu()
{
    snapshots::Snapshot popover = openPopoverWithPresets();
    auto* section = popover.view->findChild<PresetsContainerView*>();
    if (!section || section->presetButtons().isEmpty())
        return {};
    QMenu* menu = section->presetButtons().front()->makeContextMenu();
    menu->popup(QPoint(40, 40));
    return {menu, popover.keepAlive};
}

} // namespace

LUMIVO_SNAPSHOT("popover-with-presets", openPopoverWithPresets);
LUMIVO_SNAPSHOT("popover-presets-more-menu", openMoreMenu);
LUMIVO_SNAPSHOT("preset-context-menu", openPresetContextMenu);
