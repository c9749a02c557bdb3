#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/Display.h"
#include "smarttv/SamsungSetupView.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWindows.h"

#include <QLineEdit>

#include <functional>

using namespace smarttv;

namespace {

// A client that reaches no set: the snapshots tell the controller what the set said.
class QuietSamsungClient : public SamsungRemoteClient {
public:
    void setDelegate(SamsungRemoteClientDelegate*) override {}
    void connect() override {}
    void disconnect() override {}
    void sendKey(const QString&) override {}
    std::optional<QString> token() const override { return std::nullopt; }
    QString peerCertificateSHA256() const override { return {}; }
    bool certificateRejected() const override { return false; }
};

struct SamsungWizard {
    DisplayPtr display;
    std::shared_ptr<smarttv::SamsungSmartController> controller;
    QPointer<SetupWindow> window;
    ~SamsungWizard() { delete window.data(); }
};

// The Samsung pairing window of a display of its own, after `drive` has moved the pairing on.
snapshots::Snapshot samsungWizard(const std::function<void(SamsungWizard&, SamsungSmartMonitorSetupView&)>& drive)
{
    auto wizard = std::make_unique<SamsungWizard>();
    wizard->display = std::make_shared<Display>(41, QStringLiteral("Samsung M8"), DisplayType::samsungSmart,
                                                QStringLiteral("Apple M2"), 50, 50, 20);
    wizard->controller = std::make_shared<smarttv::SamsungSmartController>(
        wizard->display.get(), [](const QString&, const QString&, const std::optional<QString>&, const QString&) {
            return std::make_shared<QuietSamsungClient>();
        });
    wizard->display->setSamsungController(wizard->controller);
    wizard->window = openSamsungSetupWindow(wizard->display, wizard->controller);
    auto* view = static_cast<SamsungSmartMonitorSetupView*>(wizard->window->wizard());
    drive(*wizard, *view);
    QWidget* shown = wizard->window.data();
    return {shown, snapshots::keep(std::move(wizard))};
}

void connecting(SamsungWizard&, SamsungSmartMonitorSetupView& view)
{
    view.setMonitorIP(QStringLiteral(" 127.0.0.1 "));
    view.connect();
}

void askedOnTheSet(SamsungWizard& wizard, SamsungSmartMonitorSetupView& view)
{
    connecting(wizard, view);
    wizard.controller->handleConnected(wizard.controller->client());
}

} // namespace

LUMIVO_SNAPSHOT("samsung-setup", [] { return samsungWizard([](auto&, auto&) {}); });
LUMIVO_SNAPSHOT("samsung-setup-invalid-address", [] {
    return samsungWizard([](SamsungWizard&, SamsungSmartMonitorSetupView& view) {
        view.setMonitorIP(QStringLiteral("monitor.local"));
        view.connect();
    });
});
LUMIVO_SNAPSHOT("samsung-setup-connecting", [] { return samsungWizard(connecting); });
LUMIVO_SNAPSHOT("samsung-setup-allow", [] { return samsungWizard(askedOnTheSet); });
LUMIVO_SNAPSHOT("samsung-setup-done", [] {
    return samsungWizard([](SamsungWizard& wizard, SamsungSmartMonitorSetupView& view) {
        askedOnTheSet(wizard, view);
        wizard.controller->handleAuthStatusUpdate(wizard.controller->client(), SamsungAuthStatus::allowed);
    });
});
LUMIVO_SNAPSHOT("samsung-setup-denied", [] {
    return samsungWizard([](SamsungWizard& wizard, SamsungSmartMonitorSetupView& view) {
        askedOnTheSet(wizard, view);
        wizard.controller->handleAuthStatusUpdate(wizard.controller->client(), SamsungAuthStatus::denied);
    });
});
LUMIVO_SNAPSHOT("samsung-setup-failed", [] {
    return samsungWizard([](SamsungWizard& wizard, SamsungSmartMonitorSetupView& view) {
        connecting(wizard, view);
        wizard.controller->handleError(wizard.controller->client(), QStringLiteral("no answer"));
    });
});
