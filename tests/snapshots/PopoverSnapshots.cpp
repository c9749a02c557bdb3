#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/RootView.h"
#include "app/StatusItem.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "platform/sim/SimMachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// A desk of sixteen displays: the built-in panel and fifteen monitors of a few makers.
QByteArray sixteenDisplays()
{
    const char* models[] = {"DELL U2720Q", "LG HDR 4K", "BenQ PD2705U", "ASUS ProArt PA278", "HP Z27k G3"};
    QByteArray displays = R"({"id": 1, "builtIn": true, "main": true, "vendor": 1552, "model": 41036, "productName": "Color LCD",
                             "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}})";
    for (int i = 2; i <= 16; ++i)
        displays += QString::fromLatin1(R"x(, {"id": %1, "vendor": %2, "model": %1, "serial": %1, "productName": "%3 (%1)",)x"
                                        R"( "ddc": {}, "bounds": {"x": %4, "y": 0, "width": 2560, "height": 1440}})")
                        .arg(i)
                        .arg(4268 + i)
                        .arg(QString::fromLatin1(models[i % 5]))
                        .arg(1512 + (i - 2) * 2560)
                        .toUtf8();
    return R"({"architecture": "arm64", "displays": [)" + displays + "]}";
}

// The popover on a desk of sixteen displays: as tall as the 1920 × 1080 screen lets it be, its cards
// scrolling below the header.
snapshots::Snapshot openSixteenDisplayPopover()
{
    struct Desk {
        std::shared_ptr<platform::sim::SimMachine> previous = platform::sim::SimMachine::currentShared();
        std::shared_ptr<platform::sim::SimMachine> machine = platform::sim::SimMachine::fromJson(sixteenDisplays());
        bool installed = (platform::sim::SimMachine::setCurrent(machine), true);
        DisplayStore store;
        std::unique_ptr<StatusItem> item; // goes before the store
        ~Desk()
        {
            item.reset();
            store.drainWrites();
            platform::sim::SimMachine::setCurrent(previous);
        }
    };
    auto desk = std::make_unique<Desk>();
    desk->store.refreshDisplays();
    QElapsedTimer waited;
    waited.start();
    while (desk->store.isRefreshing() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    desk->item = makeMenuBarExtra(desk->store);
    desk->item->setPointerProvider([] { return QPoint(400, 0); });
    desk->item->toggleWindow();
    QWidget* panel = desk->item->panel();
    return {panel, snapshots::keep(std::move(desk))};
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
LUMIVO_SNAPSHOT("popover-sixteen-displays", openSixteenDisplayPopover);
LUMIVO_SNAPSHOT("popover-settings-menu", openSettingsMenu);
LUMIVO_SNAPSHOT("popover-visible-in-menu", openVisibleInMenu);
