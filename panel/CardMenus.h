#pragma once

#include "core/ColorProfileStore.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayTypes.h"
#include "core/ReferenceModeTypes.h"
#include "core/SmartTVControllers.h"
#include "panel/DisplayResolutionItems.h"
#include "smarttv/LGSmartController.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

// One row of a card menu, built afresh each time the menu is about to show.
struct CardMenuItem {
    enum class Kind { action, check, submenu, separator, text };
    Kind kind = Kind::action;
    QString title;   // as shown: interface texts already translated, outside names as they came
    QString symbol;  // empty: none
    bool checked = false;
    bool enabled = true;
    std::function<void()> action; // run when chosen; a checked row runs nothing when chosen again
    QList<CardMenuItem> children;
};
using CardMenu = QList<CardMenuItem>;

// What the card's menus do; the card's bridge carries these out, tests record them.
class CardActions {
public:
    virtual ~CardActions() = default;
    virtual void changeControlMode(DisplayType mode) = 0;
    virtual void openControlTypeExplanation() = 0;
    virtual void showM1HDMIWarning() = 0;
    virtual void changeInputSource(DisplayInputSource source) = 0;
    virtual void showInputSourceWarning() = 0;
    virtual void applyResolution(const DisplayMode& mode) = 0;
    virtual void renameDisplay() = 0;
    virtual void applyRotation(int degrees) = 0;
    virtual void selectReferenceMode(const DisplayReferenceMode& mode) = 0;
    virtual void selectProfile(const DisplayColorProfile& profile) = 0;
    virtual void setVolumeControlMode(DisplayVolumeControlMode mode) = 0;
    virtual void toggleKeyboardShortcutControl() = 0;
    virtual void editKeyboardIncrement(ControlType control) = 0;
    virtual void toggleSliderVisibility(ControlType control) = 0;
    virtual void setSamsungRealVisualControl(bool enabled) = 0;
    virtual void resetSamsungSmartSetup() = 0;
    virtual void resetLGSmartSetup() = 0;
    virtual void sendSamsungKey(SamsungRemoteKey key) = 0;
    virtual void selectLGInputSource(const QString& inputId) = 0;
    virtual void refreshLGInputSources() = 0;
};

// The control-mode menu. `preferredMode` is none without a stored preference; `machineName` is the
// kernel's machine name ("arm64" adds the HDMI warning).
CardMenu controlModeMenu(std::optional<DisplayType> preferredMode, const std::optional<QString>& machineName,
                         CardActions& actions);
// The DDC input menu: the standard inputs, LG's own for an LG monitor, then the warning.
CardMenu inputSourceMenu(uint32_t vendorNumber, CardActions& actions);
// The Samsung input menu: the HDMI keys and the set's own input list.
CardMenu samsungInputSourceMenu(CardActions& actions);
// The LG input menu: the inputs the set reported (labels as the set gave them), then the refresh.
CardMenu lgInputSourceMenu(const std::vector<smarttv::LGSmartInputSource>& inputs, CardActions& actions);
// The resolution menu: a heading for an entry without a mode, a checked row for the current mode.
CardMenu resolutionMenu(const std::vector<DisplayResolutionItem>& items, CardActions& actions);

// What the More menu looks at.
struct MoreMenuFacts {
    std::optional<DisplayPreference> preference;
    bool supportsVolumeControl = false;
    bool hasSamsungController = false;
    bool hasLGController = false;
    std::vector<DisplayReferenceMode> referenceModes;
    std::optional<SavedDisplayReferenceMode> currentReferenceMode;
    // A preset chosen but not yet confirmed by the store.
    std::optional<SavedDisplayReferenceMode> pendingReferenceMode;
    DisplayColorProfileSelection colorProfileSelection;
    std::optional<SavedColorProfile> currentColorProfile;
};

CardMenu moreMenu(const MoreMenuFacts& facts, CardActions& actions);
CardMenu rotationMenu(CardActions& actions);
// The reference-mode and colour-profile submenus.
CardMenu referenceModeMenu(const MoreMenuFacts& facts, CardActions& actions);
CardMenu colorProfileMenu(const MoreMenuFacts& facts, CardActions& actions);
// The Samsung "Smart Control Settings" menu.
CardMenu smartControlSettingsMenu(std::optional<bool> realValues, CardActions& actions);

// Whether a preset row is the current one: equal unique identifiers when both have one, else the same
// index and name.
bool isReferenceModeSelected(const std::optional<SavedDisplayReferenceMode>& current, const DisplayReferenceMode& mode);

// The menu as lines, for tests and logs: "[x] title" checked, "[ ] title" unchecked, "---", "> title" a
// submenu followed by its rows indented, "(title)" disabled, "~ title" a text.
QStringList describeMenu(const CardMenu& menu, int indent = 0);
// Fills `menu` with the rows (clearing it first); texts are plain, "&" is not a shortcut mark.
void renderCardMenu(QMenu* menu, const CardMenu& rows);
