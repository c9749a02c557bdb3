#pragma once

#include "widget/PresetsWidget.h"

#include <QPoint>
#include <QWidget>

#include <functional>

namespace widget {

// The presets widget on the desktop: a small frameless window that is dragged by any free spot. Its
// context menu brings back the Controls window, where there is one, and quits the program.
class WidgetWindow : public QWidget {
    Q_OBJECT
public:
    WidgetWindow(WidgetFamily family, OpenLink openLink, QWidget* parent = nullptr);
    void setShowControls(std::function<void()> showControls) { m_showControls = std::move(showControls); }
    PresetsWidgetView* view() const { return m_view; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PresetsWidgetView* m_view;
    std::function<void()> m_showControls;
    QPoint m_grab;
    bool m_dragging = false;
};

} // namespace widget
