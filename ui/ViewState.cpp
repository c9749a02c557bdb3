/*
 * Both classes filter events of the widget that owns them, never consuming any, and act only on
 * change. SizeReporter gathers show, resize, layout and polish events into one queued check that
 * sizes the content and reports its hint; KeyStateWatcher recomputes the phase on activation and
 * hide events.
 */
#include "ui/ViewState.h"

#include <QEvent>
#include <QTimer>

namespace ui {

SizeReporter::SizeReporter(QWidget* content, UpdateSizeAction updateSize)
    : QObject(content), m_content(content), m_updateSize(std::move(updateSize))
{
    content->installEventFilter(this);
}

bool SizeReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize: // a layout of fixed size resizes its widget itself
        case QEvent::LayoutRequest:
        case QEvent::Polish:
            schedule();
            break;
        default:
            break;
        }
    }
    return false;
}

void SizeReporter::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Several layout changes in one turn give one report, after the layout has settled.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        reportNow();
    });
}

void SizeReporter::reportNow()
{
    if (!m_content)
        return;
    // Raised to the minimum size and never negative: an invalid hint of (-1, -1) gives (0, 0).
    const QSize size = m_content->sizeHint().expandedTo(m_content->minimumSize()).expandedTo(QSize(0, 0));
    const QSize given = size.boundedTo(m_bound);
    // Resized even when the size hint is unchanged, in case something else resized it; only a new
    // size is reported.
    if (m_content->size() != given)
        m_content->resize(given);
    if (size == m_last)
        return;
    m_last = size;
    if (m_updateSize)
        m_updateSize(size);
}

void SizeReporter::setBound(QSize bound)
{
    m_bound = bound;
    // m_last is invalid until the first report, so a bound set earlier waits for reportNow.
    if (m_content && m_last.isValid() && m_content->size() != m_last.boundedTo(bound))
        m_content->resize(m_last.boundedTo(bound));
}

KeyStateWatcher::KeyStateWatcher(QWidget* view) : QObject(view), m_view(view)
{
    view->installEventFilter(this);
    // The phase starts at background, so a view already in the active window emits here, before
    // any receiver can be connected.
    update();
}

bool KeyStateWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate
                              || event->type() == QEvent::ActivationChange || event->type() == QEvent::Hide))
        update();
    return false;
}

void KeyStateWatcher::update()
{
    if (!m_view)
        return;
    const ScenePhase phase = m_view->isVisible() && m_view->isActiveWindow() ? ScenePhase::active : ScenePhase::background;
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

} // namespace ui

#include "moc_ViewState.cpp"
