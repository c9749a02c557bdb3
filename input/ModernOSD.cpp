/*
 * Draws and manages on-screen level indicators, one floating panel per display identifier.
 * ModernOSDManager keeps a map from identifier to a guarded OSDPanel, makes the panel on first
 * presentation, hands it the view and shows it. OSDPanel is a frameless, focus-less,
 * input-transparent top window whose shape follows its OSDViewWidget's outline; each show places
 * it on the display's screen, resets its opacity and restarts a hold timer that ends in an opacity
 * fade and a hide. OSDViewWidget lays out a level pill (symbol, bar, number) above a label pill of
 * words, and glides the bar through its shownProgress property when a later view arrives.
 */
#include "platform/GuiApplication.h"

#include "input/ModernOSD.h"

#include "platform/Screens.h"
#include "platform/SharedInstance.h"
#include "platform/Variants.h"
#include "ui/Animation.h"
#include "ui/EffectsView.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"
#include "ui/WindowShape.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace {

// Layout sizes in points. With the 400 x 120 panel, the pills and their insets take 8 * 2 + 60 +
// 30 = 106, so the level pill sits at (8, 15, 384, 60) and the label pill's top at 75 + 8 = 83.
constexpr double outerInset = 8;     // around the level pill
constexpr double levelPillHeight = 60;
constexpr double symbolLeading = 16;
constexpr double symbolSize = 24;    // a 20 pt symbol with its side bearings
constexpr double barInset = 8;
constexpr double numberWidth = 32;
constexpr double numberTrailing = 8;
constexpr double labelPadding = 8;
constexpr double badgeSpacing = 4;
constexpr double labelPillHeight = 30;

// A function-local static, so every caller shares one finder, built on first use; while it is
// empty, screenFor falls back to the primary screen.
ModernOSDManager::ScreenFinder& screenFinder()
{
    static ModernOSDManager::ScreenFinder finder;
    return finder;
}

// Starts from the application's default font, so the family follows the system and only size and
// weight change.
QFont systemFont(double pointSize, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// The radius is half the shorter side, which turns any rect into a capsule: a 12-high track gets
// radius 6. An empty rect, such as the fill at level 0, draws nothing.
void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    QPainterPath path;
    const double radius = std::min(rect.height(), rect.width()) / 2;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

constexpr double labelPillRadius = 16;

} // namespace

// ---- OSDViewWidget -----------------------------------------------------------------------------

OSDViewWidget::OSDViewWidget(QWidget* parent) : QWidget(parent)
{
    // Only the painted pills show; the rest of the widget stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(panelWidth, panelHeight);
    // The watcher belongs to the widget; on a scheme change it repaints, so colours read through
    // currentColorScheme are fetched anew. qOverload picks the argument-free update.
    auto* watcher = new ui::SchemeWatcher(this);
    connect(watcher, &ui::SchemeWatcher::changed, this, qOverload<>(&QWidget::update));
}

void OSDViewWidget::setView(const OSDView& view)
{
    // A widget that has never had a view still holds the default, empty symbol name; that first
    // view sets the bar at once instead of animating from 0.
    const bool first = m_view.sfSymbolName.isEmpty();
    m_view = view;
    // A zero maximum becomes 100, so fillRect never divides by zero.
    if (m_view.maxProgress == 0)
        m_view.maxProgress = 100;
    // The bar stops at the maximum: current 130 of 100 draws a full bar, while the number still
    // prints 130.
    const double target = std::min<double>(m_view.currentProgress, m_view.maxProgress);
    if (first) {
        setShownProgress(target);
    } else {
        // 200 ms ease on shownProgress; when no animation is returned, the level is set directly
        // so the bar still moves.
        m_progressAnimation = ui::animate(this, "shownProgress", target, 200, QEasingCurve::InOutQuad);
        if (!m_progressAnimation)
            setShownProgress(target);
    }
    update();
}

// The property setter the animation calls on each step; every call repaints.
void OSDViewWidget::setShownProgress(double progress)
{
    m_shownProgress = progress;
    update();
}

// The pills are centred vertically as one block; the worked numbers above give top = (120 - 106) /
// 2 = 7, plus the 8 inset.
QRectF OSDViewWidget::levelPillRect() const
{
    const double contentHeight = outerInset * 2 + levelPillHeight + labelPillHeight;
    const double top = (height() - contentHeight) / 2;
    return QRectF(outerInset, top + outerInset, width() - outerInset * 2, levelPillHeight);
}

// With the display flag set the symbol is alone and centred; otherwise it sits 16 in from the
// pill's left, at (24, 33) in the default layout.
QRectF OSDViewWidget::symbolRect() const
{
    const QRectF pill = levelPillRect();
    if (m_view.isSamsungSmartDisplay) // alone in the pill, it sits in the middle
        return QRectF(pill.center().x() - symbolSize / 2, pill.center().y() - symbolSize / 2, symbolSize, symbolSize);
    return QRectF(pill.left() + symbolLeading, pill.center().y() - symbolSize / 2, symbolSize, symbolSize);
}

// The bar runs from 8 past the symbol to 8 before the number column. Default numbers: left 48 + 8
// = 56, right 392 - 8 - 32 - 8 = 344, width 288, the same as fullBarWidth; its height is the
// view's, clamped to 1..60.
QRectF OSDViewWidget::trackRect() const
{
    if (m_view.isSamsungSmartDisplay)
        return {};
    const QRectF pill = levelPillRect();
    const double left = symbolRect().right() + barInset;
    const double right = pill.right() - numberTrailing - numberWidth - barInset;
    const double h = std::clamp(m_view.progressBarHeight, 1.0, levelPillHeight);
    return QRectF(left, pill.center().y() - h / 2, std::max(0.0, right - left), h);
}

// Uses the animated shownProgress, not the view's value, so the fill follows the glide: 50 of 100
// on a 288 track gives 144.
QRectF OSDViewWidget::fillRect() const
{
    QRectF track = trackRect();
    if (track.isEmpty())
        return {};
    const double fraction = std::clamp(m_shownProgress / double(m_view.maxProgress), 0.0, 1.0);
    track.setWidth(track.width() * fraction);
    return track;
}

// A 32-wide column ending 8 before the pill's right edge: x 352 to 384 by default.
QRectF OSDViewWidget::numberRect() const
{
    if (m_view.isSamsungSmartDisplay)
        return {};
    const QRectF pill = levelPillRect();
    return QRectF(pill.right() - numberTrailing - numberWidth, pill.top(), numberWidth, pill.height());
}

// The union of both pills; OSDPanel's window shape and the non-opaque backdrop both use it.
QPainterPath OSDViewWidget::outline() const
{
    const QRectF level = levelPillRect();
    QPainterPath path = roundedRect(level, level.height() / 2);
    path.addPath(roundedRect(labelPillRect(), labelPillRadius));
    return path;
}

// The name comes first in regular weight; each badge adds a bold word followed by a regular one,
// so badge words sit at indices 1-2 and 3-4.
QList<std::pair<QString, bool>> OSDViewWidget::labelWords() const
{
    QList<std::pair<QString, bool>> words{{tr("Lumivo"), false}};
    if (m_view.ultraBright)
        words << std::pair{tr("Ultra"), true} << std::pair{tr("Bright"), false};
    if (m_view.isSamsungSmartDisplay)
        words << std::pair{tr("Samsung"), true} << std::pair{tr("Smart"), false};
    return words;
}

QFont OSDViewWidget::labelFont(bool bold) const
{
    return systemFont(11, bold);
}

// Sums padding, each word's advance in its own weight, and 4 before each odd index, that is before
// each badge. With both badges: 16 + advances + 8.
double OSDViewWidget::labelWidth() const
{
    const auto words = labelWords();
    double w = labelPadding * 2;
    for (int i = 0; i < words.size(); ++i) {
        w += QFontMetricsF(labelFont(words[i].second)).horizontalAdvance(words[i].first);
        // Words of one badge touch; the name and each badge are apart.
        if (i > 0 && (i % 2) == 1)
            w += badgeSpacing;
    }
    return w;
}

// Never wider than the widget, centred horizontally, 8 below the level pill.
QRectF OSDViewWidget::labelPillRect() const
{
    const QRectF level = levelPillRect();
    const double w = std::min(labelWidth(), double(width()));
    return QRectF((width() - w) / 2, level.bottom() + outerInset, w, labelPillHeight);
}

// The text colour at 40 % alpha, so the fill, drawn in the full text colour, stands out on it.
QColor OSDViewWidget::trackColor() const
{
    QColor c = ui::palette(ui::currentColorScheme()).text;
    c.setAlphaF(0.4);
    return c;
}

QColor OSDViewWidget::fillColor() const
{
    const ui::ColorScheme scheme = ui::currentColorScheme();
    // Our backdrop is an opaque tint, not a blur: a grey or white level would hardly stand out from the
    // track or the pill, so the level is drawn in the text colour.
    return ui::palette(scheme).text;
}

// Paints in order: backdrop, symbol, track, fill, number, then the label words.
void OSDViewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const ui::Palette colors = ui::palette(scheme);

    // The pills' backdrop. Masked to the pills (no compositor), it is drawn opaque across the mask, so
    // no half-covered edge pixel shows black.
    QColor backdrop = ui::materialColor(ui::Material::hudWindow, scheme);
    // The shape's region is in window coordinates; subtracting this widget's offset in the window
    // moves it into widget coordinates before it clips a full-alpha fill. Without an opaque shape
    // the material colour fills just the outline, keeping its own alpha.
    if (ui::WindowShape* shape = ui::WindowShape::of(this); shape && shape->opaque()) {
        backdrop.setAlpha(255);
        painter.save();
        painter.setClipRegion(shape->region().translated(-mapTo(window(), QPoint(0, 0))));
        painter.fillRect(rect(), backdrop);
        painter.restore();
    } else {
        painter.fillPath(outline(), backdrop);
    }

    // The level pill.
    const QRectF symbol = symbolRect();
    const qreal dpr = devicePixelRatioF();
    // The pixmap is made at the device pixel ratio; its whole area is scaled into the 24-point
    // box.
    const QPixmap glyph = ui::symbolPixmap(m_view.sfSymbolName, int(symbolSize), colors.text, dpr);
    painter.drawPixmap(symbol, glyph, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
    if (!m_view.isSamsungSmartDisplay) {
        fillCapsule(painter, trackRect(), trackColor());
        fillCapsule(painter, fillRect(), fillColor());
        painter.setFont(systemFont(16));
        painter.setPen(colors.text);
        // Prints the uncapped current value as an unsigned integer.
        painter.drawText(numberRect(), Qt::AlignLeft | Qt::AlignVCenter, QString::asprintf("%u", m_view.currentProgress));
    }

    // The label pill.
    const QRectF label = labelPillRect();
    painter.setPen(colors.text);
    double x = label.left() + labelPadding;
    const auto words = labelWords();
    // The same spacing rule as labelWidth, so the words drawn fill exactly the width the pill was
    // sized to.
    for (int i = 0; i < words.size(); ++i) {
        if (i > 0 && (i % 2) == 1)
            x += badgeSpacing;
        const QFont font = labelFont(words[i].second);
        painter.setFont(font);
        const double w = QFontMetricsF(font).horizontalAdvance(words[i].first);
        painter.drawText(QRectF(x, label.top(), w + 1, label.height()), Qt::AlignLeft | Qt::AlignVCenter, words[i].first);
        x += w;
    }
}

// ---- OSDPanel ----------------------------------------------------------------------------------

OSDPanel::OSDPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      m_view(new OSDViewWidget(this))
{
    // WA_ShowWithoutActivating with WindowDoesNotAcceptFocus: appearing does not take focus from
    // the active window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Lumivo"));
    // The panel is exactly the view's size, with the view at its origin.
    setFixedSize(m_view->size());
    // The shape is computed on demand from the view's outline, moved into panel coordinates;
    // reshape asks for it again.
    m_shape = new ui::WindowShape(this, [this] { return m_view->outline().translated(m_view->pos()); });
}

OSDPanel::~OSDPanel()
{
    // Cancelling stops a pending hold from firing into a panel being destroyed.
    m_fadeOutTimer.cancel();
}

void OSDPanel::setContent(const OSDView& view)
{
    // Reshape comes after setView, since the label pill's new width depends on the view's badges.
    m_view->setView(view);
    // The label pill's width follows its badges.
    m_shape->reshape();
}

// Example: screen (0, 0, 1920, 1080) and height 120 give x = 960 - 200 = 760 and y = 1080 - 140 -
// 120 = 820.
QRect OSDPanel::placement(const QRect& screen, int height)
{
    return QRect(screen.x() + screen.width() / 2 - OSDViewWidget::panelWidth / 2,
                 screen.y() + screen.height() - 140 - height, OSDViewWidget::panelWidth, height);
}

void OSDPanel::show(uint32_t displayID, int ms)
{
    // Only a display that has a screen gets an indicator.
    bool hasScreen = false;
    for (const auto& screen : platform::screens::screens()) {
        // A screen matches when its numeric identifier in the device description equals displayID;
        // screens without a readable number are skipped.
        const auto number = platform::wholeNumber(screen.deviceDescription.value(QStringLiteral("NSScreenNumber")));
        if (number && uint32_t(*number) == displayID) {
            hasScreen = true;
            break;
        }
    }
    if (!hasScreen)
        return;
    // Placed on every presentation, so it follows the display when the arrangement changed.
    if (QScreen* screen = ModernOSDManager::screenFor(displayID)) {
        setScreen(screen);
        setGeometry(placement(screen->geometry(), height()));
    }
    present();
    scheduleFadeOut(ms);
}

void OSDPanel::present()
{
    // A fade under way would otherwise hide the panel in the middle of its new hold.
    if (m_fade) {
        m_fade->stop();
        m_fade->deleteLater();
        m_fade = nullptr;
    }
    // A stopped fade leaves the opacity partway down; this sets it back to full.
    setWindowOpacity(1.0);
    QWidget::show(); // a window that stays on top comes up front when shown
}

void OSDPanel::scheduleFadeOut(int ms)
{
    // Only the latest hold counts; the guarded pointer lets a callback that outlives the panel do
    // nothing.
    m_fadeOutTimer.cancel();
    QPointer<OSDPanel> self(this);
    m_fadeOutTimer = platform::Clock::shared().after(std::chrono::milliseconds(ms), [self] {
        if (self)
            self->fadeOut();
    });
}

void OSDPanel::fadeOut()
{
    // Clearing the handle makes fadeScheduled report false while the fade runs.
    m_fadeOutTimer.cancel();
    m_fadeOutTimer = {};
    QAbstractAnimation* fade = ui::animate(this, "windowOpacity", 0.0, fadeMilliseconds, QEasingCurve::InOutQuad);
    // Without an animation the panel hides at once.
    if (!fade) {
        hide();
        return;
    }
    m_fade = fade;
    connect(fade, &QAbstractAnimation::finished, this, [this, fade] {
        // A fade replaced by present no longer matches m_fade, so its finish leaves the panel
        // shown.
        if (m_fade == fade)
            hide();
    });
}

// ---- ModernOSDManager --------------------------------------------------------------------------

ModernOSDManager& ModernOSDManager::shared()
{
    // One manager for the process, from the shared-instance helper.
    return platform::SharedInstance<ModernOSDManager>::get();
}

void ModernOSDManager::present(uint32_t displayID, const OSDView& view)
{
    // operator[] inserts a null pointer for a new identifier; a null entry, new or left by a
    // deleted panel, gets a fresh parentless panel.
    QPointer<OSDPanel>& panel = m_panels[displayID];
    if (!panel)
        panel = new OSDPanel();
    panel->setContent(view);
    // Visible for 1000 ms, then a 500 ms fade.
    panel->show(displayID, OSDPanel::holdMilliseconds);
}

OSDPanel* ModernOSDManager::panel(uint32_t displayID) const
{
    // find, not operator[], so asking never inserts an entry.
    const auto it = m_panels.find(displayID);
    return it == m_panels.end() ? nullptr : it->second.data();
}

void ModernOSDManager::clearPanels()
{
    // Panels hide now and are deleted later; the emptied map makes the next presentation build new
    // ones.
    for (auto& [id, panel] : m_panels)
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    m_panels.clear();
}

void ModernOSDManager::setScreenFinder(ScreenFinder finder)
{
    // Static storage: the replacement applies to every later screenFor call.
    screenFinder() = std::move(finder);
}

QScreen* ModernOSDManager::screenFor(uint32_t displayID)
{
    // The finder is asked first; an empty finder or a null answer yields the primary screen.
    if (screenFinder())
        if (QScreen* screen = screenFinder()(displayID))
            return screen;
    return QGuiApplication::primaryScreen();
}

#include "moc_ModernOSD.cpp"
