/*
 * Registers eight snapshot views of the smart-TV remote: two remote kinds, each either embedded in
 * a plain window as the card's popover shows it or popped out as its own window, and each with its
 * controller connected or not. smartDisplay builds a fresh display for every snapshot and gives it
 * a controller that reports a fixed state and sends nothing. embedded and detached both return the
 * view together with a Held bundle. keepAlive owns that bundle and releases it after rendering,
 * and detached's bundle closes the popped-out remote when it goes.
 */
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "core/Display.h"
#include "core/SmartTVControllers.h"
#include "smarttv/RemoteViews.h"
#include "smarttv/RemoteWindow.h"
#include "ui/Scheme.h"

#include <QVBoxLayout>

namespace {

using smarttv::RemoteKind;

// The card's remote button opens these remotes, as in the application.
const bool remotesInstalled = (smarttv::installSmartRemoteViews(), true);

// Controllers that only say how they stand; nothing goes to the network.
class StillSamsung : public ::SamsungSmartController {
public:
    // The connection state is fixed when the object is made, and every command override does
    // nothing, so only isConnectedAndAuthorised changes what the remote draws.
    explicit StillSamsung(bool connected) : m_connected(connected) {}
    void setConnectionInfo(const QString&, const QString&) override {}
    void connect() override {}
    void sendKey(SamsungRemoteKey) override {}
    bool isConnectedAndAuthorised() const override { return m_connected; }

private:
    bool m_connected;
};

class StillLG : public ::LGSmartController {
public:
    // Mute starts as given, and only setMute changes it. smartDisplay passes !connected, so the
    // not-connected lg snapshots are also the muted ones, as their names say.
    StillLG(bool connected, bool muted) : m_connected(connected), m_muted(muted) {}
    void setConnectionInfo(const QString&, const QString&) override {}
    void connect() override {}
    void setVolume(int) override {}
    void switchInput(int) override {}
    void sendKey(LGRemoteKey) override {}
    void setMute(bool mute) override { m_muted = mute; }
    bool isMuted() const override { return m_muted; }
    // Direct volume is always reported as supported, with no remote volume update in progress, for
    // every snapshot.
    std::optional<bool> supportsDirectVolume() const override { return true; }
    bool isApplyingRemoteVolumeUpdate() const override { return false; }
    bool isConnected() const override { return m_connected; }

private:
    bool m_connected;
    bool m_muted;
};

// A smart display of its own, with a controller of the remote's make.
DisplayPtr smartDisplay(RemoteKind kind, bool connected)
{
    // Everything about the display follows from whether the kind is samsung. Any other kind gets
    // the lg display type and the lg controller.
    const bool samsung = kind == RemoteKind::samsung;
    auto display = std::make_shared<Display>(samsung ? 40 : 41, samsung ? QStringLiteral("Samsung Odyssey G7") : QStringLiteral("LG OLED C2"),
                                             samsung ? DisplayType::samsungSmart : DisplayType::lgSmart,
                                             QStringLiteral("Intel"), 50, 50, 30);
    if (samsung)
        display->setSamsungController(std::make_shared<StillSamsung>(connected));
    else
        display->setLgController(std::make_shared<StillLG>(connected, !connected));
    return display;
}

// The remote as the card's popover shows it.
snapshots::Snapshot embedded(RemoteKind kind, bool connected)
{
    // Members are destroyed in reverse order, so the window, and the RemoteView the layout has
    // parented to it, goes before the display the view was given.
    struct Held {
        DisplayPtr display;
        std::unique_ptr<QWidget> window;
    };
    auto held = std::make_unique<Held>();
    held->display = smartDisplay(kind, connected);
    held->window = std::make_unique<QWidget>();
    // The window is filled with the current scheme's palette, so each of the light and dark passes
    // gets that scheme's background behind the view.
    held->window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    held->window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(held->window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new smarttv::RemoteView(16, held->display, kind, false));
    // Its own size: adjustSize() would hold it to a part of the small offscreen screen.
    held->window->resize(held->window->sizeHint());
    QWidget* view = held->window.get();
    // The raw pointer is taken before held is moved into keep, because the move leaves held empty.
    return {view, snapshots::keep(std::move(held))};
}

// The pop-out remote window.
snapshots::Snapshot detached(RemoteKind kind, bool connected)
{
    struct Held {
        DisplayPtr display;
        RemoteKind kind;
        // The destructor body runs before the members are destroyed, so display is still valid
        // when closeRemote is called on release.
        ~Held() { smarttv::closeRemote(*display, kind); }
    };
    auto held = std::make_unique<Held>();
    held->display = smartDisplay(kind, connected);
    held->kind = kind;
    // The returned window is not owned here. Held only makes sure that closeRemote runs for this
    // display and kind when the snapshot is released.
    QWidget* view = smarttv::popOutRemote(held->display, kind);
    return {view, snapshots::keep(std::move(held))};
}

} // namespace

// Connected and not-connected variants share one factory with the flag flipped. Each name yields
// NAME.png and NAME-dark.png.
LUMIVO_SNAPSHOT("smart-remote-samsung", [] { return embedded(RemoteKind::samsung, true); });
LUMIVO_SNAPSHOT("smart-remote-samsung-not-connected", [] { return embedded(RemoteKind::samsung, false); });
LUMIVO_SNAPSHOT("smart-remote-samsung-window", [] { return detached(RemoteKind::samsung, true); });
LUMIVO_SNAPSHOT("smart-remote-samsung-window-not-connected", [] { return detached(RemoteKind::samsung, false); });
LUMIVO_SNAPSHOT("smart-remote-lg", [] { return embedded(RemoteKind::lg, true); });
LUMIVO_SNAPSHOT("smart-remote-lg-not-connected-muted", [] { return embedded(RemoteKind::lg, false); });
LUMIVO_SNAPSHOT("smart-remote-lg-window", [] { return detached(RemoteKind::lg, true); });
LUMIVO_SNAPSHOT("smart-remote-lg-window-not-connected-muted", [] { return detached(RemoteKind::lg, false); });
