#pragma once

#include "core/ControlWrite.h"
#include "core/DisplayTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class Display;
class DisplayStore;

// The card's buttons, in declaration order; the button row draws them in the order buttonTypes gives.
enum class DisplayControlButtonType {
    controlMode,
    inputSelection,
    resolution,
    hdr,
    power,
    more,
    syncOffset,
    samsungSmartControl,
    samsungSmartVolume,
    samsungRemote,
    samsungVisualControlSelection,
    samsungInputSources,
    lgSmartControl,
    lgRemote,
    lgInputSources,
};

namespace display_card {
// Vendor numbers that change the card: ACI monitors take no power-off, Samsung and LG sets get pairing.
inline constexpr uint32_t vendorACI = 1129;
inline constexpr uint32_t vendorSamsung = 19501;
inline constexpr uint32_t vendorLG = 7789;
inline constexpr int narrowWidth = 312;
inline constexpr int wideWidth = 372;
} // namespace display_card

// The display's stored preferences, as far as the card reads them.
struct CardPreference {
    QString displayName;
    DisplayType preferredControlMode = DisplayType::external;
    bool showsBrightnessControl = true;
    bool showsContrastControl = true;
    bool showsVolumeControl = true;
    bool samsungSmartRealVisualControlEnabled = false;
    bool operator==(const CardPreference&) const = default;
};

// Everything the card's decisions look at, read afresh for every render.
struct CardFacts {
    QString name;
    DisplayType type = DisplayType::external;
    std::optional<CardPreference> preference; // none: the display has no UUID or nothing can be stored
    uint32_t vendorNumber = 0xFFFFFFFF;
    bool supportsVolumeControl = false;
    bool syncHostSet = false; // some display, maybe this one, is the sync host
    DisplaySyncState syncState = DisplaySyncState::none;
    bool usesNativeBrightness = false;
    bool supportsResolutionChanges = false;
    bool isHDRSupported = false;
    bool samsungAuthorised = false; // a Samsung controller, connected and authorised
    bool lgConnected = false;       // an LG controller, connected
    bool hasLGController = false;
    std::optional<bool> lgSupportsDirectVolume;
    bool ultraBrightEligible = false;
    int brightness = 0;
    bool expanded = true;
    int osMajorVersion = 14;
};

// The stored preferred mode when there is a preference, else the display's type.
DisplayType effectiveControlMode(const CardFacts& facts);
// The card's buttons in display order.
QList<DisplayControlButtonType> buttonTypes(const CardFacts& facts);
// The controls that may get a slider row, in order.
QList<ControlType> visibleControls(const CardFacts& facts);
// The header's title: the user's name for the display, else its hardware name.
QString cardTitle(const CardFacts& facts);

// Which remote keys a stepper sends, down on its left button and up on its right.
enum class SmartKeys { samsungBrightness, samsungContrast, samsungVolume, lgVolume };

enum class SliderRowKind { brightness, ultraBright, contrast, volume, buttonRow };

// One row of the card's slider stack.
struct SliderRow {
    SliderRowKind kind = SliderRowKind::brightness;
    bool stepper = false;             // a stepper sending remote keys instead of a value slider
    std::optional<SmartKeys> keys;    // steppers only
    QString symbol;
    bool debouncesExternalUpdates = true; // value sliders only
    bool operator==(const SliderRow&) const = default;
};

// The rows of the slider stack, top to bottom, for this render.
QList<SliderRow> sliderRows(const CardFacts& facts);
// "sun.max" above 50, "sun.min" at 50 or less.
QString brightnessSymbol(int brightness);
// The contrast symbol of this system version.
QString contrastSymbol(int osMajorVersion);
// Value sliders write every change at once only on a natively driven sync host.
bool slidersDebounce(const CardFacts& facts);

// Reads the facts of a display from the stores. `supportsResolutionChanges` and `expanded` are the card's own.
CardFacts readCardFacts(const Display& display, const DisplayStore& store, bool supportsResolutionChanges,
                        bool expanded);

// What the card says when the display did not take a slider's value (the slider goes back to the value
// it had); none when there is nothing to say (the value went through, or the mode cannot set it at all).
// A DDC monitor that never answered at discovery is pointed to Software Control.
std::optional<QString> writeRefusalNotice(const QString& displayName, ControlType control, ControlWriteStatus status,
                                          DisplayType mode, bool neverAnsweredDDC);
