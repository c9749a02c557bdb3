#pragma once

#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;

// A name as a menu shows it verbatim: "&" would mark a shortcut letter and a tab would start the
// shortcut column, so both are neutralised.
QString menuText(const QString& title);

// A menu row with a green check mark in front of the chosen or switched-on entry.
struct CheckedMenuItem {
    QString title;
    bool isSelected = false;
    std::function<void()> action;
};

// A plain menu row with an optional symbol before its text.
struct ContextMenuItem {
    QString title;
    std::optional<QString> image;
    std::function<void()> action;
};

// What a row shows: its text and the symbol before it (empty: none, and no room kept for one).
struct MenuRowLook {
    QString text;
    QString symbol;
    bool accentSymbol = false; // drawn in the scheme's accent colour rather than the text colour
    bool operator==(const MenuRowLook&) const = default;
};

MenuRowLook menuRowLook(const CheckedMenuItem& item);
MenuRowLook menuRowLook(const ContextMenuItem& item);

// The widest a row's text is drawn: a longer title (a long name) is cut in the middle, and shown whole as the
// row's tooltip, so a menu stays narrow whatever it lists.
constexpr int maximumMenuTextWidth = 400;

// Adds the row to `menu`; choosing it runs the item's action. The action belongs to the menu.
QAction* addMenuRow(QMenu* menu, const CheckedMenuItem& item);
QAction* addMenuRow(QMenu* menu, const ContextMenuItem& item);
