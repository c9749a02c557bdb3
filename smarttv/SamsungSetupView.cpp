/*
 * Drives the setup wizard for one set. Four panels, one per configuration step, are made up front
 * and stored by the step's value. Which panel shows, with its header, progress number and error,
 * is derived afresh from the controller's connection state by samsungWizardLook. The view redraws
 * through refresh on each of the controller's state changes, so that state is the only source of
 * what is shown. connect gives the controller the typed address with no token and starts it; the
 * state changes that follow move the wizard on, and without a controller it stays on the first
 * step.
 */
#include "smarttv/SamsungSetupView.h"

#include "platform/Console.h"
#include "platform/ConsoleLine.h"

#include <QCoreApplication>

namespace smarttv {

namespace {

using SamsungState = SamsungSmartControlConnectionState;

QString samsungSetupText(const char* text)
{
    return QCoreApplication::translate("SamsungSmartMonitorSetupView", text);
}

QString connectionFailureText()
{
    return samsungSetupText("Could not connect to your Samsung monitor. Check that the IP address is correct and that your Mac and "
              "monitor are on the same Wi-Fi network.");
}

// Each step's integer value is its slot in m_panels, both when the panels are stored and when they
// are looked up.
int stepIndex(SamsungConfigStep step)
{
    return int(step);
}

} // namespace

SamsungWizardLook samsungWizardLook(SamsungSmartControlConnectionState state)
{
    const WizardHeader network{QStringLiteral("network"), WizardColor::blue};
    // Connecting stays on step 1 with no error, so the wait shows on the address panel. A lost or
    // failed connection goes back to step 1 and adds the failure text. Denied shares progress
    // number 3 with success, since both end the setup.
    switch (state) {
    case SamsungState::needsSetup:
    case SamsungState::connecting:
        return {SamsungConfigStep::findIP, 1, network, std::nullopt};
    case SamsungState::connected:
        return {SamsungConfigStep::allowOnTV, 2, {QStringLiteral("tv.badge.wifi"), WizardColor::blue}, std::nullopt};
    case SamsungState::connectedAndAuthorised:
        return {SamsungConfigStep::finishedSuccessfully, 3, {QStringLiteral("checkmark.circle.fill"), WizardColor::green}, std::nullopt};
    case SamsungState::denied:
        return {SamsungConfigStep::permissionDenied, 3, {QStringLiteral("exclamationmark.triangle.fill"), WizardColor::orange}, std::nullopt};
    case SamsungState::error:
    case SamsungState::disconnected:
        return {SamsungConfigStep::findIP, 1, network, connectionFailureText()};
    }
    // Reached only for a value outside the listed cases; it shows the first step without an error.
    return {SamsungConfigStep::findIP, 1, network, std::nullopt};
}

QString samsungDisplayedError(const QString& errorText, const std::optional<QString>& connectionErrorText)
{
    // The view's own error text wins over the connection's. With errorText "" and a failure text
    // present, the failure text shows; with both missing, the result is an empty string.
    if (!errorText.isEmpty())
        return errorText;
    return connectionErrorText.value_or(QString());
}

SamsungSmartMonitorSetupView::SamsungSmartMonitorSetupView(DisplayPtr display,
                                                           std::shared_ptr<SamsungSmartController> controller,
                                                           QWidget* parent)
    : SmartSetupView(
          std::move(display), DisplayType::samsungSmart, samsungSetupText("Samsung Smart Monitor Setup"),
          samsungSetupText("Lumivo can control your Samsung Smart monitors by connecting to them wirelessly. Common Samsung Smart "
             "monitors include the M5, M7, M8 and the ViewFinity S9. You likely have a smart monitor if it came with a "
             "remote, and has built-in apps like Netflix.")
              + QStringLiteral("\n\n")
              + samsungSetupText("This is a one time setup, and your Mac and Samsung monitor need to be connected to the same Wi-Fi / "
                   "local network."),
          samsungSetupText("Monitor's IP Address (eg. 192.168.1.123)"), parent),
      m_controller(std::move(controller))
{
    auto* findIP = new SetupPanel;
    findIP->addView(new FeatureView(QStringLiteral("1.circle.fill"), samsungSetupText("Find & enter your Monitor's IP Address"),
                                    samsungSetupText("Open the settings pane on your monitor, navigate to Settings > General > "
                                       "Network > Network Status > IP Settings")));
    findIP->addView(new SetupArtwork(QStringLiteral("samsung-ip"), 254));
    findIP->addView(addressRow());

    auto* allow = new SetupPanel;
    allow->addView(new FeatureView(QStringLiteral("2.circle.fill"), samsungSetupText("Grant permissions on monitor"),
                                   samsungSetupText("You'll see a popup on your monitor to allow Lumivo to access your monitor.")));
    allow->addView(new SetupArtwork(QStringLiteral("samsung-allow"), 372));

    auto* done = new SetupPanel;
    done->addView(new FeatureView(QStringLiteral("3.circle.fill"), samsungSetupText("All Done"),
                                  samsungSetupText("Lumivo is now connected to your smart monitor.")));
    done->addView(finishButton());

    auto* denied = new SetupPanel;
    denied->addView(new FeatureView(
        QStringLiteral("x.circle.fill"), samsungSetupText("Permission Denied"),
        samsungSetupText("Your monitor or TV has denied the request to connect.") + QStringLiteral("\n\n")
            + samsungSetupText("If you've denied the permission, Lumivo will not be able to ask permission again unless you reset "
                 "Lumivo's access to your monitor by going to Settings > General > External Device Manager > Device "
                 "Connection Manager > Device List > Remove Lumivo from this list")));

    m_panels[stepIndex(SamsungConfigStep::findIP)] = findIP;
    m_panels[stepIndex(SamsungConfigStep::allowOnTV)] = allow;
    m_panels[stepIndex(SamsungConfigStep::finishedSuccessfully)] = done;
    m_panels[stepIndex(SamsungConfigStep::permissionDenied)] = denied;
    // Panels enter the wizard layout in slot order, which follows the step values, not the order
    // they were built above.
    for (QWidget* panel : m_panels)
        wizardLayout()->addPanel(panel);

    // A null controller gets no subscription, and the wizard then keeps the needs-setup look.
    if (m_controller)
        QObject::connect(m_controller.get(), &SamsungSmartController::connectionStateChanged, this, [this] { refresh(); });
    // Refreshed once now so that the wizard opens at the step the controller is already in, not
    // only after its next state change.
    refresh();
}

SamsungSmartMonitorSetupView::~SamsungSmartMonitorSetupView() = default;

SamsungWizardLook SamsungSmartMonitorSetupView::look() const
{
    // A missing controller counts as needing setup. Each getter below calls look() again, so each
    // reflects the state at the moment of the call.
    return samsungWizardLook(m_controller ? m_controller->connectionState() : SamsungState::needsSetup);
}

SamsungConfigStep SamsungSmartMonitorSetupView::configStep() const
{
    return look().step;
}

int SamsungSmartMonitorSetupView::progressStep() const
{
    return look().progressStep;
}

std::optional<QString> SamsungSmartMonitorSetupView::connectionErrorText() const
{
    return look().errorText;
}

QString SamsungSmartMonitorSetupView::displayedError() const
{
    return samsungDisplayedError(errorText(), connectionErrorText());
}

QWidget* SamsungSmartMonitorSetupView::panel(SamsungConfigStep step) const
{
    return m_panels[stepIndex(step)];
}

void SamsungSmartMonitorSetupView::connect()
{
    const auto address = takeTypedAddress();
    // With no address taken or no controller, nothing happens: no info is set and no connection
    // starts.
    if (!address || !m_controller)
        return;
    // No token: the set asks the person to allow the application again.
    m_controller->setConnectionInfo(*address, QString());
    platform::printLine(platform::consoleLine(u"++++++ Connecting to samsung display at IP: %1", *address));
    // This starts only after the new address is set, so the controller dials that address; the
    // wizard then follows through refresh.
    m_controller->connect();
}

void SamsungSmartMonitorSetupView::refresh()
{
    const SamsungState state = m_controller ? m_controller->connectionState() : SamsungState::needsSetup;
    const SamsungWizardLook shown = samsungWizardLook(state);
    // The fourth argument is true only while connecting. The error shown is the view's own text
    // when it has one, else the look's failure text.
    showStep(shown.header, shown.progressStep, panel(shown.step), state == SamsungState::connecting,
             samsungDisplayedError(errorText(), shown.errorText));
}

} // namespace smarttv

#include "moc_SamsungSetupView.cpp"
