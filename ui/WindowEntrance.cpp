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

// The animation that moves `window` into place while it is under way; none once it is there.
QPropertyAnimation* moveUnderWay(QWidget* window)
{
    const auto animations = window->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* animation : animations)
        if (animation->targetObject() == window && animation->propertyName() == "pos"
            && animation->state() != QAbstractAnimation::Stopped)
            return animation;
    return nullptr;
}

// A window placed before the window system had framed it. Its size is decided once the frame is known and
// the window is on screen: small enough, and the window moved far enough, for the frame to fit the free area
// too (a title bar adds to its height). Not sooner: a window manager that has framed the window but is still
// taking it in (openbox on a loaded machine) ends by placing it at the size it found, and a size asked
// meanwhile is lost; it puts the window on screen once it is done.
// From then on the fit holds against the window manager's late answers: one late to answer (openbox with a
// compositor) tells the window of a size it had before it was fitted, after the window asked for the fitted
// one, and Qt, taking that size for the window's, asks for it again with the entrance's next move; such a
// size is fitted again. The first other size or place the window system tells of is the user's (or comes
// from anything but Lumivo): the fit ends there, and the entrance's move with it, and the window is the
// user's, also where it is larger than the screen. A child of the window, gone then, once the window is
// hidden (shown again, it is placed anew), goes to another screen, or is made full screen or maximised.
class FrameFit final : public QObject {
public:
    // `start` and `end`: where the entrance takes the window's frame from and to.
    FrameFit(QWidget* window, QScreen* screen, const QRect& available, QPoint start, QPoint end)
        : QObject(window), m_window(window), m_screen(screen), m_available(available), m_end(end),
          m_placed(QRect(start, QSize(1, 1)).united(QRect(end, QSize(1, 1))))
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
            if (type == QEvent::Hide
                || (type == QEvent::WindowStateChange
                    && (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))) {
                finish();
                return false;
            }
            if (type == QEvent::Show)
                watchHandle();
            else if (type != QEvent::Move && type != QEvent::Resize)
                return false;
        } else if (watched != m_handle
                   || (type != QEvent::Expose && type != QEvent::Move && type != QEvent::Resize)) {
            return false;
        }
        if (!m_handle || !m_window->isVisible())
            return false;
        if (m_decided) {
            if (!ownPlacement())
                userTookIt();
            else if (!fits(m_window->size()) || !fits(m_handle->size()))
                fitSoon();
            return false;
        }
        remember(m_before, m_window->size());
        remember(m_before, m_handle->size());
        if (m_handle->isExposed() && !frameOf(m_window).isNull()) {
            m_decided = true;
            m_margins = m_handle->frameMargins();
            fitSoon();
        }
        return false;
    }

private:
    // The window's own window, made as it is first shown: it says when the window is on screen, and has the
    // size the window system last gave or was last asked for. The window hears of that size later, and not at
    // all when the window system ends at a size it had told before.
    void watchHandle()
    {
        QWindow* handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        m_handle = handle;
        handle->installEventFilter(this);
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            if (screen != m_screen)
                finish();
        });
    }
    // Whether the window is where and as large as Lumivo placed it, by what the window system last told or
    // was last asked (it has the window system's word before the window hears of it): anything while the
    // window is framed and placed; then a size it had before it was fitted, wherever it is said to be (a late
    // answer), or a fitted size on the entrance's way.
    bool ownPlacement() const
    {
        const QSize size = m_handle->size();
        if (!m_decided || m_before.contains(size))
            return true;
        if (!m_fitted.contains(size))
            return false;
        // A window manager may also keep the window where it stood before it was framed, its frame around it.
        constexpr int slack = 2; // device pixels rounded at a fractional scale
        const QPoint frame = m_handle->position() - QPoint(m_margins.left(), m_margins.top());
        return m_placed.adjusted(-m_margins.left() - slack, -m_margins.top() - slack, slack, slack).contains(frame);
    }
    static void remember(QList<QSize>& sizes, QSize size)
    {
        if (!sizes.contains(size))
            sizes.append(size);
    }
    QSize frame() const { return QSize(m_margins.left() + m_margins.right(), m_margins.top() + m_margins.bottom()); }
    bool fits(QSize size) const { return openingSize(size, minimumOf(m_window), m_available, frame()) == size; }
    // Once the window system's change has been taken in.
    void fitSoon()
    {
        if (m_fitQueued)
            return;
        m_fitQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_fitQueued = false;
            if (m_done || !m_handle || !m_window->isVisible())
                return;
            if (ownPlacement())
                fit();
            else
                userTookIt();
        });
    }
    // The window and its window both at the fitted size: Qt asks for the window's own size as it moves it.
    void fit()
    {
        const QSize size = openingSize(m_handle->size(), minimumOf(m_window), m_available, frame());
        remember(m_fitted, size);
        // Where its entrance ends, never where the window system said it was: a late answer tells of a place
        // the entrance has left since.
        m_end = keptInside(QRect(m_end, size + frame()), m_available).topLeft();
        m_placed |= QRect(m_end, QSize(1, 1));
        if (QPropertyAnimation* entering = moveUnderWay(m_window)) {
            entering->setEndValue(m_end);
            if (m_window->size() != size)
                m_window->resize(size);
            else if (m_handle->size() != size)
                m_handle->resize(size);
            return;
        }
        const QRect target(m_end + QPoint(m_margins.left(), m_margins.top()), size);
        if (m_window->geometry() != target)
            m_window->setGeometry(target);
        else if (m_handle->geometry() != target)
            m_handle->setGeometry(target);
    }
    // The window is the user's: Lumivo neither moves nor sizes it again while it is shown.
    void userTookIt()
    {
        if (QPropertyAnimation* entering = moveUnderWay(m_window))
            entering->stop();
        finish();
    }
    void finish()
    {
        m_done = true;
        m_window->removeEventFilter(this);
        if (m_handle) {
            m_handle->removeEventFilter(this);
            disconnect(m_handle, nullptr, this, nullptr);
        }
        deleteLater();
    }

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    QPointer<QScreen> m_screen;
    QRect m_available;
    QPoint m_end;
    // The window manager's frame around the window as it took the window in. Asked later, Qt may measure the
    // frame the window manager has just given the window against the size it had before.
    QMargins m_margins;
    QRect m_placed;        // where the frame goes on the entrance's way, from its start to its ends
    QList<QSize> m_before; // the sizes the window had before it was fitted
    QList<QSize> m_fitted; // and the ones the fit asked for
    bool m_decided = false;
    bool m_fitQueued = false;
    bool m_done = false;
};

void enter(QWidget* window, Entrance entrance, QScreen* screen, QSize size)
{
    if (!window)
        return;
    // The keys go back to where they are now, unless that is this window, asked for again.
    if (QWidget* opener = alertOwner(); opener != window)
        returnKeysOnClose(window, opener);
    const bool rises = entrance == Entrance::rise && animationsEnabled();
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
        const QPoint start = rises ? end + QPoint(0, windowEntranceRise) : end;
        // Each opening is placed anew.
        delete window->findChild<FrameFit*>(QLatin1String(frameFitObjectName), Qt::FindDirectChildrenOnly);
        if (frame.isNull() && !available.isEmpty())
            new FrameFit(window, screen, available, start, end);
        if (entrance == Entrance::rise)
            window->setWindowOpacity(rises ? 0.0 : 1.0);
        window->move(start);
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
