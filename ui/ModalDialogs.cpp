#include "platform/GuiApplication.h"

#include "ui/ModalDialogs.h"

#include "ui/ScreenFit.h"

#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

constexpr const char* closesOnDeactivationProperty = "lumivoClosesOnDeactivation";
constexpr const char* keysBackObjectName = "lumivoKeysBack";

} // namespace

bool passesBy(const QWidget* window)
{
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return true;
    default:
        break;
    }
    return window->testAttribute(Qt::WA_ShowWithoutActivating) || window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)
        || window->windowFlags().testFlag(Qt::WindowTransparentForInput);
}

namespace {

// While a dialog runs: another window of the application that comes up or is activated brings it forward.
class KeepInFront : public QObject {
public:
    explicit KeepInFront(QDialog& dialog) : m_dialog(&dialog) { qApp->installEventFilter(this); }
    ~KeepInFront() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::WindowActivate && type != QEvent::Show && type != QEvent::ApplicationActivate)
            return false;
        if (type != QEvent::ApplicationActivate) {
            auto* window = qobject_cast<QWidget*>(watched);
            if (!window || !window->isWindow() || window == m_dialog || passesBy(window))
                return false;
        }
        // Only the dialog on top keeps itself there: one it opened in turn stays above it.
        if (!m_dialog || QApplication::activeModalWidget() != m_dialog || m_queued)
            return false;
        m_queued = true;
        // After the other window has finished coming up.
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            if (m_dialog && m_dialog->isVisible())
                bringForward(m_dialog);
        });
        return false;
    }

private:
    QPointer<QDialog> m_dialog;
    bool m_queued = false;
};

QRect availableAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Until the dialog is on screen: placed again whenever its size changes. A message box takes its final
// size (its text wrapped) only as it is shown, after it was placed from the size its unwrapped text gave.
class KeepPlaced : public QObject {
public:
    KeepPlaced(QDialog& dialog, QPointer<QWidget> owner) : m_dialog(dialog), m_owner(std::move(owner))
    {
        place();
        dialog.installEventFilter(this);
    }
    ~KeepPlaced() override { m_dialog.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Resize && !m_dialog.windowHandle()->isVisible())
            place();
        return false;
    }

private:
    void place()
    {
        const QRect ownerFrame = m_owner && m_owner->isVisible() ? m_owner->frameGeometry() : QRect();
        const QRect available = availableAt(ownerFrame.isEmpty() ? QCursor::pos() : ownerFrame.center());
        // The frame the window system adds is not known before the dialog is shown; its size stands for it.
        m_dialog.move(alertFrame(m_dialog.size(), ownerFrame, available).topLeft());
    }

    QDialog& m_dialog;
    QPointer<QWidget> m_owner;
};

// Gives the keys back to the window that `window` was opened from when it goes while it has them; a child
// of `window`.
class KeysBack final : public QObject {
public:
    explicit KeysBack(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(keysBackObjectName));
        window->installEventFilter(this);
    }
    QPointer<QWidget> opener;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && hasKeys())
            giveBack();
        return false;
    }

private:
    bool hasKeys() const
    {
        // By its Hide the application has let go of it as the active window; the window system's focus
        // is still on it.
        const QWindow* handle = m_window->windowHandle();
        return QApplication::activeWindow() == m_window || (handle && QGuiApplication::focusWindow() == handle);
    }
    void giveBack() const
    {
        QWidget* to = opener;
        if (!to || to == m_window || !to->isVisible() || to->isMinimized())
            return;
        // Activated, the window gives the keys to the control that had them, which it kept.
        to->activateWindow();
    }

    QWidget* m_window;
};

} // namespace

void returnKeysOnClose(QWidget* window, QWidget* opener)
{
    if (!window)
        return;
    auto* keysBack = window->findChild<KeysBack*>(QLatin1String(keysBackObjectName), Qt::FindDirectChildrenOnly);
    if (!keysBack)
        keysBack = new KeysBack(window);
    keysBack->opener = opener ? opener->window() : nullptr;
}

void setClosesOnDeactivation(QWidget* window)
{
    window->setProperty(closesOnDeactivationProperty, true);
}

QWidget* alertOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* active = QApplication::activeWindow();
    if (!active || passesBy(active) || active->property(closesOnDeactivationProperty).toBool())
        return nullptr;
    return active;
}

QRect alertFrame(QSize size, const QRect& owner, const QRect& available)
{
    QRect frame(QPoint(), size);
    const QRect around = owner.isEmpty() ? available : owner;
    if (!around.isEmpty())
        frame.moveCenter(around.center());
    return keptInside(frame, available);
}

QString breakableText(const QString& text)
{
    constexpr QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(text.size());
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        out.append(c);
        if (c.isSpace() || c == zeroWidthSpace) {
            run = 0;
            continue;
        }
        // A surrogate pair stays whole.
        if (c.isHighSurrogate())
            continue;
        if (++run == breakableTextRun && i + 1 < text.size() && !text[i + 1].isSpace()) {
            out.append(zeroWidthSpace);
            run = 0;
        }
    }
    return out;
}

void bringForward(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

int execInFront(QDialog& dialog, QWidget* owner)
{
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    // It belongs to its owner's window without becoming its child: a child would go with an owner closed
    // meanwhile, and the dialog lives on its caller's stack.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.winId();
    if (ownerWindow && ownerWindow->windowHandle())
        dialog.windowHandle()->setTransientParent(ownerWindow->windowHandle());
    dialog.ensurePolished();
    dialog.adjustSize();
    const KeepPlaced placed(dialog, ownerWindow);
    KeepInFront keep(dialog);
    returnKeysOnClose(&dialog, ownerWindow);
    // Brought forward once it is up: a window system that holds new windows back would leave it behind others.
    QTimer::singleShot(0, &dialog, [&dialog] { bringForward(&dialog); });
    return dialog.exec();
}

} // namespace ui
