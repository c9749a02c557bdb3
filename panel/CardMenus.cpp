/*
 * Builds the card's menus as plain CardMenu data and turns that data into QMenus. Each builder
 * reads facts about a display and wires rows to methods of a CardActions; the callbacks capture
 * that object by reference, so it must outlive every menu built from them. describeMenu prints the
 * same tree as indented text, and renderCardMenu rebuilds a QMenu from it, recursing into
 * submenus. Rows made with check act only while unchecked, while the keyboard-shortcut and slider
 * rows are built directly so they act in both states.
 */
#include "panel/CardMenus.h"

#include "panel/MenuRows.h"
#include "ui/Icons.h"
#include "ui/Menus.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DisplayControl", text);
}

using Kind = CardMenuItem::Kind;

// Going by these builders, the field order is kind, title, symbol, checked, enabled, action,
// children.
CardMenuItem separator()
{
    return {Kind::separator, {}, {}, false, true, {}, {}};
}

// Notes are disabled and carry no action.
CardMenuItem text(const QString& title)
{
    return {Kind::text, title, {}, false, false, {}, {}};
}

CardMenuItem button(const QString& title, std::function<void()> action, const QString& symbol = {})
{
    return {Kind::action, title, symbol, false, true, std::move(action), {}};
}

// A checkable row acts only when turned on; choosing it while marked does nothing.
CardMenuItem check(const QString& title, bool checked, std::function<void()> action)
{
    return {Kind::check, title, {}, checked, true, checked ? std::function<void()>() : std::move(action), {}};
}

CardMenuItem submenu(const QString& title, const QString& symbol, CardMenu children)
{
    return {Kind::submenu, title, symbol, false, true, {}, std::move(children)};
}

// The four modes whose menus offer contrast rows.
bool hasContrast(DisplayType mode)
{
    return mode == DisplayType::external || mode == DisplayType::software || mode == DisplayType::samsungSmart
        || mode == DisplayType::lgSmart;
}

} // namespace

// One row per mode; the native-protocol row also counts as chosen when the preferred mode is
// internal. With no preferred mode, no row is checked and all of them act. The hardware warning
// row is added only when machineName equals "arm64"; an absent name never matches.
CardMenu controlModeMenu(std::optional<DisplayType> preferredMode, const std::optional<QString>& machineName,
                         CardActions& actions)
{
    struct Mode {
        const char* title;
        DisplayType mode;
    };
    const Mode modes[] = {
        {"DDC/CI", DisplayType::external},
        {"Apple Display Protocol", DisplayType::nativelySupported},
        {"Software Control", DisplayType::software},
        {"Samsung Smart", DisplayType::samsungSmart},
        {"LG Smart", DisplayType::lgSmart},
    };
    CardMenu menu;
    for (const Mode& m : modes) {
        bool checked = preferredMode == m.mode;
        if (m.mode == DisplayType::nativelySupported)
            checked = preferredMode == DisplayType::nativelySupported || preferredMode == DisplayType::internal;
        const DisplayType mode = m.mode;
        // mode is copied into the closure so each row keeps its own value after the loop ends.
        menu << check(tr(m.title), checked, [&actions, mode] { actions.changeControlMode(mode); });
    }
    menu << separator() << button(tr("What do these mean?"), [&actions] { actions.openControlTypeExplanation(); })
         << separator();
    if (machineName == QLatin1String("arm64"))
        menu << button(tr("DDC doesn't work on HDMI on M1 Macs"), [&actions] { actions.showM1HDMIWarning(); });
    return menu;
}

// Standard sources come first; vendor number 7789 adds its specific group after a separator. The
// warning row always ends the menu.
CardMenu inputSourceMenu(uint32_t vendorNumber, CardActions& actions)
{
    CardMenu menu;
    const auto add = [&](const std::vector<DisplayInputSource>& sources) {
        for (const DisplayInputSource source : sources)
            menu << button(DisplayInputSources::title(source), [&actions, source] { actions.changeInputSource(source); });
    };
    add(DisplayInputSources::standardCases());
    if (vendorNumber == 7789) {
        menu << separator();
        add(DisplayInputSources::lgSpecificCases());
    }
    menu << separator()
         << button(tr("⚠️ Experimental Feature: Might brick your display"), [&actions] { actions.showInputSourceWarning(); });
    return menu;
}

// A fixed list: five input keys, a separator, then the key for the full source list; each row only
// sends its key.
CardMenu samsungInputSourceMenu(CardActions& actions)
{
    const auto key = [&actions](const char* title, SamsungRemoteKey k) {
        return button(tr(title), [&actions, k] { actions.sendSamsungKey(k); });
    };
    return {key("HDMI", SamsungRemoteKey::KEY_HDMI),   key("HDMI 1", SamsungRemoteKey::KEY_HDMI1),
            key("HDMI 2", SamsungRemoteKey::KEY_HDMI2), key("HDMI 3", SamsungRemoteKey::KEY_HDMI3),
            key("HDMI 4", SamsungRemoteKey::KEY_HDMI4), separator(),
            key("All Inputs", SamsungRemoteKey::KEY_SOURCE)};
}

// Disconnected inputs stay choosable, with a suffix. The separator is added only if at least one
// input was listed, so an empty list gives just the refresh row.
CardMenu lgInputSourceMenu(const std::vector<smarttv::LGSmartInputSource>& inputs, CardActions& actions)
{
    CardMenu menu;
    for (const smarttv::LGSmartInputSource& input : inputs) {
        const QString id = input.id;
        menu << button(input.connected ? input.label : input.label + QStringLiteral(" (Disconnected)"),
                       [&actions, id] { actions.selectLGInputSource(id); });
    }
    if (!menu.isEmpty())
        menu << separator();
    menu << button(tr("Refresh Input Sources"), [&actions] { actions.refreshLGInputSources(); });
    return menu;
}

// An item without a mode is a section header, rendered as a separator and a note. The active mode
// is checked and has no action.
CardMenu resolutionMenu(const std::vector<DisplayResolutionItem>& items, CardActions& actions)
{
    CardMenu menu;
    for (const DisplayResolutionItem& item : items) {
        if (!item.mode) {
            menu << separator() << text(item.title);
            continue;
        }
        const DisplayMode mode = *item.mode;
        menu << check(item.title, item.isCurrentlyActive, [&actions, mode] { actions.applyResolution(mode); });
    }
    return menu;
}

// Four rows: 0 has its own title, and the others fill %1 with the degrees, e.g. "Rotated by 90°".
CardMenu rotationMenu(CardActions& actions)
{
    CardMenu menu;
    for (const int degrees : {0, 90, 180, 270}) {
        const QString title = degrees == 0 ? tr("No Rotation") : tr("Rotated by %1°").arg(degrees);
        menu << button(title, [&actions, degrees] { actions.applyRotation(degrees); });
    }
    return menu;
}

// When both sides carry a unique ID, only the IDs are compared; otherwise index and name must both
// match. Example: a saved mode with an ID and a listed mode without one fall back to index and
// name.
bool isReferenceModeSelected(const std::optional<SavedDisplayReferenceMode>& current, const DisplayReferenceMode& mode)
{
    if (!current)
        return false;
    if (current->uniqueID && mode.uniqueID)
        return *current->uniqueID == *mode.uniqueID;
    return current->index == mode.index && current->name == mode.name;
}

// While a pending mode exists, only it is checked and the current mode is ignored; otherwise the
// current mode is checked. Checked rows get no action, so choosing the pending preset again does
// nothing.
CardMenu referenceModeMenu(const MoreMenuFacts& facts, CardActions& actions)
{
    CardMenu menu;
    for (const DisplayReferenceMode& mode : facts.referenceModes) {
        // A preset the store has not confirmed yet is shown chosen, marked as waiting.
        const bool pending = facts.pendingReferenceMode && isReferenceModeSelected(facts.pendingReferenceMode, mode);
        const QString title = pending ? tr("%1 (switching…)").arg(mode.name) : mode.name;
        menu << check(title, pending || (!facts.pendingReferenceMode && isReferenceModeSelected(facts.currentReferenceMode, mode)),
                      [&actions, mode] { actions.selectReferenceMode(mode); });
    }
    return menu;
}

CardMenu colorProfileMenu(const MoreMenuFacts& facts, CardActions& actions)
{
    const DisplayColorProfileSelection& selection = facts.colorProfileSelection;
    if (selection.recommended.empty() && selection.other.empty())
        return {CardMenuItem{Kind::action, tr("No display color profiles found"), {}, false, false, {}, {}}};
    const auto item = [&](const DisplayColorProfile& profile) {
        return check(profile.displayName, ColorProfileStore::isCurrentProfile(facts.currentColorProfile, profile),
                     [&actions, profile] { actions.selectProfile(profile); });
    };
    CardMenu menu;
    // Recommended profiles follow a heading note; the rest go into a submenu, with a separator
    // between them only when both groups exist.
    if (!selection.recommended.empty()) {
        menu << text(tr("For This Display"));
        for (const DisplayColorProfile& profile : selection.recommended)
            menu << item(profile);
    }
    if (!selection.other.empty()) {
        if (!selection.recommended.empty())
            menu << separator();
        CardMenu others;
        for (const DisplayColorProfile& profile : selection.other)
            others << item(profile);
        menu << submenu(tr("Other Profiles"), {}, others);
    }
    return menu;
}

// true checks the first row and false the second; with no value neither is checked and both act.
CardMenu smartControlSettingsMenu(std::optional<bool> realValues, CardActions& actions)
{
    CardMenu picture{
        check(tr("Control Real Values"), realValues == true, [&actions] { actions.setSamsungRealVisualControl(true); }),
        text(tr("Controls the real brightness and contrast of your smart monitor. Lumivo does this by navigating to "
                "monitor settings and changing values.")),
        separator(),
        check(tr("Control by Dimming"), realValues == false, [&actions] { actions.setSamsungRealVisualControl(false); }),
        text(tr("Controls the brightness and contrast by effectively \"dimming\" them. Recommended: Set brightness to "
                "highest using your monitor settings first.")),
    };
    return {submenu(tr("Brightness & Contrast Control"), QStringLiteral("sun.max"), picture), separator(),
            button(tr("Reset and Setup Again"), [&actions] { actions.resetSamsungSmartSetup(); }, QStringLiteral("play.tv"))};
}

CardMenu moreMenu(const MoreMenuFacts& facts, CardActions& actions)
{
    // Rename and rotation are always present; presets are offered when reference modes exist,
    // color profiles otherwise.
    CardMenu menu{button(tr("Change Display Name"), [&actions] { actions.renameDisplay(); }, QStringLiteral("doc.text")),
                  separator(), submenu(tr("Rotation"), QStringLiteral("rotate.right"), rotationMenu(actions))};
    if (!facts.referenceModes.empty())
        menu << submenu(tr("macOS Display Preset"), QStringLiteral("display"), referenceModeMenu(facts, actions));
    else
        menu << submenu(tr("Color Profile"), QStringLiteral("paintpalette"), colorProfileMenu(facts, actions));
    // Everything after this needs a preference; without one the menu ends here.
    if (!facts.preference)
        return menu;
    const DisplayPreference& p = *facts.preference;
    const DisplayType mode = p.preferredControlMode;
    // The volume-control submenu appears only in the external mode; the stored mode decides which
    // of its two rows is checked.
    if (mode == DisplayType::external) {
        const bool native = p.volumeControlMode == DisplayVolumeControlMode::macOSNative;
        menu << submenu(tr("Volume Control"), QStringLiteral("speaker.wave.2"),
                        {check(tr("DDC"), !native, [&actions] { actions.setVolumeControlMode(DisplayVolumeControlMode::ddc); }),
                         check(tr("macOS Native Control"), native,
                               [&actions] { actions.setVolumeControlMode(DisplayVolumeControlMode::macOSNative); })});
    }
    // Volume rows appear for the external mode or whenever the facts report volume support.
    const bool volume = mode == DisplayType::external || facts.supportsVolumeControl;
    // A missing setting counts as on.
    const bool keyboardOn = p.isControlledByKeyboardShortcuts.value_or(true);
    // Unlike the other checked rows, this one switches either way.
    CardMenu keyboard{{Kind::check, tr("Controlled using Keyboard Shortcuts"), {}, keyboardOn, true,
                       [&actions] { actions.toggleKeyboardShortcutControl(); }, {}},
                      separator()};
    // A missing increment shows as 5, e.g. "Keyboard Increments for Brightness Control: 5".
    const auto increment = [&](const char* format, std::optional<int> value, ControlType control) {
        return button(tr(format).arg(value.value_or(5)), [&actions, control] { actions.editKeyboardIncrement(control); });
    };
    keyboard << increment("Keyboard Increments for Brightness Control: %1", p.keyboardBrightnessChangeIncrement, ControlType::brightness);
    if (hasContrast(mode))
        keyboard << increment("Keyboard Increments for Contrast Control: %1", p.keyboardContrastChangeIncrement, ControlType::contrast);
    if (volume)
        keyboard << increment("Keyboard Increments for Volume Control: %1", p.keyboardVolumeChangeIncrement, ControlType::volume);
    menu << submenu(tr("Keyboard"), QStringLiteral("keyboard"), keyboard);

    // Each switches its slider either way.
    const auto toggle = [&actions](const QString& title, bool on, ControlType control) {
        return CardMenuItem{Kind::check, title, {}, on, true, [&actions, control] { actions.toggleSliderVisibility(control); }, {}};
    };
    CardMenu sliders{toggle(tr("Shows Brightness"), p.showsBrightnessControl, ControlType::brightness)};
    if (hasContrast(mode))
        sliders << toggle(tr("Shows Contrast"), p.showsContrastControl, ControlType::contrast);
    if (volume)
        sliders << toggle(tr("Shows Volume"), p.showsVolumeControl, ControlType::volume);
    menu << submenu(tr("Sliders"), QStringLiteral("checklist"), sliders);

    const QString reset = tr("Reset and Setup Again");
    // Each reset submenu needs both the matching smart-TV mode and an existing controller.
    if (mode == DisplayType::samsungSmart && facts.hasSamsungController)
        menu << submenu(tr("Samsung Smart Control"), QStringLiteral("tv.circle"),
                        {button(reset, [&actions] { actions.resetSamsungSmartSetup(); }, QStringLiteral("play.tv"))});
    if (mode == DisplayType::lgSmart && facts.hasLGController)
        menu << submenu(tr("LG Smart Control"), QStringLiteral("tv.circle"),
                        {button(reset, [&actions] { actions.resetLGSmartSetup(); }, QStringLiteral("play.tv"))});
    return menu;
}

// Two spaces per level. Separators print as ---, notes with ~, submenus with > followed by their
// children one level deeper, checks as [x] or [ ], and disabled actions in parentheses. Example:
// the rotation submenu at indent 0 prints "> Rotation" then "  No Rotation".
QStringList describeMenu(const CardMenu& menu, int indent)
{
    QStringList lines;
    const QString pad(indent * 2, QLatin1Char(' '));
    for (const CardMenuItem& item : menu) {
        switch (item.kind) {
        case Kind::separator:
            lines << pad + QStringLiteral("---");
            break;
        case Kind::text:
            lines << pad + QStringLiteral("~ ") + item.title;
            break;
        case Kind::submenu:
            lines << pad + QStringLiteral("> ") + item.title;
            lines << describeMenu(item.children, indent + 1);
            break;
        case Kind::check:
            lines << pad + (item.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item.title;
            break;
        case Kind::action:
            lines << pad + (item.enabled ? item.title : QStringLiteral("(%1)").arg(item.title));
            break;
        }
    }
    return lines;
}

// Submenus made by addMenu are children of menu and are not removed by clear(), so the direct
// child menus are collected first and deleted after clearing; repeated renders then do not pile up
// old submenus.
void renderCardMenu(QMenu* menu, const CardMenu& rows)
{
    const QList<QMenu*> submenus = menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    menu->clear();
    qDeleteAll(submenus);
    for (const CardMenuItem& item : rows) {
        switch (item.kind) {
        case Kind::separator:
            menu->addSeparator();
            break;
        case Kind::text: {
            // A note that cannot be chosen, in the secondary colour, wrapped to a readable width.
            auto* label = new QLabel(item.title, menu);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setMaximumWidth(320);
            label->setContentsMargins(12, 2, 12, 2);
            label->setForegroundRole(QPalette::PlaceholderText);
            auto* action = new QWidgetAction(menu);
            action->setDefaultWidget(label);
            action->setEnabled(false);
            menu->addAction(action);
            break;
        }
        case Kind::submenu: {
            // An empty symbol gives no icon; the recursion renders the children under the same
            // rules.
            QMenu* sub = menu->addMenu(item.symbol.isEmpty() ? QIcon() : ui::symbolIcon(item.symbol), menuText(item.title));
            renderCardMenu(sub, item.children);
            ui::opensAtChosen(sub);
            break;
        }
        case Kind::check: {
            // The enabled flag and the chosen mark are applied to the row after addMenuRow has
            // created it.
            QAction* row = addMenuRow(menu, CheckedMenuItem{item.title, item.checked, item.action});
            row->setEnabled(item.enabled);
            if (item.checked)
                ui::markChosen(row);
            break;
        }
        case Kind::action: {
            // An empty symbol becomes no icon.
            QAction* row = addMenuRow(menu, ContextMenuItem{item.title, item.symbol.isEmpty() ? std::nullopt : std::optional(item.symbol),
                                                            item.action});
            row->setEnabled(item.enabled);
            break;
        }
        }
    }
}
