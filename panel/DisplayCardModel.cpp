/*
 * Turns one display's state into the card's decisions. readCardFacts gathers a CardFacts snapshot
 * from the display, the preferences store, the smart-TV controllers and the platform. The other
 * functions read only that snapshot, so each render calls readCardFacts first and then derives
 * from the result. sliderRows calls visibleControls and buttonTypes, so their rules combine: a
 * Samsung volume stepper, for example, depends on a button being present. No state is kept between
 * calls.
 */
#include "panel/DisplayCardModel.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SmartTVControllers.h"
#include "core/UltraBrightControl.h"
#include "platform/DisplayFacts.h"
#include "ui/DisplayText.h"

#include <QCoreApplication>

using Button = DisplayControlButtonType;

DisplayType effectiveControlMode(const CardFacts& facts)
{
    // A stored preference wins even when it names a mode the hardware type differs from; the
    // display's own type is used only when nothing is stored.
    return facts.preference ? facts.preference->preferredControlMode : facts.type;
}

// controlMode is always first and more always last, with the rest in the order of the tests below.
// Example: preferred external, vendor ACI, no sync host, no modes and no HDR gives controlMode,
// inputSelection, more, because power is withheld from ACI.
QList<DisplayControlButtonType> buttonTypes(const CardFacts& facts)
{
    // Tests on the preferred mode fail when there is no preference.
    const auto preferredIs = [&facts](DisplayType type) {
        return facts.preference && facts.preference->preferredControlMode == type;
    };
    QList<Button> buttons{Button::controlMode};
    // Set whenever any display is the sync host, so every card gets the offset button, not only
    // the host's.
    if (facts.syncHostSet)
        buttons.append(Button::syncOffset);
    if (preferredIs(DisplayType::external))
        buttons.append(Button::inputSelection);
    if (facts.supportsResolutionChanges)
        buttons.append(Button::resolution);
    if (facts.isHDRSupported)
        buttons.append(Button::hdr);
    // Power appears for external mode except on ACI monitors, and for both smart modes.
    if ((preferredIs(DisplayType::external) && facts.vendorNumber != display_card::vendorACI)
        || preferredIs(DisplayType::samsungSmart) || preferredIs(DisplayType::lgSmart))
        buttons.append(Button::power);
    // Pairing is offered by vendor number in any mode, or by a smart preference on a set whose
    // vendor number differs.
    if (facts.vendorNumber == display_card::vendorSamsung || preferredIs(DisplayType::samsungSmart))
        buttons.append(Button::samsungSmartControl);
    // These four follow an authorised connection alone, whatever the preferred mode is.
    if (facts.samsungAuthorised)
        buttons.append({Button::samsungSmartVolume, Button::samsungInputSources, Button::samsungRemote,
                        Button::samsungVisualControlSelection});
    if (facts.vendorNumber == display_card::vendorLG || preferredIs(DisplayType::lgSmart))
        buttons.append(Button::lgSmartControl);
    // The LG buttons need only a live connection, with no authorisation step.
    if (facts.lgConnected)
        buttons.append({Button::lgInputSources, Button::lgRemote});
    buttons.append(Button::more);
    return buttons;
}

// Without a preference all three show-flags count as on. Example: preferred software, volume flag
// on, but the display reports no volume support gives brightness and contrast only.
QList<ControlType> visibleControls(const CardFacts& facts)
{
    const bool hasPreference = bool(facts.preference);
    const bool b = !hasPreference || facts.preference->showsBrightnessControl;
    const bool c = !hasPreference || facts.preference->showsContrastControl;
    const bool v = !hasPreference || facts.preference->showsVolumeControl;
    QList<ControlType> controls;
    // Internal and natively supported displays offer brightness alone; the DDC and smart modes
    // offer all three, subject to the user's flags.
    switch (effectiveControlMode(facts)) {
    case DisplayType::internal:
    case DisplayType::nativelySupported:
        if (b)
            controls.append(ControlType::brightness);
        break;
    case DisplayType::external:
    case DisplayType::samsungSmart:
    case DisplayType::lgSmart:
        if (b)
            controls.append(ControlType::brightness);
        if (c)
            controls.append(ControlType::contrast);
        if (v)
            controls.append(ControlType::volume);
        break;
    case DisplayType::software:
        if (b)
            controls.append(ControlType::brightness);
        if (c)
            controls.append(ControlType::contrast);
        if (v && facts.supportsVolumeControl)
            controls.append(ControlType::volume);
        break;
    }
    return controls;
}

QString cardTitle(const CardFacts& facts)
{
    return facts.preference ? facts.preference->displayName : facts.name;
}

// 50 gives "sun.min" and 51 gives "sun.max".
QString brightnessSymbol(int brightness)
{
    return brightness > 50 ? QStringLiteral("sun.max") : QStringLiteral("sun.min");
}

QString contrastSymbol(int osMajorVersion)
{
    return osMajorVersion >= 13 ? QStringLiteral("circle.lefthalf.filled") : QStringLiteral("moon.circle");
}

// False only when the display is the sync host and uses native brightness; every other combination
// debounces.
bool slidersDebounce(const CardFacts& facts)
{
    return !(facts.syncState == DisplaySyncState::syncHost && facts.usesNativeBrightness);
}

// The rows run brightness, ultra bright, then, on an expanded card only, contrast, volume and the
// button row. A collapsed card therefore gets at most two rows. Steppers always carry debounce
// true, because the value is not a slider's.
QList<SliderRow> sliderRows(const CardFacts& facts)
{
    const QList<ControlType> visible = visibleControls(facts);
    const QList<Button> buttons = buttonTypes(facts);
    const bool debounce = slidersDebounce(facts);
    // Real visual control needs both an authorised Samsung connection and the stored flag;
    // brightness and contrast then become key steppers.
    const bool samsungRealValues = facts.samsungAuthorised && facts.preference
        && facts.preference->samsungSmartRealVisualControlEnabled;
    const auto slider = [debounce](SliderRowKind kind, QString symbol) {
        return SliderRow{kind, false, std::nullopt, std::move(symbol), debounce};
    };
    const auto stepper = [](SliderRowKind kind, SmartKeys keys, QString symbol) {
        return SliderRow{kind, true, keys, std::move(symbol), true};
    };

    QList<SliderRow> rows;
    if (visible.contains(ControlType::brightness))
        rows.append(samsungRealValues
                        ? stepper(SliderRowKind::brightness, SmartKeys::samsungBrightness, QStringLiteral("sun.min"))
                        : slider(SliderRowKind::brightness, brightnessSymbol(facts.brightness)));
    // Independent of whether brightness is shown: eligibility and a brightness of exactly 100 are
    // enough, so 99 hides the row.
    if (facts.ultraBrightEligible && facts.brightness == 100)
        rows.append(SliderRow{SliderRowKind::ultraBright, false, std::nullopt, QStringLiteral("sun.max.circle.fill"), true});
    // Collapsed: no contrast, volume or button row.
    if (!facts.expanded)
        return rows;
    if (visible.contains(ControlType::contrast))
        rows.append(samsungRealValues
                        ? stepper(SliderRowKind::contrast, SmartKeys::samsungContrast,
                                  QStringLiteral("circle.lefthalf.filled"))
                        : slider(SliderRowKind::contrast, contrastSymbol(facts.osMajorVersion)));
    if (visible.contains(ControlType::volume)) {
        const DisplayType mode = effectiveControlMode(facts);
        const QString speaker = QStringLiteral("speaker.wave.2");
        // samsungSmartVolume is present only when samsungAuthorised, so an unauthorised Samsung
        // set falls back to a value slider.
        if (mode == DisplayType::samsungSmart && buttons.contains(Button::samsungSmartVolume))
            rows.append(stepper(SliderRowKind::volume, SmartKeys::samsungVolume, speaker));
        else if (mode == DisplayType::lgSmart && facts.hasLGController && facts.lgSupportsDirectVolume == false)
            rows.append(stepper(SliderRowKind::volume, SmartKeys::lgVolume, speaker));
        else
            rows.append(slider(SliderRowKind::volume, speaker));
    }
    // The button row always closes an expanded card, even when no slider row is visible.
    rows.append(SliderRow{SliderRowKind::buttonRow, false, std::nullopt, QString(), true});
    return rows;
}

CardFacts readCardFacts(const Display& display, const DisplayStore& store, bool supportsResolutionChanges,
                        bool expanded)
{
    CardFacts facts;
    facts.name = display.name();
    facts.type = display.type();
    // No record leaves preference empty, which every decision above treats as the defaults.
    if (const auto record = DisplayPreferencesStore::shared().preference(display))
        facts.preference = CardPreference{record->displayName,
                                          record->preferredControlMode,
                                          record->showsBrightnessControl,
                                          record->showsContrastControl,
                                          record->showsVolumeControl,
                                          record->samsungSmartRealVisualControlEnabled.value_or(false)};
    facts.vendorNumber = platform::displays::vendorNumber(display.id());
    facts.supportsVolumeControl = display.supportsVolumeControl();
    // True for any sync host, not only this display.
    facts.syncHostSet = bool(store.syncedDisplay());
    facts.syncState = display.syncState();
    facts.usesNativeBrightness = display.usesNativeBrightness();
    facts.supportsResolutionChanges = supportsResolutionChanges;
    facts.isHDRSupported = display.isHDRSupported();
    // Without a controller the smart fields keep their false defaults and lgSupportsDirectVolume
    // stays unknown.
    if (const auto samsung = display.samsungController())
        facts.samsungAuthorised = samsung->isConnectedAndAuthorised();
    if (const auto lg = display.lgController()) {
        facts.hasLGController = true;
        facts.lgConnected = lg->isConnected();
        facts.lgSupportsDirectVolume = lg->supportsDirectVolume();
    }
    facts.ultraBrightEligible = UltraBrightControl::shared().eligibility(display).has_value();
    facts.brightness = display.brightness();
    facts.expanded = expanded;
    facts.osMajorVersion = platform::process::osMajorVersion();
    return facts;
}

// Returns nothing for a write that went through, for unsupported and declined, and for any control
// other than the three named. Example: a display named "Left" in external mode that never answered
// DDC refuses brightness for a reason not listed here, giving "Left did not take the brightness
// change: it did not answer." followed by the Software Control advice.
std::optional<QString> writeRefusalNotice(const QString& displayName, ControlType control, ControlWriteStatus status,
                                          DisplayType mode, bool neverAnsweredDDC)
{
    if (!isRefusal(status) || status == ControlWriteStatus::unsupported || status == ControlWriteStatus::declined)
        return std::nullopt;
    const auto text = [](const char* source) { return QCoreApplication::translate("DisplayControl", source); };
    QString what;
    switch (control) {
    case ControlType::brightness: what = text("brightness"); break;
    case ControlType::contrast: what = text("contrast"); break;
    case ControlType::volume: what = text("volume"); break;
    default: return std::nullopt;
    }
    QString why;
    // Specific reasons come from the status; every other refusal is explained by the mode.
    switch (status) {
    case ControlWriteStatus::noAVService: why = text("no DDC connection to it was found"); break;
    case ControlWriteStatus::noAudioDevice: why = text("no audio device plays its sound"); break;
    case ControlWriteStatus::noController: why = text("its smart TV connection is not set up"); break;
    default:
        // The system's own brightness path reaches only the displays it drives.
        why = mode == DisplayType::internal || mode == DisplayType::nativelySupported
            ? text("Apple Display Protocol has no path to this monitor")
            : text("it did not answer");
        break;
    }
    QString notice = text("%1 did not take the %2 change: %3.").arg(ui::isolatedName(displayName), what, why);
    // The advice is withheld for volume, since software dimming does not cover sound.
    if (mode == DisplayType::external && neverAnsweredDDC && control != ControlType::volume)
        notice += QLatin1Char(' ')
            + text("This monitor has never answered over DDC; choose Software Control in its Control Mode menu to dim "
                   "it instead.");
    return notice;
}
