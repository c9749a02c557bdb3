#include "platform/GuiApplication.h"

#include "WindowEntrance.h"

#include "Animation.h"
#include "ModalDialogs.h"
#include "ScreenFit.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

constexpr const char* frameFitObjectName = "lumivoFrameFit";

// What the window system's frame adds to the window: nothing until it has framed it.
QSize frameOf(const QWidget* window)
{
    return (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
}

QSize minimumOf(const QWidget* window)
{
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

// The running animation that moves `window` into place; none once it is there.
QPropertyAnimation* runningMove(QWidget* window)
{
    const auto animations = window->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* animation : animations)
        if (animation->targetObject() == window && animation->propertyName() == "pos"
            && animation->state() == QAbstractAnimation::Running)
            return animation;
    return nullptr;
}

// A window placed before the window system had framed it: once the frame is known and the window is on
// screen, the window is made small enough and moved far enough for the frame to fit the free area too (a
// title bar adds to its height). Not sooner: a window manager that has framed the window but is still
// taking it in (openbox on a loaded machine) ends by placing it at the size it found, and a size asked
// meanwhile is lost; it puts the window on screen once it is done. A child of the window, gone once it
// has done so or the window is hidden.
class FrameFit final : public QObject {
public:
    FrameFit(QWidget* window, const QRect& available) : QObject(window), m_window(window), m_available(available)
    {
        setObjectName(QLatin1String(frameFitObjectName));
        window->installEventFilter(this);
        watchHandle();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_done)
            return false;
        const QEvent::Type type = event->type();
        if (watched == m_window) {
            if (type == QEvent::Hide) {
                finish();
                return false;
            }
            if (type == QEvent::Show)
                watchHandle();
            else if (type != QEvent::Move && type != QEvent::Resize)
                return false;
        } else if (watched != m_handle || type != QEvent::Expose) {
            return false;
        }
        if (m_window->isVisible() && m_handle && m_handle->isExposed() && !frameOf(m_window).isNull()) {
            finish();
            // Once the window system's change has been taken in.
            QTimer::singleShot(0, m_window, [window = QPointer<QWidget>(m_window), available = m_available] {
                if (window && window->isVisible())
                    fit(window, available);
            });
        }
        return false;
    }

private:
    // The window's own window, made as it is first shown: it says when the window is on screen.
    void watchHandle()
    {
        QWindow* handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        m_handle = handle;
        handle->installEventFilter(this);
    }
    void finish()
    {
        m_done = true;
        m_window->removeEventFilter(this);
        if (m_handle)
            m_handle->removeEventFilter(this);
        deleteLater();
    }
    static void fit(QWidget* window, const QRect& available)
    {
        const QSize frame = frameOf(window);
        const QSize size = openingSize(window->size(), minimumOf(window), available, frame);
        if (size != window->size())
            window->resize(size);
        // Where it ends: where its entrance takes it, else where it is.
        QPropertyAnimation* entering = runningMove(window);
        const QPoint end = entering ? entering->endValue().toPoint() : window->pos();
        const QPoint inside = keptInside(QRect(end, size + frame), available).topLeft();
        if (inside == end)
            return;
        if (entering)
            entering->setEndValue(inside);
        else
            window->move(inside);
    }

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    QRect m_available;
    bool m_done = false;
};

void enter(QWidget* window, Entrance entrance, QScreen* screen, QSize size)
{
    if (!window)
        return;
    // The keys go back to where they are now, unless that is this window, asked for again.
    if (QWidget* opener = alertOwner(); opener != window)
        returnKeysOnClose(window, opener);
    QPoint end = window->pos();
    if (entrance != Entrance::inPlace) {
        if (!screen)
            screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        const QSize frame = frameOf(window);
        const QSize before = window->size();
        const QSize fitted = openingSize(before, minimumOf(window), available, frame);
        if (fitted != before)
            window->resize(fitted);
        size = size.isValid() ? size + fitted - before : fitted + frame;
        end = centredOrigin(available.isEmpty() ? QRect(QPoint(0, 0), size) : available, size);
        delete window->findChild<FrameFit*>(QLatin1String(frameFitObjectName), Qt::FindDirectChildrenOnly);
        if (frame.isNull() && !available.isEmpty())
            new FrameFit(window, available);
    }
    const bool rises = entrance == Entrance::rise && animationsEnabled();
    if (entrance == Entrance::rise) {
        window->setWindowOpacity(rises ? 0.0 : 1.0);
        window->move(rises ? end + QPoint(0, windowEntranceRise) : end);
    } else if (entrance == Entrance::centred) {
        window->move(end);
    }
    bringForward(window);
    if (rises) {
        animate(window, "windowOpacity", 1.0, windowEntranceMs, QEasingCurve::InOutQuad);
        animate(window, "pos", end, windowEntranceMs, QEasingCurve::InOutQuad);
    }
}

} // namespace

QPoint centredOrigin(const QRect& available, const QSize& size)
{
    const QPoint centred(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2);
    // A window larger than the free area (a small screen at scale 2) keeps its title bar and its top-left
    // controls on screen; the rest goes past the right and bottom edges.
    return keptInside(QRect(centred, size), available).topLeft();
}

QSize openingSize(QSize size, QSize minimum, const QRect& available, QSize frame)
{
    if (available.isEmpty())
        return size;
    return size.boundedTo(available.size() - frame).expandedTo(minimum);
}

void present(QWidget* window, Entrance entrance, QScreen* screen)
{
    enter(window, entrance, screen, {});
}

void presentWithEntrance(QWidget* window, QSize size)
{
    enter(window, Entrance::rise, nullptr, size);
}

} // namespace ui
