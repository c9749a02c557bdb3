#include "platform/GuiApplication.h"

#include "app/StatusItem.h"

#include "app/FloatingPanel.h"
#include "platform/Clock.h"
#include "platform/Notifications.h"
#include "platform/SystemEvents.h"
#include "platform/TrayWatch.h"
#include "platform/WindowSystem.h"
#include "ui/Icons.h"
#include "ui/ModalDialogs.h"
#include "ui/Scheme.h"
#include "ui/ScreenFit.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int edgeGap = 2;   // the panel stands this far out past the item's edge
constexpr int itemGap = 6;   // and this far away from the item
// A click on the item that took the panel's activation away closes it; it must not open it again.
constexpr std::chrono::milliseconds reopenGuard(250);

// The screen showing `point` on the desktop of `desktop` (an X server's screens each have a desktop of
// their own, all starting at 0, 0); without one, anywhere.
QScreen* screenAt(const QPoint& point, const QScreen* desktop)
{
    if (desktop)
        for (QScreen* screen : desktop->virtualSiblings())
            if (screen->geometry().contains(point))
                return screen;
    if (QScreen* screen = QGuiApplication::screenAt(point); screen && (!desktop || desktop->virtualSiblings().contains(screen)))
        return screen;
    return desktop ? const_cast<QScreen*>(desktop) : QGuiApplication::primaryScreen();
}

} // namespace

PanelPlacement panelPlacement(const PanelPlacementInput& in)
{
    const int width = in.panel.width();
    const int height = in.panel.height();
    if (!in.item.isEmpty()) {
        int x = in.item.x() - edgeGap;
        if (!in.itemScreen.isEmpty() && in.item.x() + width > in.itemScreen.x() + in.itemScreen.width())
            x = in.item.x() + in.item.width() - width + edgeGap;
        // A tray at the bottom of its screen gets the panel above it.
        const bool above = !in.itemScreen.isEmpty() && in.item.center().y() > in.itemScreen.center().y();
        const int y = above ? in.item.y() - itemGap - height : in.item.y() + in.item.height() + itemGap;
        return {ui::keptInside(QRect(x, y, width, height), in.itemScreen).topLeft(), above};
    }
    const bool above = !in.pointerScreen.isEmpty() && in.pointer.y() > in.pointerScreen.center().y();
    const int x = in.pointer.x() - width / 2;
    const int y = above ? in.pointer.y() - itemGap - height : in.pointer.y() + itemGap;
    return {ui::keptInside(QRect(x, y, width, height), in.pointerScreen).topLeft(), above};
}

StatusItem::StatusItem(const QString& title, const QString& symbolName, QObject* parent)
    : QObject(parent), m_panel(new FloatingPanel(title)), m_title(title), m_symbolName(symbolName)
{
    // The symbol is drawn in the scheme's text colour: redrawn when the scheme changes.
    auto* scheme = new ui::SchemeWatcher(this);
    connect(scheme, &ui::SchemeWatcher::changed, this, [this] {
        if (m_tray)
            m_tray->setIcon(ui::symbolIcon(m_symbolName));
    });
    // Started at login, Lumivo may come before the desktop's panel; and a panel may restart. A watcher
    // that is there is asked without waiting, and the item comes with its prompt answer.
    auto* trays = new platform::TrayWatch(this);
    connect(trays, &platform::TrayWatch::trayAppeared, this, &StatusItem::placeInTray);
    if (platform::TrayWatch::trayWithoutWatcher())
        placeInTray();
    connect(m_panel, &FloatingPanel::keyChanged, this, &StatusItem::panelKeyChanged);
    connect(m_panel, &FloatingPanel::closeRequested, this, &StatusItem::dismissWindow);
    connect(m_panel, &FloatingPanel::dismissed, this, [this] {
        if (m_watchingClicks) {
            qApp->removeEventFilter(this);
            m_watchingClicks = false;
        }
    });
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &StatusItem::screensChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &StatusItem::screensChanged);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

void StatusItem::closeWhenTheScreenLocks()
{
    platform::DistributedNotificationCenter::shared().observe(QString::fromLatin1(platform::screenlock::screenIsLocked), this,
                                                              [this](const auto&) { dismissWindow(); });
}

StatusItem::~StatusItem()
{
    if (m_watchingClicks)
        qApp->removeEventFilter(this);
    delete m_panel;
}

void StatusItem::setContextMenu(QMenu* menu)
{
    m_contextMenu = menu;
    if (m_tray)
        m_tray->setContextMenu(menu);
}

void StatusItem::placeInTray()
{
    // Made on TrayWatch's word alone: Qt decides between the StatusNotifier host and an XEmbed tray once
    // per process, when the first tray icon is made, and keeps that decision; it decides by asking the
    // watcher, and waits on this thread for its answers, which TrayWatch has just found prompt.
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(ui::symbolIcon(m_symbolName));
    m_tray->setToolTip(m_title);
    if (m_contextMenu)
        m_tray->setContextMenu(m_contextMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggleWindow();
    });
    m_tray->show();
}

void StatusItem::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &StatusItem::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &StatusItem::screensChanged);
}

QRect StatusItem::itemGeometry() const
{
    if (m_itemGeometry)
        return m_itemGeometry();
    // Empty under a StatusNotifier host, which keeps the item's place to itself.
    return m_tray ? m_tray->geometry() : QRect();
}

std::pair<QPoint, QScreen*> StatusItem::pointer() const
{
    if (m_pointer) {
        const QPoint at = m_pointer();
        return {at, screenAt(at, nullptr)};
    }
    const platform::windowsystem::PointerPlace place = platform::windowsystem::pointerPlace();
    return {place.position, place.screen};
}

void StatusItem::toggleWindow()
{
    if (m_panel->isOpen()) {
        dismissWindow();
        return;
    }
    if (m_resignedAt && platform::Clock::shared().now() - *m_resignedAt < reopenGuard) {
        m_resignedAt.reset();
        return;
    }
    // An alert holds every other window: the panel could not be used, so the alert comes forward instead.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        ui::bringForward(modal);
        return;
    }
    if (m_opensInstead && m_opensInstead())
        return;
    openWindow();
}

void StatusItem::openWindow()
{
    m_resignedAt.reset();
    m_becameKey = false;
    std::tie(m_anchor, m_anchorScreen) = pointer();
    setWindowPosition();
    platform::DistributedNotificationCenter::shared().post(QStringLiteral("com.apple.HIToolbox.beginMenuTrackingNotification"));
    if (!m_watchingClicks) {
        qApp->installEventFilter(this);
        m_watchingClicks = true;
    }
    m_panel->open();
    // Its content rendered as it came on screen: placed again from that laid-out size.
    setWindowPosition();
}

void StatusItem::setWindowPosition()
{
    // The pointer's screen may be gone: the anchor moves onto a screen that is still there.
    QScreen* pointerScreen = screenAt(m_anchor, m_anchorScreen);
    QScreen* panelScreen = pointerScreen;
    PanelPlacementInput input;
    // The item counts where it shares the pointer's desktop: the panel opens where the user is.
    const QRect item = itemGeometry();
    if (QScreen* itemScreen = item.isEmpty() ? nullptr : QGuiApplication::screenAt(item.center());
        itemScreen && pointerScreen && pointerScreen->virtualSiblings().contains(itemScreen)) {
        input.item = item;
        input.itemScreen = itemScreen->availableGeometry();
        panelScreen = itemScreen;
    } else if (!item.isEmpty() && !itemScreen) {
        input.item = item; // on no screen: placed as the item says, kept to the pointer's screen
    }
    input.pointer = m_anchor;
    input.pointerScreen = pointerScreen ? pointerScreen->availableGeometry() : QRect();
    if (panelScreen && m_panel->screen() != panelScreen)
        m_panel->setScreen(panelScreen);
    // The panel is never taller than the screen it opens on; on another screen it takes that one's limit.
    m_panel->setScreenArea(input.itemScreen.isEmpty() ? input.pointerScreen : input.itemScreen);
    input.panel = m_panel->targetSize();
    const PanelPlacement placement = panelPlacement(input);
    m_panel->place(placement.topLeft, placement.above);
}

void StatusItem::dismissWindow()
{
    if (!m_panel->isOpen())
        return;
    platform::DistributedNotificationCenter::shared().post(QStringLiteral("com.apple.HIToolbox.endMenuTrackingNotification"));
    m_panel->fadeOut();
}

void StatusItem::panelKeyChanged(bool key)
{
    if (key) {
        m_becameKey = true;
        return;
    }
    // Activation news arrives late: a loss that belongs to an earlier opening is no resignation.
    if (!m_becameKey || !m_panel->isOpen())
        return;
    // A menu opened from the panel takes the pointer but leaves the panel where it is.
    if (QApplication::activePopupWidget())
        return;
    if (QWidget* active = QApplication::activeWindow())
        if (active->windowType() == Qt::Popup || m_panel->isAncestorOf(active))
            return;
    m_resignedAt = platform::Clock::shared().now();
    dismissWindow();
}

void StatusItem::screensChanged()
{
    if (!m_panel->isOpen() || m_repositionQueued)
        return;
    m_repositionQueued = true;
    // After the screens have settled.
    QPointer<StatusItem> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_repositionQueued = false;
        if (self->m_panel->isOpen())
            self->setWindowPosition();
    });
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWindowType() || !m_panel->isOpen())
        return false;
    auto* window = static_cast<QWindow*>(watched);
    if (window == m_panel->windowHandle())
        return false;
    // Menus close themselves. A press on the item itself (on an XEmbed tray its icon is a window of ours,
    // which Qt wraps like any other) toggles through the item's activation: closed here first, the panel
    // would open again at once.
    if (window->type() == Qt::Popup)
        return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (const QRect item = itemGeometry(); !item.isEmpty() && item.contains(at))
        return false;
    dismissWindow();
    return false;
}

#include "moc_StatusItem.cpp"
