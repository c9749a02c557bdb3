#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QMouseEvent;
class QTimer;

namespace ui {
class EffectsView;
class SizeReporter;
} // namespace ui

// The borderless panel that drops down from the status item: it floats above other windows, stands on
// a rounded backdrop, takes its content's natural size within its screen (keeping its top edge, or its
// bottom edge when it opened above the item) and fades out when dismissed. Under a window manager it
// learns of a click elsewhere by losing activation, and holds nothing another program may need (a
// screen locker grabs the pointer). Without one such a click would take no activation away and tell it
// nothing, so while it is the active window it holds the pointer, as a menu does, trying again while
// another program holds it, and a press outside it, on any screen, asks to close it.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    // Kept free between the panel and its screen's top and bottom edges.
    static constexpr int screenMargin = 8;

    explicit FloatingPanel(const QString& title, QWidget* parent = nullptr);

    // The panel shows `content` (and owns it) at the content's natural size.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Shows the panel and makes it the key window; stops a fade that is under way. The content's size is
    // taken again once it is on screen, so the panel may want placing again from that size.
    void open();
    // Fades out over 0.3 s, then hides; at once with animations off.
    void fadeOut();
    bool isFading() const { return m_fading; }
    // Shown and not on its way out.
    bool isOpen() const { return isVisible() && !m_fading; }

    // Puts the panel's top-left corner there; `keepsBottomEdge` says which edge stays put when the
    // content's size changes (the bottom one when the panel opened above the item).
    void place(QPoint topLeft, bool keepsBottomEdge);
    // The size the panel has or is on its way to.
    QSize targetSize() const;
    // The content's natural size changed. The panel keeps its edge but never leaves its screen's free area.
    void resizeToContent(QSize size);
    // The free area of the screen the panel shows on: it is never taller than that (less the margins).
    void setScreenArea(const QRect& available);
    QRect screenArea() const { return m_screenArea; }
    // The content is taller than the panel may be, so it scrolls.
    bool contentScrolls() const;
    // The panel holds the pointer now.
    bool holdsPointer() const { return m_holdsPointer; }

Q_SIGNALS:
    // The panel became or stopped being the key (active) window.
    void keyChanged(bool key);
    // The panel has gone (after its fade).
    void dismissed();
    // Escape, or a press outside the panel: the user is done with it.
    void closeRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishFade();
    void holdPointer();
    void releasePointer();
    // A press that came to the panel because it holds the pointer, made outside it.
    bool pressedOutside(const QMouseEvent& press) const;

    ui::EffectsView* m_background;
    QPointer<QWidget> m_content;
    ui::SizeReporter* m_sizeReporter = nullptr;
    QPointer<QAbstractAnimation> m_fade;
    QPointer<QAbstractAnimation> m_resize;
    // Asks for the pointer again while another program holds it.
    QTimer* m_pointerRetry;
    QRect m_resizeTarget;
    QSize m_natural;
    QRect m_screenArea;
    bool m_fading = false;
    bool m_keepsBottom = false;
    bool m_holdsPointer = false;
    bool m_watchingWindows = false;
};
