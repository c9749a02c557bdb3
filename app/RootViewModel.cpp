/*
 * Works out, as plain data, what the popover lists and what its settings menu holds. rootViewItems
 * turns the settings and display IDs into ordered rows. shownDisplayIDs keeps those IDs steady
 * while a refresh refills the store. appMenuEntries builds the menu tree, whose ids the view
 * matches to run each row's action.
 */
#include "app/RootViewModel.h"

namespace popover {

QList<RootItem> rootViewItems(const RootViewInput& input)
{
    // While a refresh is still finding displays, the header stands alone rather than the notice.
    if (input.displayIDs.isEmpty())
        return {{input.refreshing ? RootPart::header : RootPart::noDisplays}};
    QList<RootItem> items{{RootPart::header}};
    if (input.showPresets)
        items.append({RootPart::presets});
    if (input.showGlobalControls)
        items.append({RootPart::globalControls});
    for (qsizetype i = 0; i < input.displayIDs.size(); ++i)
        items.append({RootPart::card, input.displayIDs[i], double(i) * 0.04});
    return items;
}

QList<uint32_t> shownDisplayIDs(const QList<uint32_t>& shownBefore, const QList<uint32_t>& published, bool refreshing)
{
    // Once no refresh is running, the store's list replaces the old one, so displays it no longer
    // holds drop out.
    if (!refreshing)
        return published;
    QList<uint32_t> ids = shownBefore;
    // For example, shownBefore [3, 1] and published [1, 7] give [3, 1, 7]. Display 3 stays even
    // though the refresh has not republished it yet, and the contains check keeps any ID from
    // appearing twice.
    for (uint32_t id : published)
        if (!ids.contains(id))
            ids.append(id);
    return ids;
}

QList<MenuEntry> appMenuEntries(bool showPresets, bool showGlobalControls, const QString& version)
{
    using K = MenuEntry::Kind;
    const auto item = [](const char* id, const QString& title, const char* symbol) {
        return MenuEntry{K::action, QString::fromLatin1(id), title, QString::fromLatin1(symbol), false, {}};
    };
    const auto check = [](const char* id, const char* title, bool checked) {
        return MenuEntry{K::check, QString::fromLatin1(id), QString::fromLatin1(title), QString(), checked, {}};
    };
    const auto submenu = [](const char* title, const char* symbol, QList<MenuEntry> children) {
        // A submenu has an empty id; choosing one runs nothing, and only its children can.
        return MenuEntry{K::submenu, QString(), QString::fromLatin1(title), QString::fromLatin1(symbol), false, std::move(children)};
    };
    const MenuEntry separator{K::separator, QString(), QString(), QString(), false, {}};
    return {
        item(menu::presets, QStringLiteral("Presets"), "bookmark.circle"),
        item(menu::schedules, QStringLiteral("Schedules"), "calendar.badge.clock"),
        submenu("Visible in Menu", "eye",
                {check(menu::togglePresets, "Show Presets", showPresets),
                 check(menu::toggleGlobalControls, "Show All Display Settings", showGlobalControls)}),
        separator,
        item(menu::preferences, QStringLiteral("Preferences"), "gear"),
        item(menu::displaySettings, QStringLiteral("Display Settings"), "display.2"),
        item(menu::checkForUpdates, QStringLiteral("Check for updates"), "arrow.counterclockwise.icloud"),
        separator,
        submenu("Help & Support", "questionmark.circle",
                {item(menu::troubleshooting, QStringLiteral("It's not working!"), "exclamationmark.triangle"), separator,
                 item(menu::contactSupport, QStringLiteral("Contact Support"), "person.crop.circle.badge.checkmark")}),
        item(menu::guides, QStringLiteral("Lumivo Guides"), "book.fill"),
        item(menu::suggestFeature, QStringLiteral("Suggest a Feature"), "lightbulb.fill"),
        separator,
        // The version row does nothing when chosen.
        item("", QStringLiteral("Lumivo ") + version, ""),
        item(menu::quit, QStringLiteral("Quit Lumivo"), "power"),
    };
}

} // namespace popover
