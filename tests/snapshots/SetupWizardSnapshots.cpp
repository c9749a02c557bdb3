/*
 * Snapshots the Samsung and LG smart-monitor pairing windows at each step of pairing. Each wizard
 * owns a fresh Display and a controller whose client factory returns quiet test clients, then
 * opens its setup window. A drive callback moves pairing on by calling the view, and by calling
 * the controller's handle methods directly as if its client had reported. The LG wizard also owns
 * a fake SSDP responder on the loopback address and a discovery that searches only that responder.
 * Its search snapshots therefore pump events until discovery finds something or ends. Each wizard
 * is moved into snapshots::keep so it stays alive until the snapshot is taken.
 */
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "FakeSSDPResponder.h"
#include "QuietSmartClients.h"

#include "core/Display.h"
#include "smarttv/LGSetupView.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/LGSmartDiscovery.h"
#include "smarttv/SamsungSetupView.h"
#include "smarttv/SamsungSmartController.h"
#include "smarttv/SetupWindows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <functional>

namespace {

// Named one by one: the whole namespace would hide core's controller interfaces of the same names.
using smarttv::LGDiscoveryEnvironment;
using smarttv::LGDiscoveryNetwork;
using smarttv::LGSmartControlClientDelegate;
using smarttv::LGSmartDiscovery;
using smarttv::LGSmartMonitorSetupView;
using smarttv::SamsungAuthStatus;
using smarttv::SamsungSmartMonitorSetupView;
using smarttv::SetupWindow;

using testing_support::QuietSamsungClient;

struct SamsungWizard {
    DisplayPtr display;
    std::shared_ptr<smarttv::SamsungSmartController> controller;
    QPointer<SetupWindow> window;
    // The window is held by a QPointer and deleted here; if it has already gone the pointer is
    // null and nothing is deleted.
    ~SamsungWizard() { delete window.data(); }
};

// The Samsung pairing window of a display of its own, after `drive` has moved the pairing on.
snapshots::Snapshot samsungWizard(const std::function<void(SamsungWizard&, SamsungSmartMonitorSetupView&)>& drive)
{
    auto wizard = std::make_unique<SamsungWizard>();
    // A display made here rather than taken from DisplayStore. The controller is given the
    // display, and the display is given the controller.
    wizard->display = std::make_shared<Display>(41, QStringLiteral("Samsung M8"), DisplayType::samsungSmart,
                                                QStringLiteral("Apple M2"), 50, 50, 20);
    // The factory ignores all four arguments and always returns a QuietSamsungClient.
    wizard->controller = std::make_shared<smarttv::SamsungSmartController>(
        wizard->display.get(), [](const QString&, const QString&, const std::optional<QString>&, const QString&) {
            return std::make_shared<QuietSamsungClient>();
        });
    wizard->display->setSamsungController(wizard->controller);
    wizard->window = openSamsungSetupWindow(wizard->display, wizard->controller);
    // The window's wizard is taken to be the Samsung setup view that openSamsungSetupWindow built
    // for this display.
    auto* view = static_cast<SamsungSmartMonitorSetupView*>(wizard->window->wizard());
    drive(*wizard, *view);
    QWidget* shown = wizard->window.data();
    return {shown, snapshots::keep(std::move(wizard))};
}

void connecting(SamsungWizard&, SamsungSmartMonitorSetupView& view)
{
    // The address is given with spaces around it.
    view.setMonitorIP(QStringLiteral(" 127.0.0.1 "));
    view.connect();
}

void askedOnTheSet(SamsungWizard& wizard, SamsungSmartMonitorSetupView& view)
{
    connecting(wizard, view);
    // Reports a connection on the controller's own client, as the client itself would, moving the
    // view to the step that asks on the set.
    wizard.controller->handleConnected(wizard.controller->client());
}

} // namespace

LUMIVO_SNAPSHOT("samsung-setup", [] { return samsungWizard([](auto&, auto&) {}); });
LUMIVO_SNAPSHOT("samsung-setup-invalid-address", [] {
    return samsungWizard([](SamsungWizard&, SamsungSmartMonitorSetupView& view) {
        // A host name in place of an address.
        view.setMonitorIP(QStringLiteral("monitor.local"));
        view.connect();
    });
});
LUMIVO_SNAPSHOT("samsung-setup-connecting", [] { return samsungWizard(connecting); });
LUMIVO_SNAPSHOT("samsung-setup-allow", [] { return samsungWizard(askedOnTheSet); });
LUMIVO_SNAPSHOT("samsung-setup-done", [] {
    return samsungWizard([](SamsungWizard& wizard, SamsungSmartMonitorSetupView& view) {
        askedOnTheSet(wizard, view);
        // After the set has asked, an allowed status is reported; the denied case below differs
        // only in the status.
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
        // An error arrives on the client after connecting, without any connection report first.
        wizard.controller->handleError(wizard.controller->client(), QStringLiteral("no answer"));
    });
});

namespace {

using testing_support::QuietLGClient;

// The window, declared last, is destroyed first, and the responder, declared first, goes last.
struct LGWizard {
    std::unique_ptr<testing_support::FakeSSDPResponder> responder;
    DisplayPtr display;
    std::shared_ptr<smarttv::LGSmartController> controller;
    std::unique_ptr<SetupWindow> window;
};

// A search that asks only a responder on 127.0.0.1, which answers with `names` (none: nothing is found).
std::unique_ptr<LGSmartDiscovery> loopbackSearch(LGWizard& wizard, const QList<QByteArray>& names,
                                                 std::chrono::milliseconds replyWindow)
{
    // Each name becomes one LG reply. The responder answers every request with the whole list
    // whatever it asks, and with nothing when names is empty.
    QList<QByteArray> replies;
    for (const QByteArray& name : names)
        replies.append(testing_support::FakeSSDPResponder::lgReply(name));
    wizard.responder = std::make_unique<testing_support::FakeSSDPResponder>(
        [replies](const testing_support::FakeSSDPResponder::Request&, int, int) { return replies; });
    LGDiscoveryEnvironment environment;
    // The single network returned is built only from the loopback address, so the search stays on
    // 127.0.0.1.
    const quint32 loopback = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
    environment.networks = [loopback] { return std::vector<LGDiscoveryNetwork>{{loopback + 8, loopback, loopback}}; };
    // Search requests go to the fake responder's own address and port.
    environment.searchGroup = wizard.responder->address();
    environment.searchPort = wizard.responder->port();
    environment.probePorts = {};
    environment.replyWindow = replyWindow;
    environment.probeTimeout = std::chrono::milliseconds(100);
    return std::make_unique<LGSmartDiscovery>(environment);
}

// Runs the event loop in slices of up to 20 ms until done returns true or 10 seconds pass. Either
// way it returns, so the snapshot is taken even if the wait runs out.
void serveUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

using LGDrive = std::function<void(LGWizard&, LGSmartMonitorSetupView&)>;

// The LG pairing window of a display of its own, with a search of its own, after `drive`.
snapshots::Snapshot lgWizard(const LGDrive& drive, const QList<QByteArray>& found = {},
                             std::chrono::milliseconds replyWindow = std::chrono::milliseconds(300))
{
    auto wizard = std::make_unique<LGWizard>();
    wizard->display = std::make_shared<Display>(42, QStringLiteral("LG UltraFine"), DisplayType::lgSmart,
                                                QStringLiteral("Apple M2"), 50, 50, 20);
    // The controller stores nothing: it has no display of its own.
    wizard->controller = std::make_shared<smarttv::LGSmartController>(
        nullptr, [](const QUrl&, LGSmartControlClientDelegate*, const QString&) { return std::make_shared<QuietLGClient>(); });
    wizard->display->setLgController(wizard->controller);
    // The discovery built over the loopback responder is passed into the view, so the view
    // searches only that responder.
    auto* view = new LGSmartMonitorSetupView(wizard->display, wizard->controller, loopbackSearch(*wizard, found, replyWindow));
    // Captured so the window's predicate matches only a display whose LG controller is this
    // wizard's controller.
    const ::LGSmartController* own = wizard->controller.get();
    wizard->window = std::make_unique<SetupWindow>(wizard->display, view, QStringLiteral("LG Smart Monitor Setup"),
                                                   [own](const Display& d) { return d.lgController().get() == own; });
    // Presented before drive runs, so every step acts on a visible window.
    wizard->window->present();
    drive(*wizard, *view);
    QWidget* shown = wizard->window.get();
    return {shown, snapshots::keep(std::move(wizard))};
}

void lgConnecting(LGWizard&, LGSmartMonitorSetupView& view)
{
    view.setMonitorIP(QStringLiteral("127.0.0.1"));
    view.connect();
}

void lgSearchToEnd(LGWizard&, LGSmartMonitorSetupView& view)
{
    // Waits until discovery stops. With the default 300 ms reply window, that means the search has
    // run to its end.
    view.discovery().start();
    serveUntil([&] { return !view.discovery().isDiscovering(); });
}

} // namespace

LUMIVO_SNAPSHOT("lg-setup", [] { return lgWizard([](auto&, auto&) {}); });
LUMIVO_SNAPSHOT("lg-setup-searching", [] {
    return lgWizard(
        [](LGWizard&, LGSmartMonitorSetupView& view) {
            // A 60-second reply window keeps discovery running. The wait ends at the first
            // candidate, so the snapshot shows a search still in progress with one find.
            view.discovery().start();
            serveUntil([&] { return !view.discovery().candidates().empty(); });
        },
        {"LG webOS TV OLED55C1"}, std::chrono::milliseconds(60000));
});
LUMIVO_SNAPSHOT("lg-setup-found", [] { return lgWizard(lgSearchToEnd, {"[LG] webOS TV UR8000"}); });
// No names: the responder returns nothing and the search ends empty.
LUMIVO_SNAPSHOT("lg-setup-nothing-found", [] { return lgWizard(lgSearchToEnd); });
LUMIVO_SNAPSHOT("lg-setup-connecting", [] { return lgWizard(lgConnecting); });
LUMIVO_SNAPSHOT("lg-setup-allow", [] {
    return lgWizard([](LGWizard& wizard, LGSmartMonitorSetupView& view) {
        lgConnecting(wizard, view);
        // The controller is told its client is prompting for pairing.
        wizard.controller->handlePairingPrompt(wizard.controller->client());
    });
});
LUMIVO_SNAPSHOT("lg-setup-pin", [] {
    return lgWizard([](LGWizard& wizard, LGSmartMonitorSetupView& view) {
        lgConnecting(wizard, view);
        // After the PIN request, a PIN is typed into the view's field.
        wizard.controller->handlePINRequested(wizard.controller->client());
        view.pinField()->setText(QStringLiteral("4321"));
    });
});
LUMIVO_SNAPSHOT("lg-setup-done", [] {
    return lgWizard([](LGWizard& wizard, LGSmartMonitorSetupView& view) {
        lgConnecting(wizard, view);
        // The controller is told registration succeeded, with a key.
        wizard.controller->handleRegistered(wizard.controller->client(), QStringLiteral("key"));
    });
});
LUMIVO_SNAPSHOT("lg-setup-denied", [] {
    return lgWizard([](LGWizard& wizard, LGSmartMonitorSetupView& view) {
        lgConnecting(wizard, view);
        // An error reply is fed in as raw JSON, as the client would pass it on.
        wizard.controller->handleJSONResponse(wizard.controller->client(),
                                              QStringLiteral("{\"type\":\"error\",\"error\":\"403 User rejected pairing\"}"));
    });
});
