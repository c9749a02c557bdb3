/*
 * Turns menu item descriptions into QAction rows. menuRowLook decides each row's text and symbol.
 * addRow then shortens overlong titles behind a tooltip, sets the icon, hooks up the action and
 * appends the row to the menu.
 */
#include "panel/MenuRows.h"

#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>

QString menuText(const QString& title)
{
    QString text = title;
    // A doubled ampersand draws as one, so "A & B" shows as typed and does not underline the
    // space.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

MenuRowLook menuRowLook(const CheckedMenuItem& item)
{
    // Only a selected row gets the checkmark, and it is drawn in the accent colour.
    return {menuText(item.title), item.isSelected ? QStringLiteral("checkmark") : QString(), item.isSelected};
}

MenuRowLook menuRowLook(const ContextMenuItem& item)
{
    return {menuText(item.title), item.image.value_or(QString()), false};
}

namespace {

QAction* addRow(QMenu* menu, const QString& title, const MenuRowLook& look, std::function<void()> action)
{
    auto* row = new QAction(look.text, menu);
    // A long name is cut in the middle (its start and end tell names apart), the whole name its tooltip.
    const QFontMetrics metrics(menu->font());
    // The raw title is measured, not the escaped text, so doubled ampersands do not count toward
    // the width. The shortened title is escaped again before use.
    if (metrics.horizontalAdvance(ui::singleLine(title)) > maximumMenuTextWidth) {
        row->setText(menuText(ui::elidedName(title, metrics, maximumMenuTextWidth, Qt::ElideMiddle)));
        row->setToolTip(ui::plainToolTip(title));
        menu->setToolTipsVisible(true);
    }
    if (!look.symbol.isEmpty()) {
        if (look.accentSymbol) {
            QIcon icon;
            const QColor accent = ui::palette(ui::currentColorScheme()).accent;
            // Pixmaps at 16 and 32 pixels give the icon two sizes to choose from when it is drawn.
            for (int side : {16, 32})
                icon.addPixmap(ui::symbolPixmap(look.symbol, side, accent));
            row->setIcon(icon);
        } else {
            row->setIcon(ui::symbolIcon(look.symbol));
        }
    }
    if (action)
        QObject::connect(row, &QAction::triggered, row, [action = std::move(action)] { action(); });
    menu->addAction(row);
    return row;
}

} // namespace

QAction* addMenuRow(QMenu* menu, const CheckedMenuItem& item)
{
    return addRow(menu, item.title, menuRowLook(item), item.action);
}

QAction* addMenuRow(QMenu* menu, const ContextMenuItem& item)
{
    return addRow(menu, item.title, menuRowLook(item), item.action);
}
