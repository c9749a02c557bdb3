#pragma once

#include "widget/PresetsWidget.h"

#include <QPoint>
#include <QWidget>

namespace widget {

// The presets widget on the desktop: a small frameless window that is dragged by any free spot and
// offers "Quit" on its context menu.
class WidgetWindow : public QWidget {
    Q_OBJECT
public:
    WidgetWindow(WidgetFamily family, OpenLink openLink, QWidget* parent = nullptr);
    PresetsWidgetView* view() const { return m_view; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PresetsWidgetView* m_view;
    QPoint m_grab;
    bool m_dragging = false;
};

} // namespace widget
