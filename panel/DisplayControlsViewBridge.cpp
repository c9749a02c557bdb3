/*
 * Turns the actions of one display's card and menus into store calls, preference edits, prompts
 * and alerts. Preference changes all pass through editPreference, which loads the display's stored
 * record, applies an edit, saves it and then calls announce, so the display and the card both hear
 * of it. Switching a reference mode takes two steps: selectReferenceMode records the mode as
 * pending, and notifications from the shared NotificationCenter later clear it once the store
 * reports that mode, or clear it and alert when applying fails. Each action returns at once when
 * the bridge has no display.
 */
#include "panel/DisplayControlsViewBridge.h"

#include "core/ColorProfileStore.h"
#include "core/DisplayModes.h"
#include "core/DisplayStore.h"
#include "core/HDRControl.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/SmartTVControllers.h"
#include "core/TelemetryStore.h"
#include "panel/ControlModeChooser.h"
#include "panel/SmartControllers.h"
#include "platform/SecretStore.h"
#include "platform/Notifications.h"
#include "platform/Screens.h"
#include "ui/ModalDialogs.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// Looks strings up in the "DisplayControlsViewBridge" translation context, so every user-facing
// text here shares one context.
QString bridgeText(const char* text)
{
    return QCoreApplication::translate("DisplayControlsViewBridge", text);
}

// A function-local static holds one prompt for the whole process; promptForText uses it only when
// it tests true, that is, once setTextPrompt has installed one.
TextPrompt& textPrompt()
{
    static TextPrompt prompt;
    return prompt;
}

// An alert with a single button and no informative text.
void alert(platform::alerts::Style style, const QString& message, const QString& button)
{
    platform::alerts::runModal({style, message, QString(), {button}});
}

// Any control other than brightness or contrast yields "volume"; editKeyboardIncrement only calls
// this with brightness, contrast or volume, so the default stands for volume there.
QString controlWord(ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return QStringLiteral("brightness");
    case ControlType::contrast:
        return QStringLiteral("contrast");
    default:
        return QStringLiteral("volume");
    }
}

} // namespace

// Replaces the shared prompt; from then on promptForText hands each question to it instead of
// building a dialog.
void setTextPrompt(TextPrompt prompt)
{
    textPrompt() = std::move(prompt);
}

// Returns nullopt when cancelled, otherwise the text as typed, which may be empty; callers check
// emptiness themselves. With a title "Rename" and message "Name?", the label reads "Rename", a
// blank line, then "Name?".
std::optional<QString> promptForText(const QString& message, const QString& initial, const TextPromptTexts& texts)
{
    if (textPrompt())
        return textPrompt()(message, initial);
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Lumivo"));
    // A title stands above the message, as in an alert.
    dialog.setLabelText(ui::breakableText(texts.title.isEmpty() ? message : texts.title + QStringLiteral("\n\n") + message));
    dialog.setTextValue(initial);
    dialog.setOkButtonText(bridgeText("Save"));
    dialog.setCancelButtonText(bridgeText("Cancel"));
    // The question names the display: plain text, whatever the name holds.
    for (auto* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // The line edit is looked up among the dialog's children; its width and placeholder are set
    // only if one is found.
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        field->setMinimumWidth(300);
        field->setPlaceholderText(texts.placeholder);
    }
    if (ui::execInFront(dialog, ui::alertOwner()) != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

// Only an optional sign followed by digits passes, so "12.5" or " 5" fail. "+7" gives 7 and "-0"
// gives 0, while "-3" and "101" fail the range check; a digit string too long for an int makes
// toInt report failure and also yields nullopt.
std::optional<int> parseKeyboardIncrement(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > 100)
        return std::nullopt;
    return value;
}

// Both notifications carry a DisplayPtr in the QVariant; comparing it with this bridge's own
// pointer means reports about other displays are ignored.
DisplayControlsViewBridge::DisplayControlsViewBridge(DisplayPtr display, DisplayStore& store, QObject* parent)
    : QObject(parent), m_display(std::move(display)), m_store(store)
{
    platform::NotificationCenter::shared().observe(DisplayReferenceModeDidChange, this, [this](const QVariant& object) {
        if (object.value<DisplayPtr>() == m_display)
            referenceModeChanged();
    });
    platform::NotificationCenter::shared().observe(DisplayReferenceModeApplyFailed, this, [this](const QVariant& object) {
        if (object.value<DisplayPtr>() == m_display)
            referenceModeFailed();
    });
}

// Returns false, saving and announcing nothing, when there is no display or no stored record for
// it; otherwise the whole edited record is saved before announce runs.
bool DisplayControlsViewBridge::editPreference(const std::function<void(DisplayPreference&)>& edit)
{
    if (!m_display)
        return false;
    auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record)
        return false;
    edit(*record);
    DisplayPreferencesStore::shared().save(*record);
    announce();
    return true;
}

// The display's willChange is emitted before the bridge's own changed signal.
void DisplayControlsViewBridge::announce()
{
    if (m_display)
        Q_EMIT m_display->willChange();
    Q_EMIT changed();
}

// changed is emitted for every result of the store's change except noPreference.
void DisplayControlsViewBridge::changeControlMode(DisplayType mode)
{
    if (!m_display)
        return;
    if (m_store.changeControlMode(m_display, mode, smart_controllers::makers()).result
        != DisplayStore::ControlModeChange::Result::noPreference)
        Q_EMIT changed();
}

void DisplayControlsViewBridge::openControlTypeExplanation()
{
    TelemetryStore::shared().send(QStringLiteral("open_control_tutorial"));
    // Kept by a long-lived owner: the card and this bridge are made anew on every render.
    ControlModeWindows::shared().open(m_display);
}

void DisplayControlsViewBridge::showM1HDMIWarning()
{
    alert(platform::alerts::Style::warning,
          bridgeText("If you're using an M1 Mac, and your display is connected using the HDMI port, DDC will not work. This is "
             "due to a currently unknown issue.")
              + QStringLiteral("\n\n")
              + bridgeText("You can still use Software mode for controlling the display, but to use DDC you'll need to connect "
                   "your display to your Mac Mini using a Thunderbolt / USB-C connection instead."),
          bridgeText("OK"));
}

// True only when the first button, "I Agree", closes the alert.
bool DisplayControlsViewBridge::userAcceptedInputSourceWarning()
{
    const QString message = bridgeText("Changing the input source is an experimental feature, and depends on how well your "
                               "display manufacturer implements the DDC specification.")
        + QStringLiteral("\n\n")
        + bridgeText("The feature might not work at all, or cause unintended behavior in your display. Please proceed only if "
             "you're okay with the risk.");
    return platform::alerts::runModal({platform::alerts::Style::warning, message, QString(), {bridgeText("I Agree"), bridgeText("Cancel")}}) == 0;
}

// Shows the warning alone: the answer is dropped and the disclaimer setting is not written.
void DisplayControlsViewBridge::showInputSourceWarning()
{
    userAcceptedInputSourceWarning();
}

// The local copy keeps a reference to the display across the modal warning. The warning is shown
// until accepted once, after which the stored flag skips it; the store is asked to refresh after a
// delay so the new input source is read back.
void DisplayControlsViewBridge::changeInputSource(DisplayInputSource source)
{
    if (!m_display)
        return;
    const DisplayPtr display = m_display;
    if (!SettingsKeys::inputSourceDisclaimerAccepted().read()) {
        if (!userAcceptedInputSourceWarning())
            return;
        SettingsKeys::inputSourceDisclaimerAccepted().write(true);
    }
    m_store.setControlValue(ControlType::inputSource, *display, DisplayInputSources::rawValue(source), false);
    m_store.refreshAfterDelay();
}

// On failure the alert names the mode by its resolution title.
void DisplayControlsViewBridge::applyResolution(const DisplayMode& mode)
{
    if (!m_display)
        return;
    if (!switchDisplayMode(m_display->id(), mode.modeNumber))
        alert(platform::alerts::Style::warning,
              bridgeText("Lumivo couldn't switch this display to %1.").arg(resolutionTitle(mode)), bridgeText("Okay"));
}

// Cancelling does nothing; an empty name brings a critical alert and is not saved. Only emptiness
// is checked, so a name of spaces is kept.
void DisplayControlsViewBridge::renameDisplay()
{
    if (!m_display)
        return;
    TelemetryStore::shared().send(QStringLiteral("change_display_name"));
    const QString shown = shownDisplayName(*m_display);
    const auto name = promptForText(bridgeText("Please enter a name for this display"), shown);
    if (!name)
        return;
    if (name->isEmpty()) {
        alert(platform::alerts::Style::critical, bridgeText("Please enter a valid name for your display."), bridgeText("Okay"));
        return;
    }
    editPreference([&name](DisplayPreference& p) { p.displayName = *name; });
}

// Rotation goes straight to the store; no announce follows.
void DisplayControlsViewBridge::applyRotation(int degrees)
{
    if (m_display)
        m_store.setRotation(m_display->id(), degrees);
}

// When the store refuses, an alert is shown and any earlier pending mode stays as it was.
void DisplayControlsViewBridge::selectReferenceMode(const DisplayReferenceMode& mode)
{
    if (!m_display)
        return;
    const SavedDisplayReferenceMode saved = SavedDisplayReferenceMode::from(mode);
    if (!ReferenceModeStore::shared().applyReferenceMode(saved, m_display)) {
        alert(platform::alerts::Style::warning, bridgeText("Lumivo couldn't switch this display to %1.").arg(mode.name), bridgeText("Okay"));
        return;
    }
    // Queued, not done: shown as waiting until the store reports the display's mode.
    m_pendingReferenceMode = saved;
    announce();
}

// The pending mode clears only when the store's current mode matches it; any other change leaves
// the card waiting.
void DisplayControlsViewBridge::referenceModeChanged()
{
    if (!m_pendingReferenceMode || !m_display)
        return;
    const auto current = ReferenceModeStore::shared().currentReferenceMode(*m_display);
    if (current && m_pendingReferenceMode->matches(*current)) {
        m_pendingReferenceMode.reset();
        announce();
    }
}

// The name is copied before reset destroys the pending value, and announce runs before the modal
// alert so the card stops showing the wait first.
void DisplayControlsViewBridge::referenceModeFailed()
{
    if (!m_pendingReferenceMode)
        return;
    const QString name = m_pendingReferenceMode->name;
    m_pendingReferenceMode.reset();
    announce();
    alert(platform::alerts::Style::warning, bridgeText("Lumivo couldn't switch this display to %1.").arg(name), bridgeText("Okay"));
}

// The card is told only when the profile was applied; a failure passes silently.
void DisplayControlsViewBridge::selectProfile(const DisplayColorProfile& profile)
{
    if (m_display && ColorProfileStore::shared().applyProfile(profile.name, profile.url.toString(), m_display))
        announce();
}

// Only a display whose preferred control mode is external takes a volume control mode; for others
// the call is ignored.
void DisplayControlsViewBridge::setVolumeControlMode(DisplayVolumeControlMode mode)
{
    if (!m_display)
        return;
    const auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record || record->preferredControlMode != DisplayType::external)
        return;
    editPreference([mode](DisplayPreference& p) { p.volumeControlMode = mode; });
}

// An unset value counts as true, so the first toggle stores false.
void DisplayControlsViewBridge::toggleKeyboardShortcutControl()
{
    editPreference([](DisplayPreference& p) { p.isControlledByKeyboardShortcuts = !p.isControlledByKeyboardShortcuts.value_or(true); });
}

// A member pointer picks the field to edit. The prompt shows the stored increment or 5 when none
// is set; answering "+20" for contrast stores 20 in keyboardContrastChangeIncrement, while "abc"
// brings a critical alert and leaves the field alone.
void DisplayControlsViewBridge::editKeyboardIncrement(ControlType control)
{
    if (!m_display || (control != ControlType::brightness && control != ControlType::contrast && control != ControlType::volume))
        return;
    const auto record = DisplayPreferencesStore::shared().preference(*m_display);
    if (!record)
        return;
    std::optional<int> DisplayPreference::*field = control == ControlType::brightness ? &DisplayPreference::keyboardBrightnessChangeIncrement
        : control == ControlType::contrast ? &DisplayPreference::keyboardContrastChangeIncrement
                                           : &DisplayPreference::keyboardVolumeChangeIncrement;
    const QString word = controlWord(control);
    TelemetryStore::shared().send(QStringLiteral("change_keyboard_increment_") + word);
    // The control word fills both %1 and %2; %3 is the name from the stored record.
    const QString question = bridgeText("How much %1 should change when you press the keyboard shortcut for %2 for %3")
                                 .arg(word, word, record->displayName);
    const auto answer = promptForText(question, QString::number(((*record).*field).value_or(5)));
    if (!answer)
        return;
    const auto value = parseKeyboardIncrement(*answer);
    if (!value) {
        alert(platform::alerts::Style::critical,
              bridgeText("Please enter a valid increment for your display (numerical values only between 0 - 100)"), bridgeText("Okay"));
        return;
    }
    editPreference([field, value](DisplayPreference& p) { p.*field = *value; });
}

// Any control other than brightness or contrast toggles the volume flag.
void DisplayControlsViewBridge::toggleSliderVisibility(ControlType control)
{
    editPreference([control](DisplayPreference& p) {
        bool& flag = control == ControlType::brightness ? p.showsBrightnessControl
            : control == ControlType::contrast           ? p.showsContrastControl
                                                         : p.showsVolumeControl;
        flag = !flag;
    });
}

// Enabling first sets brightness to 100 and contrast to 70 on the display; disabling leaves the
// values as they are.
void DisplayControlsViewBridge::setSamsungRealVisualControl(bool enabled)
{
    if (!m_display || !DisplayPreferencesStore::shared().preference(*m_display))
        return;
    if (enabled) {
        m_display->setBrightness(100);
        m_display->setContrast(70);
    }
    editPreference([enabled](DisplayPreference& p) { p.samsungSmartRealVisualControlEnabled = enabled; });
}

// The edit captures the record's cfuuid before clearing the connection info; with no record,
// editPreference returns false and nothing else happens. The token is removed asynchronously with
// no callback, the controller is disconnected and dropped, and a second announce lets listeners
// see it gone.
void DisplayControlsViewBridge::resetSamsungSmartSetup()
{
    if (!m_display)
        return;
    const DisplayPtr display = m_display;
    QString uuid;
    if (!editPreference([&uuid](DisplayPreference& p) {
            uuid = p.cfuuid;
            p.samsungSmartConnectionInfo.reset();
        }))
        return;
    // The token goes with the pairing, and the controller with both.
    platform::SecretStore::shared().removeAsync(samsungTokenAccount(uuid), nullptr, {});
    if (const auto samsung = display->samsungController())
        samsung->disconnect();
    display->setSamsungController(nullptr);
    announce();
}

// Mirrors resetSamsungSmartSetup for an LG set: its client key is removed under the record's
// cfuuid, then the controller is disconnected and dropped.
void DisplayControlsViewBridge::resetLGSmartSetup()
{
    if (!m_display)
        return;
    const DisplayPtr display = m_display;
    QString uuid;
    if (!editPreference([&uuid](DisplayPreference& p) {
            uuid = p.cfuuid;
            p.lgSmartConnectionInfo.reset();
        }))
        return;
    platform::SecretStore::shared().removeAsync(lgClientKeyAccount(uuid), nullptr, {});
    if (const auto lg = display->lgController())
        lg->disconnect();
    display->setLgController(nullptr);
    announce();
}

// announce on success; otherwise a warning alert and no change is reported.
void DisplayControlsViewBridge::toggleHDR()
{
    if (!m_display)
        return;
    if (HDRControl::shared().toggleHDR(m_display->id()))
        announce();
    else
        alert(platform::alerts::Style::warning, bridgeText("Lumivo couldn't change the HDR setting for this display right now."), bridgeText("Okay"));
}

// Smart-TV modes send the set's power key through its controller, doing nothing when none is
// installed; every other mode powers off through the store, marked as asked for by a person.
void DisplayControlsViewBridge::powerOff()
{
    if (!m_display)
        return;
    switch (m_display->effectiveControlMode()) {
    case DisplayType::samsungSmart:
        if (const auto samsung = m_display->samsungController())
            samsung->sendKey(SamsungRemoteKey::KEY_POWER);
        return;
    case DisplayType::lgSmart:
        if (const auto lg = m_display->lgController())
            lg->sendKey(LGRemoteKey::power);
        return;
    default:
        m_store.powerOff(*m_display, PowerOffOrigin::person);
        return;
    }
}

// Nothing is sent while the display has no Samsung controller.
void DisplayControlsViewBridge::sendSamsungKey(SamsungRemoteKey key)
{
    if (!m_display)
        return;
    if (const auto samsung = m_display->samsungController())
        samsung->sendKey(key);
}

// Nothing is selected while the display has no LG controller.
void DisplayControlsViewBridge::selectLGInputSource(const QString& inputId)
{
    if (!m_display)
        return;
    if (const auto lg = m_display->lgController())
        lg->selectInputSource(inputId);
}

void DisplayControlsViewBridge::refreshLGInputSources()
{
    if (!m_display)
        return;
    // The controller asks the set for its input list and publishes the answer; without a client nothing goes.
    if (const auto lg = m_display->lgController())
        lg->sendKey(LGRemoteKey::refreshSources);
}

#include "moc_DisplayControlsViewBridge.cpp"
