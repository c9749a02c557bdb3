#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "platform/sim/SimMachine.h"

#include <QMenu>
#include <QToolButton>

namespace {

// The status item's panel, opened.
snapshots::Snapshot openPopover(DisplayStore& store)
{
    std::unique_ptr<StatusItem> item = makeMenuBarExtra(store);
    item->setPointerProvider([] { return QPoint(400, 0); });
    item->toggleWindow();
    FloatingPanel* panel = item->panel();
    return {panel, snapshots::keep(std::move(item))};
}

// The popover when the display store lists no display.
snapshots::Snapshot openEmptyPopover()
{
    struct Empty {
        // A machine without displays for as long as the snapshot lives.
        std::shared_ptr<platform::sim::SimMachine> previous = platform::sim::SimMachine::currentShared();
        std::shared_ptr<platform::sim::SimMachine> machine =
            platform::sim::SimMachine::fromJson(R"({"architecture": "arm64", "displays": []})");
        bool installed = (platform::sim::SimMachine::setCurrent(machine), true);
        DisplayStore store;
        std::unique_ptr<StatusItem> item; // goes before the store
        ~Empty()
        {
            item.reset();
            platform::sim::SimMachine::setCurrent(previous);
        }
    };
    auto empty = std::make_unique<Empty>();
    empty->item = makeMenuBarExtra(empty->store);
    empty->item->setPointerProvider([] { return QPoint(400, 0); });
    empty->item->toggleWindow();
    QWidget* panel = empty->item->panel();
    return {panel, snapshots::keep(std::move(empty))};
}

// The settings menu of the popover's header, open.
snapshots::Snapshot openSettingsMenu()
{
    snapshots::Snapshot popover = openPopover(DisplayStore::shared());
    auto* root = popover.view->findChild<RootView*>();
    QMenu* menu = root->settingsMenu();
    QToolButton* button = root->settingsButton();
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    return {menu, popover.keepAlive};
}

// The settings menu's "Visible in Menu" submenu, open, with the presets hidden.
snapshots::Snapshot openVisibleInMenu()
{
    SettingsKeys::showPresetsInMenuBarPopover().write(false);
    snapshots::Snapshot popover = openPopover(DisplayStore::shared());
    QMenu* menu = popover.view->findChild<RootView*>()->settingsMenu();
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text() == QLatin1String("Visible in Menu")) {
            action->menu()->popup(QPoint(40, 40));
            // The choice goes back to its default once the snapshot is taken.
            std::shared_ptr<void> restore(nullptr, [](void*) { SettingsKeys::showPresetsInMenuBarPopover().write(true); });
            return {action->menu(), std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(popover.keepAlive, restore)};
        }
    }
    return {};
}

} // namespace

LUMIVO_SNAPSHOT("popover", [] { return openPopover(DisplayStore::shared()); });
LUMIVO_SNAPSHOT("popover-no-displays", openEmptyPopover);
LUMIVO_SNAPSHOT("popover-settings-menu", openSettingsMenu);
LUMIVO_SNAPSHOT("popover-visible-in-menu", openVisibleInMenu);
