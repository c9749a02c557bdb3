#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace ui {
class FlowLayout;
class SchemeWatcher;
} // namespace ui

namespace popover {

// A switched-on button's fill, the one accent of the scheme, and the text that reads on it.
QColor litFill(bool dark);
QColor litText(bool dark);

// A section of the popover: a headline over a wrapping row of buttons, inset 12 points on a menu
// backdrop with rounded corners and a faint outline. The row is at least as wide as the popover's content.
class PopoverSection : public QWidget {
    Q_OBJECT
public:
    PopoverSection(const QString& title, QWidget* parent);

    QLabel* titleLabel() const { return m_title; }
    ui::FlowLayout* flow() const { return m_flow; }
    QWidget* flowArea() const { return m_flowArea; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The scheme changed: colours follow.
    virtual void schemeChanged() {}

private:
    QLabel* m_title;
    QWidget* m_flowArea;
    ui::FlowLayout* m_flow;
    ui::SchemeWatcher* m_schemeWatcher;
};

} // namespace popover
