#include "platform/GuiApplication.h"

#include "app/OverlayWindowMirror.h"

#include "platform/DisplayFacts.h"

#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

int channel(double v)
{
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

} // namespace

QScreen* OverlayWindowMirror::screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

OverlayWindowMirror::OverlayWindowMirror(ScreenFinder finder) : m_finder(std::move(finder))
{
}

OverlayWindowMirror::~OverlayWindowMirror()
{
    // Windows cannot outlive the application object; when it is gone, so are they for the desktop.
    if (!QCoreApplication::instance())
        return;
    for (auto& [id, widget] : m_widgets)
        delete widget.data();
}

QRect OverlayWindowMirror::placed(const QRect& frame, const QRect& simulated, const QRect& real)
{
    if (simulated.width() <= 0 || simulated.height() <= 0)
        return QRect(real.topLeft(), frame.size());
    const double sx = double(real.width()) / simulated.width();
    const double sy = double(real.height()) / simulated.height();
    const int x = real.x() + int(std::lround((frame.x() - simulated.x()) * sx));
    const int y = real.y() + int(std::lround((frame.y() - simulated.y()) * sy));
    return QRect(x, y, std::max(1, int(std::lround(frame.width() * sx))), std::max(1, int(std::lround(frame.height() * sy))));
}

void OverlayWindowMirror::update(const platform::windows::OverlayWindow& window)
{
    const auto name = platform::windows::realScreenName(window.displayID);
    QScreen* screen = name ? m_finder(*name) : nullptr;
    if (!screen) {
        remove(window.id);
        return;
    }
    QPointer<QWidget>& widget = m_widgets[window.id];
    if (!widget) {
        widget = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool
                                          | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint);
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, window.ignoresMouse);
        widget->setAutoFillBackground(true);
        widget->setWindowTitle(QStringLiteral("Lumivo overlay"));
    }
    widget->setWindowFlag(Qt::WindowTransparentForInput, window.ignoresMouse);
    // Extended-range content shows as its clear colour, as far as a normal screen can.
    const platform::windows::Colour colour = window.extendedRange.value_or(window.background);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(channel(colour[0]), channel(colour[1]), channel(colour[2])));
    widget->setPalette(palette);
    widget->setWindowOpacity(std::clamp(window.alpha * (window.extendedRange ? 1.0 : colour[3]), 0.0, 1.0));
    widget->setScreen(screen);
    widget->setGeometry(placed(window.frame, platform::displays::bounds(window.displayID), screen->geometry()));
    widget->setVisible(window.visible);
}

void OverlayWindowMirror::remove(platform::windows::WindowID id)
{
    const auto it = m_widgets.find(id);
    if (it == m_widgets.end())
        return;
    delete it->second.data();
    m_widgets.erase(it);
}

QWidget* OverlayWindowMirror::widget(platform::windows::WindowID id) const
{
    const auto it = m_widgets.find(id);
    return it == m_widgets.end() ? nullptr : it->second.data();
}

void installOverlayWindowMirror()
{
    platform::windows::setMirror(std::make_shared<OverlayWindowMirror>());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { platform::windows::setMirror(nullptr); });
}
