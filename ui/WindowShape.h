#pragma once

#include <QObject>
#include <QPainterPath>
#include <QRegion>

#include <functional>

class QWidget;

namespace platform::compositing {
class Watcher;
}

namespace ui {

// A frameless window with a shape of its own (a pill, round corners). Where a compositor blends windows
// it stays translucent around that shape; without one the translucent parts would show black, so it is
// masked to its shape and paints the shape opaque. It follows a compositor starting or stopping.
class WindowShape : public QObject {
    Q_OBJECT
public:
    // `outline` gives the window's shape in its own coordinates, for its current size and content.
    WindowShape(QWidget* window, std::function<QPainterPath()> outline);

    // No compositor: masked to the shape and painted opaque.
    bool opaque() const;
    // The shape as the mask takes it (whole pixels).
    QRegion region() const;
    // The outline changed with the content; the mask follows. A resize is followed by itself.
    void reshape();

    // The shape of the window `widget` is in, when it has one.
    static WindowShape* of(const QWidget* widget);
    // Whether `widget`'s window is masked and to be painted opaque.
    static bool paintsOpaque(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QWidget* m_window;
    std::function<QPainterPath()> m_outline;
    platform::compositing::Watcher* m_compositing;
};

// The whole pixels a path covers, as a window mask takes them.
QRegion regionOf(const QPainterPath& path);

} // namespace ui
