#pragma once

#include "core/Display.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWizardBlocks.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;

namespace smarttv {

enum class SamsungConfigStep { findIP, allowOnTV, finishedSuccessfully, permissionDenied };

// What the Samsung wizard shows for a connection state.
struct SamsungWizardLook {
    SamsungConfigStep step;
    int progressStep;
    WizardHeader header;
    // The banner's text for a failed or lost connection.
    std::optional<QString> connectionErrorText;
    bool operator==(const SamsungWizardLook&) const = default;
};
SamsungWizardLook samsungWizardLook(SamsungSmartControlConnectionState state);
// The wizard's own message first, then the connection's; empty for no banner.
QString samsungDisplayedError(const QString& errorText, const std::optional<QString>& connectionErrorText);

// The window's content in which a person pairs a Samsung smart monitor: address, permission on the set,
// done. It keeps no step of its own: everything but the typed address and its own message follows the
// controller's connection state.
class SamsungSmartMonitorSetupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameHeight = 840;

    SamsungSmartMonitorSetupView(DisplayPtr display, std::shared_ptr<SamsungSmartController> controller,
                                 QWidget* parent = nullptr);
    ~SamsungSmartMonitorSetupView() override;

    SamsungConfigStep configStep() const;
    int progressStep() const;
    std::optional<QString> connectionErrorText() const;
    QString displayedError() const;
    QString monitorIP() const;
    void setMonitorIP(const QString& text);
    QString errorText() const { return m_errorText->text(); }

    // The Connect button's action.
    void connect();
    void showInvalidIPError();
    // The Finish button's action: Samsung control becomes the display's control mode.
    void finishSetup();

    const DisplayPtr& display() const { return m_display; }
    const std::shared_ptr<SamsungSmartController>& controller() const { return m_controller; }
    SetupWizardLayout* wizardLayout() const { return m_layout; }
    AddressRow* addressRow() const { return m_addressRow; }
    WizardButton* finishButton() const { return m_finishButton; }
    // The panel of a step.
    QWidget* panel(SamsungConfigStep step) const;

Q_SIGNALS:
    // The pairing is finished and stored: the window may go.
    void setupFinished();

private:
    void refresh();

    DisplayPtr m_display;
    std::shared_ptr<SamsungSmartController> m_controller;
    WizardErrorText* m_errorText;
    SetupWizardLayout* m_layout;
    AddressRow* m_addressRow;
    WizardButton* m_finishButton;
    QWidget* m_panels[4];
};

} // namespace smarttv
