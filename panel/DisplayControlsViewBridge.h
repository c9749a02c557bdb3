#pragma once

#include "core/Display.h"
#include "panel/CardMenus.h"

#include <QObject>

#include <functional>
#include <optional>

class DisplayStore;

// Asks for one line of text in a modal dialog, pre-filled with `initial`; none when cancelled.
using TextPrompt = std::function<std::optional<QString>(const QString& message, const QString& initial)>;
// The application's dialog by default; tests install scripted answers (nullptr restores the dialog).
void setTextPrompt(TextPrompt prompt);
// An alert's title above the message, and the empty field's placeholder; both optional.
struct TextPromptTexts {
    QString title;
    QString placeholder;
};
std::optional<QString> promptForText(const QString& message, const QString& initial, const TextPromptTexts& texts = {});

// An increment typed by the user: an optional sign and decimal digits, from 0 to 100 as the refusal says.
std::optional<int> parseKeyboardIncrement(const QString& text);

// Carries out a card's actions for its display: preference edits, dialogs, and the stores' switches.
// Main thread only.
class DisplayControlsViewBridge : public QObject, public CardActions {
    Q_OBJECT
public:
    DisplayControlsViewBridge(DisplayPtr display, DisplayStore& store, QObject* parent = nullptr);

    const DisplayPtr& display() const { return m_display; }
    void setDisplay(DisplayPtr display) { m_display = std::move(display); }

    // The preset chosen last whose switch the store has not yet confirmed or refused.
    const std::optional<SavedDisplayReferenceMode>& pendingReferenceMode() const { return m_pendingReferenceMode; }

    void changeControlMode(DisplayType mode) override;
    void openControlTypeExplanation() override;
    void showM1HDMIWarning() override;
    void changeInputSource(DisplayInputSource source) override;
    void showInputSourceWarning() override;
    void applyResolution(const DisplayMode& mode) override;
    void renameDisplay() override;
    void applyRotation(int degrees) override;
    void selectReferenceMode(const DisplayReferenceMode& mode) override;
    void selectProfile(const DisplayColorProfile& profile) override;
    void setVolumeControlMode(DisplayVolumeControlMode mode) override;
    void toggleKeyboardShortcutControl() override;
    void editKeyboardIncrement(ControlType control) override;
    void toggleSliderVisibility(ControlType control) override;
    void setSamsungRealVisualControl(bool enabled) override;
    void resetSamsungSmartSetup() override;
    void resetLGSmartSetup() override;
    // Hands the key to the display's Samsung controller as it is now; nothing without one.
    void sendSamsungKey(SamsungRemoteKey key) override;
    // Hands these to the display's LG controller as it is now; nothing without one.
    void selectLGInputSource(const QString& inputId) override;
    void refreshLGInputSources() override;
    void toggleHDR();
    void powerOff();

    // Whether the user accepted the input-source warning.
    bool userAcceptedInputSourceWarning();

Q_SIGNALS:
    // The card's menus or state changed outside the display (a pending preset).
    void changed();

private:
    // Edits the stored preference and announces the display's change; false without a record.
    bool editPreference(const std::function<void(DisplayPreference&)>& edit);
    void announce();
    void referenceModeChanged();
    void referenceModeFailed();

    DisplayPtr m_display;
    DisplayStore& m_store;
    std::optional<SavedDisplayReferenceMode> m_pendingReferenceMode;
};
