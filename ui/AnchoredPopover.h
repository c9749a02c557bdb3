#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace ui {

// Where a popover stands against the button that opened it.
enum class PopoverAlignment {
    leading, // its left edge at the button's left edge
    centred, // centred under the button
};

// The frame of a popover of `size` for a button at `anchor` (global coordinates) on a screen whose free
// area is `available`: below the button, `gap` points away; above it when it would pass the bottom of the
// free area and there is more room above; moved sideways, and up or down as a last resort, to stay inside
// the area. An empty area sets no limit.
QRect anchoredPopoverFrame(const QRect& anchor, QSize size, const QRect& available, PopoverAlignment alignment, int gap);

// A popup that holds one content view and belongs to the button that opened it: it draws a thin edge,
// deletes itself once closed, and a click on that button only closes it (the press does not reach the
// button again and reopen it). It stays on its button's screen, also when its content grows. Opened from
// the keyboard, its first control has the focus.
class AnchoredPopover : public QWidget {
public:
    AnchoredPopover(QWidget* anchor, QWidget* content, PopoverAlignment alignment = PopoverAlignment::leading,
                    int gap = 4);

    // Sizes it to its content and shows it against the button.
    void present();
    // Sizes it to its content and moves it against the button, without showing it.
    void place();

protected:
    QWidget* anchor() const { return m_anchor; }
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void moveAgainstAnchor();

    QPointer<QWidget> m_anchor;
    PopoverAlignment m_alignment;
    int m_gap;
};

} // namespace ui
