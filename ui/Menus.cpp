/*
 * Marks picker entries as chosen by a dynamic property; each time a menu is about to show, it
 * highlights its first visible, enabled entry that is checked or marked.
 */
#include "ui/Menus.h"

#include <QAction>
#include <QMenu>

namespace ui {

namespace {
constexpr const char* chosenProperty = "lumivoChosen";
} // namespace

void markChosen(QAction* action)
{
    if (action)
        action->setProperty(chosenProperty, true);
}

void opensAtChosen(QMenu* menu)
{
    if (!menu)
        return;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            // A chosen entry that is hidden or disabled is skipped; with no entry left, nothing is
            // highlighted.
            if (action->isVisible() && action->isEnabled() && (action->isChecked() || action->property(chosenProperty).toBool())) {
                menu->setActiveAction(action);
                return;
            }
        }
    });
}

} // namespace ui
