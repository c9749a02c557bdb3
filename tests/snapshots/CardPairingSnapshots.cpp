/*
 * Builds snapshot views of the smart-TV pairing controls: a grid of both pairing buttons in every
 * Samsung and LG connection state, display cards driven as Samsung or LG sets, a Samsung remote
 * popover and the control-mode chooser. samsungIn and lgIn make controllers whose client factories
 * hand back one quiet test client, then connect and have that client answer as a set in the wanted
 * state. smartCard borrows a display from the shared store and switches its stored control mode;
 * its SmartCard holder drops the controllers and writes the old preference back when the snapshot
 * lets go. Each builder returns the widget to capture with a shared holder that keeps everything
 * behind it alive.
 */
#include "platform/GuiApplication.h"

#include "QuietSmartClients.h"
#include "Snapshots.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "panel/ControlModeChooser.h"
#include "panel/DisplayControl.h"
#include "panel/SmartPairingButtons.h"
#include "panel/SmartSetViews.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using testing_support::QuietLGClient;
using testing_support::QuietSamsungClient;

using SamsungState = smarttv::SamsungSmartControlConnectionState;
using LGState = smarttv::LGSmartControlConnectionState;

// A Samsung controller on `display`, brought to `state` (no address at all: none).
std::shared_ptr<smarttv::SamsungSmartController> samsungIn(Display* display, std::optional<SamsungState> state)
{
    // The factory lambda captures this one client, so any connection the controller opens goes to
    // it and the test can answer through it afterwards.
    auto client = std::make_shared<QuietSamsungClient>();
    auto controller = std::make_shared<smarttv::SamsungSmartController>(
        display, [client](const QString&, const QString&, const std::optional<QString>&, const QString&) { return client; });
    // std::nullopt gives a controller with no connection info at all, a case apart from
    // needsSetup, which does get an address.
    if (!state)
        return controller;
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    // needsSetup stops once the address is set: the controller has somewhere to connect but never
    // tries.
    if (*state == SamsungState::needsSetup)
        return controller;
    controller->connect();
    // The quiet client replies as a set in `state` would, so the controller reaches that state
    // without a real TV.
    testing_support::answerAsSamsungSet(*client, *state);
    return controller;
}

std::shared_ptr<smarttv::LGSmartController> lgIn(Display* display, LGState state)
{
    auto client = std::make_shared<QuietLGClient>();
    auto controller = std::make_shared<smarttv::LGSmartController>(
        display, [client](const QUrl&, smarttv::LGSmartControlClientDelegate*, const QString&) { return client; });
    controller->setConnectionInfo(QStringLiteral("127.0.0.1"), QString());
    // As for Samsung, needsSetup leaves the LG controller addressed but never connected; LG has no
    // controller-less case here.
    if (state == LGState::needsSetup)
        return controller;
    controller->connect();
    testing_support::answerAsLGSet(*client, state);
    return controller;
}

// A window in the popover's colours.
std::unique_ptr<QWidget> backdrop()
{
    auto window = std::make_unique<QWidget>();
    window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    window->setAutoFillBackground(true);
    return window;
}

// Every look of both pairing buttons, one per row, each on a display of its own.
snapshots::Snapshot pairingButtons()
{
    struct Held {
        std::vector<DisplayPtr> displays;
        std::unique_ptr<QWidget> window;
        // The window, and so every button in it, goes before the displays the buttons show.
        ~Held() { window.reset(); }
    };
    auto held = std::make_shared<Held>();
    held->window = backdrop();
    auto* grid = new QGridLayout(held->window.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Each call adds one row: a fresh external display whose id is 900 + row, the plain-text
    // caption in column 0 and the button in column 1. The first row gets id 900, the six Samsung
    // states 901–906 and the six LG states 907–912. `prepare` runs before the button is made, so
    // the button is built over the controller already in its state.
    const auto add = [&](const QString& caption, SmartMake make, const std::function<void(Display&)>& prepare) {
        auto display = std::make_shared<Display>(900 + row, QStringLiteral("Set"), DisplayType::external, QString(), 50, 50, 50);
        prepare(*display);
        held->displays.push_back(display);
        auto* label = new QLabel(caption);
        label->setTextFormat(Qt::PlainText);
        grid->addWidget(label, row, 0);
        grid->addWidget(new SmartPairingButton(make, display), row, 1, Qt::AlignLeft);
        ++row;
    };
    add(QStringLiteral("Samsung, no controller"), SmartMake::samsung, [](Display&) {});
    // "connected" is captioned as waiting for permission, since the authorised state is a separate
    // value, connectedAndAuthorised.
    const std::pair<const char*, SamsungState> samsungStates[] = {
        {"paired, not connected", SamsungState::needsSetup}, {"connecting", SamsungState::connecting},
        {"waiting for permission", SamsungState::connected}, {"allowed", SamsungState::connectedAndAuthorised},
        {"refused", SamsungState::denied},                   {"off line", SamsungState::disconnected}};
    for (const auto& [caption, state] : samsungStates)
        add(QStringLiteral("Samsung, ") + QString::fromUtf8(caption), SmartMake::samsung,
            [state = state](Display& d) { d.setSamsungController(samsungIn(&d, state)); });
    const std::pair<const char*, LGState> lgStates[] = {
        {"connecting", LGState::connecting}, {"prompt on the set", LGState::awaitingPermission},
        {"PIN", LGState::awaitingPIN},       {"connected", LGState::connected},
        {"refused", LGState::denied},        {"error", LGState::error}};
    for (const auto& [caption, state] : lgStates)
        add(QStringLiteral("LG, ") + QString::fromUtf8(caption), SmartMake::lg,
            [state = state](Display& d) { d.setLgController(lgIn(&d, state)); });
    held->window->show();
    // Sized after the grid is complete and shown, so the window fits all thirteen rows.
    held->window->adjustSize();
    QWidget* view = held->window.get();
    return {view, held};
}

// The card of the store's second display driven as a Samsung set, with its stored mode put back afterwards.
struct SmartCard {
    DisplayPtr display;
    // The display's stored preference as it was, empty if it had none; only a stored one is
    // changed and later written back.
    std::optional<DisplayPreference> before;
    std::unique_ptr<QWidget> window;
    // Not owned here: the card is a child of `window` and goes with it.
    DisplayControl* card = nullptr;
    ~SmartCard()
    {
        // The window goes first, so the card is gone before its display loses its controllers and
        // the old preference is saved.
        window.reset();
        if (display) {
            display->setSamsungController(nullptr);
            display->setLgController(nullptr);
        }
        if (before)
            DisplayPreferencesStore::shared().save(*before);
    }
};

std::shared_ptr<SmartCard> smartCard(DisplayType mode, const std::function<void(Display&)>& prepare)
{
    auto held = std::make_shared<SmartCard>();
    DisplayStore& store = DisplayStore::shared();
    // The store's second display, else its first, else a null pointer when the store is empty.
    held->display = store.connectedDisplays().value(1, store.connectedDisplays().value(0));
    if (!held->display)
        return held;
    held->before = DisplayPreferencesStore::shared().preference(*held->display);
    // A display with no stored preference keeps whatever mode it has; nothing is saved for it now
    // or later.
    if (held->before) {
        DisplayPreference changed = *held->before;
        changed.preferredControlMode = mode;
        DisplayPreferencesStore::shared().save(changed);
    }
    // Controllers go on before the card exists, so the card starts out showing their state.
    prepare(*held->display);
    held->window = backdrop();
    auto* column = new QVBoxLayout(held->window.get());
    column->setContentsMargins(12, 12, 12, 12);
    held->card = new DisplayControl(held->display, 1, store);
    column->addWidget(held->card);
    held->window->show();
    // Pending events run once the window is shown, before it takes its final size.
    QCoreApplication::processEvents();
    held->window->adjustSize();
    return held;
}

snapshots::Snapshot samsungCard(std::optional<SamsungState> state)
{
    // Without a state no controller is set, so the card shows a Samsung set that has not been set
    // up.
    auto held = smartCard(DisplayType::samsungSmart, [state](Display& d) {
        if (state)
            d.setSamsungController(samsungIn(&d, state));
    });
    QWidget* view = held->window.get();
    return {view, held};
}

snapshots::Snapshot lgCard(LGState state)
{
    auto held = smartCard(DisplayType::lgSmart, [state](Display& d) { d.setLgController(lgIn(&d, state)); });
    QWidget* view = held->window.get();
    return {view, held};
}

// The remote of a connected Samsung set in the card's popover, as the smart-TV views make it.
snapshots::Snapshot remotePopover()
{
    auto held = smartCard(DisplayType::samsungSmart, [](Display& d) {
        d.setSamsungController(samsungIn(&d, SamsungState::connectedAndAuthorised));
    });
    if (!held->card)
        return {};
    QCoreApplication::processEvents();
    // The popover is asked for only after pending events have run over the shown card.
    held->card->setRemotePopoverPresented(DisplayControlButtonType::samsungRemote, true);
    // Until the smart-TV views install their remote, nothing opens and the card itself is shown.
    QWidget* view = held->card->remotePopover() ? held->card->remotePopover() : held->window.get();
    return {view, held};
}

// The control-mode chooser of the store's second display.
snapshots::Snapshot chooser()
{
    DisplayStore& store = DisplayStore::shared();
    const DisplayPtr display = store.connectedDisplays().value(1, store.connectedDisplays().value(0));
    QWidget* window = ControlModeWindows::shared().open(display);
    // When no chooser window opens for the display, the snapshot is empty.
    if (!window)
        return {};
    // The holder points at nothing; its deleter, which shared_ptr still calls for a null pointer,
    // closes every chooser window when the snapshot is released.
    std::shared_ptr<void> closer(nullptr, [](void*) { ControlModeWindows::shared().closeAll(); });
    return {window, closer};
}

} // namespace

LUMIVO_SNAPSHOT("smart-pairing-buttons", pairingButtons);
// std::nullopt gives the card with no Samsung controller at all.
LUMIVO_SNAPSHOT("display-card-samsung-setup", [] { return samsungCard(std::nullopt); });
LUMIVO_SNAPSHOT("display-card-samsung-connected", [] { return samsungCard(SamsungState::connectedAndAuthorised); });
LUMIVO_SNAPSHOT("display-card-samsung-offline", [] { return samsungCard(SamsungState::disconnected); });
LUMIVO_SNAPSHOT("display-card-lg-connected", [] { return lgCard(LGState::connected); });
LUMIVO_SNAPSHOT("display-card-lg-awaiting-pin", [] { return lgCard(LGState::awaitingPIN); });
LUMIVO_SNAPSHOT("display-card-samsung-remote", remotePopover);
LUMIVO_SNAPSHOT("control-mode-chooser", chooser);
