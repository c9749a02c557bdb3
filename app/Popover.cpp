/*
 * Builds the status item whose panel holds a RootView over the given store and whose context menu
 * is that view's settings menu.
 */
#include "app/Popover.h"

#include "app/FloatingPanel.h"
#include "app/RootView.h"
#include "app/StatusItem.h"

std::unique_ptr<StatusItem> makeMenuBarExtra(DisplayStore& store)
{
    auto item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
    auto* root = new RootView(store);
    item->panel()->setContent(root);
    item->setContextMenu(root->settingsMenu());
    return item;
}
