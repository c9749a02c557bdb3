#pragma once

#include "core/Display.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWizardBlocks.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace smarttv {

enum class SamsungConfigStep { findIP, allowOnTV, finishedSuccessfully, permissionDenied };

// What the Samsung wizard shows for a connection state; its banner text is for a failed or lost connection.
using SamsungWizardLook = WizardLook<SamsungConfigStep>;
SamsungWizardLook samsungWizardLook(SamsungSmartControlConnectionState state);
// The wizard's own message first, then the connection's; empty for no banner.
QString samsungDisplayedError(const QString& errorText, const std::optional<QString>& connectionErrorText);

// The window's content in which a person pairs a Samsung smart monitor: address, permission on the set,
// done. It keeps no step of its own: everything but the typed address and its own message follows the
// controller's connection state.
class SamsungSmartMonitorSetupView : public SmartSetupView {
    Q_OBJECT
public:
    SamsungSmartMonitorSetupView(DisplayPtr display, std::shared_ptr<SamsungSmartController> controller,
                                 QWidget* parent = nullptr);
    ~SamsungSmartMonitorSetupView() override;

    SamsungConfigStep configStep() const;
    int progressStep() const;
    std::optional<QString> connectionErrorText() const;
    QString displayedError() const;

    void connect() override;

    const std::shared_ptr<SamsungSmartController>& controller() const { return m_controller; }
    // The panel of a step.
    QWidget* panel(SamsungConfigStep step) const;

protected:
    void refresh() override;

private:
    SamsungWizardLook look() const;

    std::shared_ptr<SamsungSmartController> m_controller;
    QWidget* m_panels[4];
};

} // namespace smarttv
