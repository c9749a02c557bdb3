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

// A window placed before the window system had framed it. Its size is decided once the frame is known and
// the window is on screen: small enough, and the window moved far enough, for the frame to fit the free area
// too (a title bar adds to its height). Not sooner: a window manager that has framed the window but is still
// taking it in (openbox on a loaded machine) ends by placing it at the size it found, and a size asked
// meanwhile is lost; it puts the window on screen once it is done. From then on, while it is shown, a size
// the window system gives it that does not fit is fitted again: a window manager late to answer (openbox
// with a compositor) tells the window of the size it first had after the window asked for a smaller one,
// and Qt, taking that size for the window's, asks for it again with the entrance's next move. A child of the
// window, gone once it is hidden, goes to another screen, or is made full screen or maximised (then its size
// is the window manager's).
class FrameFit final : public QObject {
public:
    // `end`: where the entrance takes the window's frame.
    FrameFit(QWidget* window, QScreen* screen, const QRect& available, QPoint end)
        : QObject(window), m_window(window), m_screen(screen), m_available(available), m_end(end)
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
            if (!fits(m_window->size()) || !fits(m_handle->size()))
                fitSoon();
        } else if (m_handle->isExposed() && !frameOf(m_window).isNull()) {
            m_decided = true;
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
    bool fits(QSize size) const { return openingSize(size, minimumOf(m_window), m_available, frameOf(m_window)) == size; }
    // Once the window system's change has been taken in.
    void fitSoon()
    {
        if (m_fitQueued)
            return;
        m_fitQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_fitQueued = false;
            if (!m_done && m_handle && m_window->isVisible())
                fit();
        });
    }
    // The window and its window both at the fitted size: Qt asks for the window's own size as it moves it.
    void fit()
    {
        const QSize frame = frameOf(m_window);
        const QSize size = openingSize(m_handle->size(), minimumOf(m_window), m_available, frame);
        // Where its entrance ends, never where the window system said it was: a late answer tells of a place
        // the entrance has left since.
        m_end = keptInside(QRect(m_end, size + frame), m_available).topLeft();
        if (QPropertyAnimation* entering = runningMove(m_window)) {
            entering->setEndValue(m_end);
            if (m_window->size() != size)
                m_window->resize(size);
            else if (m_handle->size() != size)
                m_handle->resize(size);
            return;
        }
        const QMargins margins = m_handle->frameMargins();
        const QRect target(m_end + QPoint(margins.left(), margins.top()), size);
        if (m_window->geometry() != target)
            m_window->setGeometry(target);
        else if (m_handle->geometry() != target)
            m_handle->setGeometry(target);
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
            new FrameFit(window, screen, available, end);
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
