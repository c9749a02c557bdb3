#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

namespace ui {

// Where a view reports its natural size: the window holding it follows.
using UpdateSizeAction = std::function<void(QSize size)>;

// Reports `content`'s natural size (its size hint) when it is first shown and whenever its layout
// changes it, and keeps the content at that size, or within the bound when one is set. Owned by the content.
class SizeReporter : public QObject {
    Q_OBJECT
public:
    SizeReporter(QWidget* content, UpdateSizeAction updateSize);
    // Checks the size now instead of on the next turn of the event loop.
    void reportNow();
    QSize lastReported() const { return m_last; }
    // The most the content is given, whatever it asks for (the room its window has).
    void setBound(QSize bound);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QPointer<QWidget> m_content;
    UpdateSizeAction m_updateSize;
    QSize m_last;
    QSize m_bound{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    bool m_scheduled = false;
};

// Whether the window showing a view is the key (active) window.
enum class ScenePhase { background, active };

// Follows the activation of the window that holds `view` and announces each change once. Owned by the view.
class KeyStateWatcher : public QObject {
    Q_OBJECT
public:
    explicit KeyStateWatcher(QWidget* view);
    ScenePhase phase() const { return m_phase; }

Q_SIGNALS:
    void phaseChanged(ui::ScenePhase phase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_view;
    ScenePhase m_phase = ScenePhase::background;
};

} // namespace ui
