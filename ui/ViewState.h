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
// changes it, and keeps the content at that size. Owned by the content.
class SizeReporter : public QObject {
    Q_OBJECT
public:
    SizeReporter(QWidget* content, UpdateSizeAction updateSize);
    // Checks the size now instead of on the next turn of the event loop.
    void reportNow();
    QSize lastReported() const { return m_last; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QPointer<QWidget> m_content;
    UpdateSizeAction m_updateSize;
    QSize m_last;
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
