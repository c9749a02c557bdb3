#include "platform/GuiApplication.h"

#include "app/FloatingPanel.h"

#include "platform/WindowSystem.h"
#include "ui/Animation.h"
#include "ui/EffectsView.h"
#include "ui/ModalDialogs.h"
#include "ui/ScreenFit.h"
#include "ui/ViewState.h"
#include "ui/WindowShape.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

namespace {
constexpr double cornerRadius = 16;
constexpr double borderWidth = 0.3;
// How often the panel asks again for a pointer another program holds (a drag, a grab of its own).
constexpr int pointerRetryMs = 150;
} // namespace

FloatingPanel::FloatingPanel(const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("FloatingPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // It goes when an alert takes its activation: alerts it asks for stand on their own.
    ui::setClosesOnDeactivation(this);
    m_background = new ui::EffectsView(ui::Material::popover, this);
    m_background->setCornerRadius(cornerRadius);
    m_background->setBorderWidth(borderWidth);
    // Without a compositor its round corners would show black.
    new ui::WindowShape(this, [this] {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        return outline;
    });
    m_pointerRetry = new QTimer(this);
    m_pointerRetry->setSingleShot(true);
    m_pointerRetry->setInterval(pointerRetryMs);
    connect(m_pointerRetry, &QTimer::timeout, this, [this] {
        if (!m_holdsPointer)
            holdPointer();
    });
    resize(100, 100);
}

void FloatingPanel::setContent(QWidget* content)
{
    delete m_content;
    m_content = content;
    if (!content)
        return;
    content->setParent(m_background);
    content->move(0, 0);
    m_sizeReporter = new ui::SizeReporter(content, [this](QSize size) { resizeToContent(size); });
    m_sizeReporter->setBound(QSize(QWIDGETSIZE_MAX, ui::screenHeightLimit(m_screenArea, screenMargin)));
    m_sizeReporter->reportNow();
    content->show();
}

void FloatingPanel::open()
{
    if (m_fading) {
        if (m_fade)
            m_fade->stop();
        m_fading = false;
        setWindowOpacity(1.0);
    }
    if (m_sizeReporter)
        m_sizeReporter->reportNow();
    show();
    // Its window is made anew when it moves to another X screen.
    windowHandle()->installEventFilter(this);
    // Sections and cards render as they come on screen, so only now is the content's size its own.
    if (m_sizeReporter)
        m_sizeReporter->reportNow();
    raise();
    activateWindow();
    // A platform that keeps a hidden window as its focus window (offscreen) announces no activation
    // when the same window comes back.
    if (QGuiApplication::focusWindow() == windowHandle() && !isActiveWindow())
        QApplication::setActiveWindow(this);
    // Opened again during its fade, it may have stayed active: no activation comes to take the pointer.
    holdPointer();
}

void FloatingPanel::holdPointer()
{
    QWindow* window = windowHandle();
    // Already held: asking again would find the pointer taken, by the panel itself.
    if (m_holdsPointer || !window || !isOpen() || !isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    // Losing activation tells of clicks elsewhere there (so it does on platforms without grabs).
    if (platform::windowsystem::windowManagerRuns(screen()))
        return;
    if (!m_watchingWindows) {
        qApp->installEventFilter(this);
        m_watchingWindows = true;
    }
    // Another program holds it (the panel opened during a drag, or during another program's grab): asked
    // again shortly. Qt's grab would report success all the same.
    m_holdsPointer = !platform::windowsystem::pointerHeldElsewhere(window) && window->setMouseGrabEnabled(true);
    if (!m_holdsPointer)
        m_pointerRetry->start();
}

void FloatingPanel::releasePointer()
{
    m_pointerRetry->stop();
    if (!m_holdsPointer)
        return;
    m_holdsPointer = false;
    // A menu of the panel that holds the pointer now keeps it: the release would end its grab too.
    if (QApplication::activePopupWidget())
        return;
    if (QWindow* window = windowHandle())
        window->setMouseGrabEnabled(false);
}

bool FloatingPanel::pressedOutside(const QMouseEvent& press) const
{
    const QPoint local = press.position().toPoint();
    // On another X screen a press comes with the panel's own origin as its place, and its global place on
    // that screen's root. (The origin itself lies outside the panel's rounded shape.)
    const bool elsewhere = local.isNull() && (mapToGlobal(local) - press.globalPosition().toPoint()).manhattanLength() > 2;
    return elsewhere || !rect().contains(local);
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A press outside reaches the panel's window only because it holds the pointer; seen before any of its
    // widgets.
    if (type == QEvent::MouseButtonPress && watched && watched == windowHandle()
        && pressedOutside(*static_cast<QMouseEvent*>(event))) {
        event->accept();
        Q_EMIT closeRequested();
        return true;
    }
    if ((type != QEvent::Show && type != QEvent::Hide) || watched == this || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    if (window->windowType() == Qt::Popup) {
        if (type == QEvent::Show) {
            // A menu or popover opened from the panel takes the pointer for as long as it is up.
            m_holdsPointer = false;
        } else {
            // Its grab ended with it: the panel takes the pointer back once it is the active window alone.
            QTimer::singleShot(0, this, [this] {
                if (!m_holdsPointer)
                    holdPointer();
            });
        }
        return false;
    }
    // A window that takes activation, above all an alert: clicks on it must reach it, not the panel.
    if (type == QEvent::Show && !ui::passesBy(window))
        releasePointer();
    return false;
}

void FloatingPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingPanel::fadeOut()
{
    if (!isVisible() || m_fading)
        return;
    m_fading = true;
    releasePointer();
    m_fade = ui::animate(this, "windowOpacity", 0.0, 300, QEasingCurve::InOutQuad);
    if (!m_fade) {
        finishFade();
        return;
    }
    connect(m_fade, &QAbstractAnimation::finished, this, &FloatingPanel::finishFade);
}

void FloatingPanel::finishFade()
{
    if (!m_fading)
        return;
    // Still fading while it hides: the loss of activation that hiding brings is no dismissal of its own.
    hide();
    m_fading = false;
    setWindowOpacity(1.0);
    Q_EMIT dismissed();
}

void FloatingPanel::setScreenArea(const QRect& available)
{
    if (available == m_screenArea)
        return;
    m_screenArea = available;
    if (m_sizeReporter)
        m_sizeReporter->setBound(QSize(QWIDGETSIZE_MAX, ui::screenHeightLimit(available, screenMargin)));
    if (m_natural.isValid())
        resizeToContent(m_natural);
}

void FloatingPanel::resizeToContent(QSize natural)
{
    if (natural.isEmpty())
        return;
    m_natural = natural;
    const QSize size = ui::fitToScreen(natural, m_screenArea, screenMargin).size;
    // A resize under way counts as done: the new size starts from where it was going.
    const QRect current = m_resizeTarget.isValid() ? m_resizeTarget : geometry();
    QRect target(current.topLeft(), size);
    if (m_keepsBottom)
        target.moveBottom(current.bottom());
    // Content that grew past the screen's edge moves the panel back onto it.
    target = ui::keptInside(target, m_screenArea);
    if (target == current)
        return;
    if (m_resize)
        m_resize->stop();
    m_resizeTarget = target;
    if (!isVisible() || !ui::animationsEnabled()) {
        setGeometry(target);
        return;
    }
    // After the current turn, so the content has finished laying itself out.
    QPointer<FloatingPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Where it is to go by now: a placement since may have moved it.
        self->m_resize = ui::animate(self, "geometry", self->m_resizeTarget, 200, QEasingCurve::InOutQuad);
    });
}

bool FloatingPanel::contentScrolls() const
{
    return ui::fitToScreen(m_natural, m_screenArea, screenMargin).scrolls;
}

void FloatingPanel::place(QPoint topLeft, bool keepsBottomEdge)
{
    if (m_resize)
        m_resize->stop();
    m_keepsBottom = keepsBottomEdge;
    m_resizeTarget = QRect(topLeft, m_resizeTarget.isValid() ? m_resizeTarget.size() : size());
    setGeometry(m_resizeTarget);
}

QSize FloatingPanel::targetSize() const
{
    return m_resizeTarget.isValid() ? m_resizeTarget.size() : size();
}

bool FloatingPanel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        holdPointer();
        Q_EMIT keyChanged(true);
        break;
    case QEvent::WindowDeactivate:
        releasePointer();
        Q_EMIT keyChanged(false);
        break;
    case QEvent::Hide:
        releasePointer();
        if (m_watchingWindows) {
            qApp->removeEventFilter(this);
            m_watchingWindows = false;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void FloatingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
}

#include "moc_FloatingPanel.cpp"
