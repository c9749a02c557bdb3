#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// A popup that holds one content view and belongs to the button that opened it: it draws a thin edge,
// deletes itself once closed, and a click on that button only closes it (the press does not reach the
// button again and reopen it).
class AnchoredPopover : public QWidget {
public:
    AnchoredPopover(QWidget* anchor, QWidget* content);

    // Shows it below the button's leading edge.
    void present();

protected:
    QWidget* anchor() const { return m_anchor; }
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
};

} // namespace ui
