#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the popover's root view shows, decided apart from the widgets that draw it.
namespace popover {

struct RootViewInput {
    bool showPresets = true;
    bool showGlobalControls = true;
    // The connected displays' identifiers, in the store's order.
    QList<uint32_t> displayIDs;
    // A refresh is still finding displays: an empty list does not yet mean there are none.
    bool refreshing = false;
};

enum class RootPart { header, presets, globalControls, card, noDisplays };

struct RootItem {
    RootPart part;
    uint32_t displayID = 0; // cards only
    // Cards enter one after another, by their position in the list.
    double entranceDelay = 0;
    bool operator==(const RootItem&) const = default;
};

// The root view's rows, top to bottom.
QList<RootItem> rootViewItems(const RootViewInput& input);

// The displays the popover lists. A refresh empties the store's list and fills it again as displays
// are read: until it has finished, the displays shown before stay in their places (new ones join at
// the end), so cards do not vanish and come back; afterwards the store's list as it is.
QList<uint32_t> shownDisplayIDs(const QList<uint32_t>& shownBefore, const QList<uint32_t>& published, bool refreshing);

// One entry of the settings menu in the popover's header.
struct MenuEntry {
    enum class Kind { action, check, submenu, separator };
    Kind kind = Kind::action;
    QString id;      // what choosing it does; empty for rows that do nothing
    QString title;   // English; translated when the menu is built
    QString symbol;  // optional
    bool checked = false;
    QList<MenuEntry> children;
};

// The settings menu: `version` is shown after the product name; the check rows follow the two settings.
QList<MenuEntry> appMenuEntries(bool showPresets, bool showGlobalControls, const QString& version);

// What choosing a row of the settings menu does.
namespace menu {
inline constexpr const char* presets = "presets";
inline constexpr const char* schedules = "schedules";
inline constexpr const char* togglePresets = "togglePresets";
inline constexpr const char* toggleGlobalControls = "toggleGlobalControls";
inline constexpr const char* preferences = "preferences";
inline constexpr const char* displaySettings = "displaySettings";
inline constexpr const char* checkForUpdates = "checkForUpdates";
inline constexpr const char* troubleshooting = "troubleshooting";
inline constexpr const char* contactSupport = "contactSupport";
inline constexpr const char* guides = "guides";
inline constexpr const char* suggestFeature = "suggestFeature";
inline constexpr const char* quit = "quit";
} // namespace menu

} // namespace popover
