#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class FloatingPanel;
class QMenu;
class QScreen;
class QSystemTrayIcon;

// Where the panel goes. With the item's place known, under it (above it when the item sits in the lower
// half of its screen), its left edge 2 points left of the item, or its right edge 2 points right of the
// item's right edge when it would pass the screen's right edge; 6 points away from the item. With the
// item's place unknown (a StatusNotifier host does not tell, and without a tray there is none), at the
// pointer. Kept on the screen either way.
struct PanelPlacementInput {
    QRect item;          // the status item; empty when unknown
    QRect itemScreen;    // the available area of the item's screen; empty when it is on none
    QPoint pointer;
    QRect pointerScreen; // the available area of the screen under the pointer (or the primary one)
    QSize panel;
};
struct PanelPlacement {
    QPoint topLeft;
    bool above = false; // the panel stands above its anchor, so it keeps its bottom edge as it grows
    bool operator==(const PanelPlacement&) const = default;
};
PanelPlacement panelPlacement(const PanelPlacementInput& input);

// The status item and its floating panel. A click on the item (or Activate from the bus) toggles the
// panel; a click anywhere else, Escape, another window becoming active, or the screen locking, dismisses
// it. It opens on the screen that holds the pointer (under the item when the item is on that screen's
// desktop). Without a tray the item is absent and the panel is reached through Activate alone; the item
// comes when a tray does, and Qt puts it back when that tray restarts.
class StatusItem : public QObject {
    Q_OBJECT
public:
    StatusItem(const QString& title, const QString& symbolName, QObject* parent = nullptr);
    ~StatusItem() override;

    FloatingPanel* panel() const { return m_panel; }
    // None until a tray is available.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // The item's context menu (not owned), also for an item that comes later.
    void setContextMenu(QMenu* menu);

    void toggleWindow();
    void setWindowPosition();
    void dismissWindow();

    // Where the item is on screen and where the pointer is; tests stand in for the tray and the pointer.
    void setItemGeometryProvider(std::function<QRect()> provider) { m_itemGeometry = std::move(provider); }
    void setPointerProvider(std::function<QPoint()> provider) { m_pointer = std::move(provider); }
    // From now on the panel lets go and closes when the screen locks (a screen locker must be able to take
    // the pointer and the screen).
    void closeWhenTheScreenLocks();
    // Asked before the panel opens: true when something else came up in its place (onboarding that is
    // not finished), and the panel stays closed.
    void setOpensInstead(std::function<bool()> opensInstead) { m_opensInstead = std::move(opensInstead); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the item in the tray that has come; once there, Qt keeps it there across the tray's restarts.
    void placeInTray();
    void openWindow();
    void panelKeyChanged(bool key);
    void screensChanged();
    void watchScreen(QScreen* screen);
    QRect itemGeometry() const;
    // The pointer, and the screen that holds it.
    std::pair<QPoint, QScreen*> pointer() const;

    FloatingPanel* m_panel;
    const QString m_title;
    const QString m_symbolName;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QMenu> m_contextMenu;
    std::function<QRect()> m_itemGeometry;
    std::function<QPoint()> m_pointer;
    std::function<bool()> m_opensInstead;
    // The pointer when the panel opened, and its screen: where it stays when screens change.
    QPoint m_anchor;
    QPointer<QScreen> m_anchorScreen;
    bool m_watchingClicks = false;
    // The panel has been the key window since it last opened.
    bool m_becameKey = false;
    bool m_repositionQueued = false;
    // When the panel last went because it stopped being the key window: the click on the item that
    // took its activation must not open it again.
    std::optional<std::chrono::nanoseconds> m_resignedAt;
};
