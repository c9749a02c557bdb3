#include "platform/GuiApplication.h"

#include "app/OverlayWindowMirror.h"

#include "app/ApplicationLifetime.h"

#include "platform/Compositing.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/DisplayFacts.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

int channel(double v)
{
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// The order in which the 16 rows of each band darken: each next row halves the largest gap left.
constexpr int rowRank[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// How opaque the window is to look: its alpha, times its colour's own alpha (extended-range content
// shows its clear colour whole).
double opacityOf(const platform::windows::OverlayWindow& window)
{
    const platform::windows::Colour colour = window.extendedRange.value_or(window.background);
    return std::clamp(window.alpha * (window.extendedRange ? 1.0 : colour[3]), 0.0, 1.0);
}

// The overlay's own surface: its colour, with the opacity in its alpha channel. A window with an alpha
// channel is blended by the compositor as it is, with no shadow beneath it (one under a translucent window
// spanning the screen would darken the whole screen further); without a compositor the alpha is 1 and a
// shape mask lets the screen through. Not a tool window: Qt raises those before it maps them (see show).
class OverlaySurface final : public QWidget {
public:
    OverlaySurface()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                               | Qt::BypassWindowManagerHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QStringLiteral("Lumivo overlay"));
    }
    void setFill(const QColor& fill)
    {
        if (fill == m_fill)
            return;
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), m_fill);
    }

private:
    QColor m_fill = Qt::transparent;
};

} // namespace

QScreen* OverlayWindowMirror::screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

OverlayWindowMirror::OverlayWindowMirror(ScreenFinder finder)
    : m_finder(std::move(finder)), m_compositing(std::make_unique<platform::compositing::Watcher>())
{
    QObject::connect(m_compositing.get(), &platform::compositing::Watcher::changed, m_compositing.get(),
                     [this] { compositingChanged(); });
}

OverlayWindowMirror::~OverlayWindowMirror()
{
    // Windows cannot outlive the application object; when it is gone, so are they for the desktop.
    if (!QCoreApplication::instance())
        return;
    for (auto& [id, shown] : m_shown)
        delete shown.widget.data();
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

int OverlayWindowMirror::lineLevel(double opacity)
{
    if (!std::isfinite(opacity))
        return 0;
    return int(std::clamp(std::lround(opacity * 16.0), 0L, 15L));
}

QRegion OverlayWindowMirror::lines(QSize size, int level)
{
    QList<QRect> rows;
    if (size.isEmpty() || level <= 0)
        return {};
    // Neighbouring rows merge into one rectangle, so the list is a region as it is kept.
    for (int y = 0; y < size.height(); ++y) {
        if (rowRank[y % 16] >= level)
            continue;
        if (!rows.isEmpty() && rows.last().bottom() == y - 1)
            rows.last().setBottom(y);
        else
            rows.append(QRect(0, y, size.width(), 1));
    }
    QRegion region;
    region.setRects(rows.constData(), int(rows.size()));
    return region;
}

void OverlayWindowMirror::update(const platform::windows::OverlayWindow& window)
{
    const auto name = platform::windows::realScreenName(window.displayID);
    QScreen* screen = name ? m_finder(*name) : nullptr;
    if (!screen) {
        remove(window.id);
        return;
    }
    Shown& shown = m_shown[window.id];
    shown.window = window;
    show(shown);
}

void OverlayWindowMirror::show(Shown& shown)
{
    const platform::windows::OverlayWindow& window = shown.window;
    const auto name = platform::windows::realScreenName(window.displayID);
    QScreen* screen = name ? m_finder(*name) : nullptr;
    if (!screen)
        return;
    const double opacity = opacityOf(window);
    const bool composited = m_compositing->active();
    const int level = lineLevel(opacity);
    // Nothing to draw: no window at all, rather than one a desktop without a compositor shows black.
    const bool drawn = window.visible && !window.closed && (composited ? opacity > 0.0 : level > 0);
    QPointer<QWidget>& widget = shown.widget;
    if (!drawn) {
        if (widget)
            widget->hide();
        return;
    }
    bool typed = true;
    if (!widget) {
        widget = new OverlaySurface;
        typed = false;
    }
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, window.ignoresMouse);
    const Qt::WindowFlags flags = widget->windowFlags();
    widget->setWindowFlag(Qt::WindowTransparentForInput, window.ignoresMouse);
    typed = typed && widget->windowFlags() == flags;
    const platform::windows::Colour colour = window.extendedRange.value_or(window.background);
    QColor fill(channel(colour[0]), channel(colour[1]), channel(colour[2]));
    if (composited)
        fill.setAlphaF(float(opacity));
    static_cast<OverlaySurface*>(widget.data())->setFill(fill);
    widget->setScreen(screen);
    widget->setGeometry(placed(window.frame, platform::displays::bounds(window.displayID), screen->geometry()));
    if (!typed) {
        // Made, or made anew for its new flags, which also give it its type again.
        widget->winId();
        platform::compositing::drawWithoutEffects(widget->windowHandle());
    }
    if (composited) {
        if (!widget->mask().isEmpty())
            widget->clearMask();
    } else {
        // Made again only when it changes: a slider's drag sends many alphas of the same level.
        if (shown.maskLevel != level || shown.maskSize != widget->size() || widget->mask().isEmpty()) {
            shown.maskLevel = level;
            shown.maskSize = widget->size();
            widget->setMask(lines(widget->size(), level));
        }
        if (!m_toldLined.contains(*name)) {
            m_toldLined.insert(*name);
            platform::printLine(platform::consoleLine(u"[Overlay] No compositing manager runs, so the screen \"%1\" is dimmed with "
                                                      u"dark lines; a compositing manager dims it evenly.",
                                                      *name));
        }
    }
    const bool mapping = !widget->isVisible();
    widget->show();
    // Raised over what was made since only once mapped: a compositor that hears of a window's restacking
    // before its map (xcompmgr) works its shadow out before it knows the window's alpha, and keeps it.
    if (mapping)
        widget->raise();
}

void OverlayWindowMirror::compositingChanged()
{
    if (m_compositing->active())
        m_toldLined.clear();
    for (auto& [id, shown] : m_shown)
        show(shown);
}

void OverlayWindowMirror::remove(platform::windows::WindowID id)
{
    const auto it = m_shown.find(id);
    if (it == m_shown.end())
        return;
    delete it->second.widget.data();
    m_shown.erase(it);
}

QWidget* OverlayWindowMirror::widget(platform::windows::WindowID id) const
{
    const auto it = m_shown.find(id);
    return it == m_shown.end() ? nullptr : it->second.widget.data();
}

void installOverlayWindowMirror(ApplicationLifetime& lifetime)
{
    platform::windows::setMirror(std::make_shared<OverlayWindowMirror>());
    // The records are global; the mirror and its windows go with the application, however main ends.
    lifetime.onEnd([] { platform::windows::setMirror(nullptr); });
}
