#pragma once

#include "core/Display.h"
#include "smarttv/LGSmartController.h"
#include "smarttv/SamsungSmartController.h"
#include "ui/Animation.h"

#include <QAbstractButton>
#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ui {
class EffectsView;
}

namespace smarttv {

// Which make's remote: the Samsung one has navigation keys only, the LG one adds Info, Mute, volume,
// Power and media keys.
enum class RemoteKind { samsung, lg };

// The name the remote shows: the one the user gave the display, else the display's own.
QString remoteDisplayName(const Display& display);

// The remote's one-line status.
struct RemoteStatus {
    QString text;           // the state's words followed by the display's name
    bool connected = false; // green dot and quiet text; else red dot and red text
    bool operator==(const RemoteStatus&) const = default;
};

// The status for a controller in `state`; none: the display has no controller of that make.
RemoteStatus samsungRemoteStatus(std::optional<SamsungSmartControlConnectionState> state, const QString& displayName);
RemoteStatus lgRemoteStatus(std::optional<LGSmartControlConnectionState> state, const QString& displayName);
// The status of the display's controller of that make.
RemoteStatus remoteStatus(const Display& display, RemoteKind kind);

// One key of a remote: a symbol in a 36 by 32 frame inside the card's button outline. A click runs the
// action at once and plays a short press; hovering lifts the button a little.
class RemoteButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
    Q_PROPERTY(qreal lift READ lift WRITE setLift)
public:
    static constexpr int frameWidth = 36;
    static constexpr int frameHeight = 32;
    // Room around the outline so that the hover growth is not cut off; layouts take it off their spacing.
    static constexpr int margin = 2;
    static constexpr std::chrono::milliseconds releaseDelay{120};

    // `title` is the tooltip (none when empty); `name` names the button for assistive tools.
    RemoteButton(const QString& name, const QString& title, const QString& symbol, std::function<void()> action,
                 QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    // The scale the button is drawn at: 0.92 pressed, 1.03 hovered, else 1 (animated towards it).
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    qreal lift() const { return m_lift; }
    void setLift(qreal lift);
    // The outline's rectangle: the symbol frame and the decoration's insets.
    QRect outlineRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return outlineRect().contains(pos); }

private:
    void press();
    void setHovered(bool hovered);
    void setPressed(bool pressed, ui::Spring spring);
    qreal targetScale() const;

    QString m_symbol;
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_pressed = false;
    qreal m_scale = 1.0;
    qreal m_lift = 0.0;
};

// The on-screen remote of a smart display: a status line, a direction pad with OK and further rows of
// keys, each sent to the display's current controller of the remote's make. Embedded (in the card's
// popover) it offers "Pop Out Remote"; detached (in its own window) "Close Remote". It keeps no state
// of its own: everything shown is read from the display and its controller at each refresh.
class RemoteView : public QWidget {
    Q_OBJECT
public:
    RemoteView(int spacing, const DisplayPtr& display, RemoteKind kind, bool isDetached, QWidget* parent = nullptr);

    RemoteKind kind() const { return m_kind; }
    bool isDetached() const { return m_detached; }
    int cornerRadius() const { return m_detached ? 22 : 12; }
    bool hasEffectBackground() const { return m_background != nullptr; }
    // What the header shows now.
    RemoteStatus shownStatus() const { return m_status; }
    // The buttons of the remote's keys, in layout order.
    const QList<RemoteButton*>& keyButtons() const { return m_keys; }
    // A key button by its name ("Left", "OK", "Volume Up", ...); nullptr when there is none.
    RemoteButton* keyButton(const QString& name) const;
    // "Pop Out Remote" when embedded, "Close Remote" when detached.
    QAbstractButton* windowButton() const { return m_windowButton; }

    // Reads the display and its controller again.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildSamsung(QLayout* block);
    void buildLG(QLayout* block);
    RemoteButton* addKey(const QString& name, const QString& title, const QString& symbol, std::function<void()> action);
    void sendSamsungKey(SamsungRemoteKey key);
    void sendLGKey(LGRemoteKey key);
    void toggleLGMute();
    void popOutWindow();
    void closeWindow();
    void queueRefresh();
    void watchController();

    std::weak_ptr<Display> m_display;
    RemoteKind m_kind;
    bool m_detached;
    int m_spacing;
    RemoteStatus m_status;
    ui::EffectsView* m_background = nullptr;
    QWidget* m_dot = nullptr;
    QWidget* m_statusLabel = nullptr;
    QAbstractButton* m_windowButton = nullptr;
    RemoteButton* m_mute = nullptr;
    QList<RemoteButton*> m_keys;
    QList<QMetaObject::Connection> m_controllerConnections;
    bool m_refreshQueued = false;
};

// Installs the remotes as the views the display card opens.
void installSmartRemoteViews();

} // namespace smarttv
