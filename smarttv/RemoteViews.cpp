/*
 * Builds the Samsung and LG remote panels. RemoteView lays out a header with a status dot, a
 * status line and a window button above a block of RemoteButtons, and each button's action
 * forwards a key or a mute toggle to the display's controller. remoteStatus turns a controller's
 * connection state into a sentence and a connected flag. The view refreshes on the display's, the
 * display store's and the controllers' own signals, which queueRefresh merges into one refresh on
 * the next event-loop turn. A detached view paints its own background and offers Close; an
 * embedded one offers Pop Out.
 */
#include "smarttv/RemoteViews.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "panel/SmartSetViews.h"
#include "platform/Clock.h"
#include "smarttv/RemoteWindow.h"
#include "ui/EffectsView.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace smarttv {
namespace {

using SamsungState = SamsungSmartControlConnectionState;
using LGState = LGSmartControlConnectionState;

// The press spring runs as a click lands, the release spring when its delayed release fires, and
// the hover spring on enter and leave.
constexpr ui::Spring hoverSpring{0.2, 0.82};
constexpr ui::Spring pressSpring{0.18, 0.72};
constexpr ui::Spring releaseSpring{0.22, 0.8};
// Insets of the card's button decoration around the symbol frame.
constexpr int decorationX = 8;
constexpr int decorationY = 4;
// The side of a key's symbol pixmap, drawn centred in its outline.
constexpr int symbolSide = 18;
// A 22-pixel header button with a 16-pixel symbol leaves (22 - 16) / 2 = 3 pixels of margin on
// each side.
constexpr int headerButtonSide = 22;
constexpr int headerSymbolSide = 16;

QString localized(const char* text)
{
    return QCoreApplication::translate("RemoteViews", text);
}

QColor systemRed(ui::ColorScheme scheme)
{
    // Deep enough to read as text on either backdrop.
    return scheme == ui::ColorScheme::dark ? QColor(255, 105, 97) : QColor(215, 0, 21);
}

QColor systemGreen(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
}

// The full SmarttV controller reports its exact state; any other implementation of the global
// interface only says whether it is authorised, read as connectedAndAuthorised or needsSetup.
std::optional<SamsungState> samsungState(const ::SamsungSmartController* controller)
{
    if (!controller)
        return std::nullopt;
    if (const auto* real = dynamic_cast<const SamsungSmartController*>(controller))
        return real->connectionState();
    return controller->isConnectedAndAuthorised() ? SamsungState::connectedAndAuthorised : SamsungState::needsSetup;
}

// As for Samsung: only the full controller reports its exact state, others read as connected or
// needsSetup.
std::optional<LGState> lgState(const ::LGSmartController* controller)
{
    if (!controller)
        return std::nullopt;
    if (const auto* real = dynamic_cast<const LGSmartController*>(controller))
        return real->connectionState();
    return controller->isConnected() ? LGState::connected : LGState::needsSetup;
}

// The status text in one line, cut in the middle when it does not fit.
class StatusLabel : public QWidget {
public:
    explicit StatusLabel(QWidget* parent) : QWidget(parent)
    {
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setStatus(const RemoteStatus& status)
    {
        m_status = status;
        setAccessibleName(status.text);
        setToolTip(ui::plainToolTip(status.text)); // the whole line, also when it is cut short; it names the set
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // Room for the whole text when it fits: rendering at another scale can set it a little wider.
        const QFontMetricsF metrics(font());
        // Example: an advance of 200.4 pixels gives 201 + 4 = 205; the width is capped at 320 and
        // paintEvent elides whatever does not fit.
        const int whole = int(std::ceil(metrics.horizontalAdvance(m_status.text))) + 4;
        return {std::min(whole, 320), int(std::ceil(metrics.height()))};
    }
    // The label may shrink to 40 pixels wide, leaving the rest to middle elision.
    QSize minimumSizeHint() const override { return {40, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ui::ColorScheme scheme = ui::currentColorScheme();
        // Connected status reads in the secondary text colour, anything else in red.
        p.setPen(m_status.connected ? ui::palette(scheme).secondaryText : systemRed(scheme));
        // Eliding in the middle keeps the start of the sentence and the end of the set's name.
        const QString shown = QFontMetrics(font()).elidedText(m_status.text, Qt::ElideMiddle, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    RemoteStatus m_status;
};

class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setConnected(bool connected)
    {
        m_connected = connected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::ColorScheme scheme = ui::currentColorScheme();
        p.setPen(Qt::NoPen);
        p.setBrush(m_connected ? systemGreen(scheme) : systemRed(scheme));
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }

private:
    bool m_connected = false;
};

// A plain symbol button of the header (pop out, close).
class HeaderButton : public QAbstractButton {
public:
    // `secondary` draws in the secondary text colour; the detached view's close button uses it.
    HeaderButton(const QString& symbol, const QString& tooltip, bool secondary, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol), m_secondary(secondary)
    {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(headerButtonSide, headerButtonSide);
        ui::makeKeyboardButton(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ui::Palette colors = ui::palette(ui::currentColorScheme());
        QColor ink = m_secondary ? colors.secondaryText : colors.text;
        // A held button draws its symbol at 60% opacity.
        if (isDown())
            ink.setAlphaF(0.6);
        const QPixmap pm = ui::symbolPixmap(m_symbol, headerSymbolSide, ink, devicePixelRatioF());
        const qreal offset = (headerButtonSide - headerSymbolSide) / 2.0;
        p.drawPixmap(QRectF(offset, offset, headerSymbolSide, headerSymbolSide), pm, QRectF(pm.rect()));
        if (ui::showsFocusRing(this))
            ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), headerButtonSide / 2.0);
    }

private:
    QString m_symbol;
    bool m_secondary;
};

// No margins and centred alignment, so nested rows add only their spacing.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

// The layouts' spacing between two buttons' outlines.
int between(int spacing)
{
    // Each RemoteButton reaches `margin` beyond its outline on every side, so two neighbours
    // already sit 2 * margin apart; subtracting that leaves exactly `spacing` between outlines. A
    // spacing below 2 * margin becomes 0.
    return std::max(0, spacing - 2 * RemoteButton::margin);
}

// What a stack without a spacing of its own leaves between its items, and the default margin.
constexpr int defaultSpacing = 8;

// The direction pad: Left, a column of Up, OK and Down, then Right. `make` makes the i-th of these
// buttons from its name and symbol.
QHBoxLayout* directionPad(int spacing, const std::function<RemoteButton*(int i, const QString& name, const QString& symbol)>& make)
{
    // Row and column get the same spacing, so the pad's outlines are spaced equally both ways.
    auto* pad = row(between(spacing));
    auto* middle = column(between(spacing));
    // Indices 0 to 4 are Left, Up, OK, Down and Right; a caller's key array must list its keys in
    // this order.
    pad->addWidget(make(0, localized("Left"), QStringLiteral("arrow.left")));
    middle->addWidget(make(1, localized("Up"), QStringLiteral("arrow.up")));
    middle->addWidget(make(2, localized("OK"), QStringLiteral("dot.circle")));
    middle->addWidget(make(3, localized("Down"), QStringLiteral("arrow.down")));
    pad->addLayout(middle);
    pad->addWidget(make(4, localized("Right"), QStringLiteral("arrow.right")));
    // Tab goes row by row: Up, then Left, OK and Right, then Down.
    ui::setTabInReadingOrder(pad);
    return pad;
}

} // namespace

QString remoteDisplayName(const Display& display)
{
    DisplayPreferencesStore::ReadOnlyScope readOnly; // a redraw never writes a record
    return shownDisplayName(display);
}

RemoteStatus samsungRemoteStatus(std::optional<SamsungState> state, const QString& displayName)
{
    // This wording covers needsSetup, any state without its own case, and a missing controller
    // through value_or.
    const char* words = QT_TRANSLATE_NOOP("RemoteViews", "Not connected to ");
    switch (state.value_or(SamsungState::needsSetup)) {
    case SamsungState::connecting:
        words = QT_TRANSLATE_NOOP("RemoteViews", "Connecting to ");
        break;
    case SamsungState::connected:
        words = QT_TRANSLATE_NOOP("RemoteViews", "Waiting for permission on ");
        break;
    case SamsungState::connectedAndAuthorised:
        words = QT_TRANSLATE_NOOP("RemoteViews", "Connected to ");
        break;
    default:
        break;
    }
    // Only connectedAndAuthorised counts as connected, so a set waiting for permission shows red.
    // Example: connecting with the name "Living Room" gives "Connecting to Living Room" and false.
    return {localized(words) + displayName, state == SamsungState::connectedAndAuthorised};
}

RemoteStatus lgRemoteStatus(std::optional<LGState> state, const QString& displayName)
{
    // A nullopt state compares unequal to connected, so a display without a controller reads as
    // not connected.
    const bool connected = state == LGState::connected;
    return {(connected ? localized("Connected to ") : localized("Not connected to ")) + displayName, connected};
}

RemoteStatus remoteStatus(const Display& display, RemoteKind kind)
{
    const QString name = remoteDisplayName(display);
    if (kind == RemoteKind::samsung)
        return samsungRemoteStatus(samsungState(display.samsungController().get()), name);
    return lgRemoteStatus(lgState(display.lgController().get()), name);
}

// MARK: RemoteButton

RemoteButton::RemoteButton(const QString& name, const QString& title, const QString& symbol,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_action(std::move(action))
{
    // The accessible name is also what keyButton looks keys up by.
    setAccessibleName(name);
    // An empty title leaves the button without a tooltip.
    if (!title.isEmpty())
        setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::makeKeyboardButton(this);
    // Keyboard activation emits clicked too, so it gets the same animation and action as a mouse
    // click.
    connect(this, &QAbstractButton::clicked, this, &RemoteButton::press);
}

void RemoteButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QRect RemoteButton::outlineRect() const
{
    // The outline is the symbol frame plus the decoration insets, set `margin` in from the
    // widget's corner.
    return {margin, margin, frameWidth + 2 * decorationX, frameHeight + 2 * decorationY};
}

QSize RemoteButton::sizeHint() const
{
    // The widget adds `margin` around the outline on all four sides.
    return outlineRect().size() + QSize(2 * margin, 2 * margin);
}

void RemoteButton::setScale(qreal scale)
{
    m_scale = scale;
    update();
}

void RemoteButton::setLift(qreal lift)
{
    m_lift = lift;
    update();
}

// Pressed wins over hovered: 0.92 while pressed, 1.03 when hovered, otherwise 1.0.
qreal RemoteButton::targetScale() const
{
    if (m_pressed)
        return 0.92;
    return m_hovered ? 1.03 : 1.0;
}

// Hover animates scale and lift; a lift of 0.03 becomes a white fill of alpha int(0.03 * 255) = 7.
void RemoteButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    ui::animate(this, "scale", targetScale(), hoverSpring);
    ui::animate(this, "lift", hovered ? 0.03 : 0.0, hoverSpring);
}

// No early return: each click re-targets the scale animation even when the button is already
// pressed.
void RemoteButton::setPressed(bool pressed, ui::Spring spring)
{
    m_pressed = pressed;
    ui::animate(this, "scale", targetScale(), spring);
}

void RemoteButton::press()
{
    setPressed(true, pressSpring);
    // The action may destroy the button, so the guard is checked before the release is scheduled.
    QPointer<RemoteButton> self(this);
    if (m_action)
        m_action();
    if (!self)
        return;
    // Every click releases its own press; a later click does not hold off an earlier release.
    platform::Clock::shared().after(releaseDelay, [self] {
        if (self)
            self->setPressed(false, releaseSpring);
    });
}

void RemoteButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void RemoteButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void RemoteButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    const QRectF box = QRectF(outlineRect());
    // Scaling about the outline's centre makes the button grow and shrink in place.
    p.translate(box.center());
    p.scale(m_scale, m_scale);
    p.translate(-box.center());

    QPainterPath outline;
    // Insetting by 0.3 keeps the 0.6-wide stroke inside the outline box.
    outline.addRoundedRect(box.adjusted(0.3, 0.3, -0.3, -0.3), 10, 10);
    if (m_lift > 0)
        p.fillPath(outline, QColor(255, 255, 255, std::clamp(int(m_lift * 255), 0, 255)));
    if (isDown())
        p.fillPath(outline, colors.outline);
    QColor stroke = colors.text;
    stroke.setAlphaF(0.4);
    p.setPen(QPen(stroke, 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    // A disabled button draws its symbol in the secondary text colour.
    const QColor ink = isEnabled() ? colors.text : colors.secondaryText;
    const QPixmap pm = ui::symbolPixmap(m_symbol, symbolSide, ink, devicePixelRatioF());
    const QRectF target(box.center().x() - symbolSide / 2.0, box.center().y() - symbolSide / 2.0, symbolSide, symbolSide);
    p.drawPixmap(target, pm, QRectF(pm.rect()));
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(p, box, 10);
}

// MARK: RemoteView

RemoteView::RemoteView(int spacing, const DisplayPtr& display, RemoteKind kind, bool isDetached, QWidget* parent)
    : QWidget(parent), m_display(display), m_kind(kind), m_detached(isDetached), m_spacing(spacing)
{
    setObjectName(kind == RemoteKind::samsung ? QStringLiteral("SamsungRemoteView") : QStringLiteral("LGRemoteView"));
    if (isDetached) {
        // The background sits below every other child and is kept at the view's full size in
        // resizeEvent.
        m_background = new ui::EffectsView(ui::Material::hudWindow, this);
        m_background->setCornerRadius(cornerRadius());
        m_background->lower();
        // The LG view is wider because its rows hold four keys, against three on the Samsung view.
        setFixedWidth(kind == RemoteKind::samsung ? 250 : 300);
    }

    auto* outer = new QVBoxLayout(this);
    const int inset = isDetached ? 18 : 12;
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->setSpacing(spacing);
    // An embedded view may not be squeezed below its minimum size.
    outer->setSizeConstraint(isDetached ? QLayout::SetDefaultConstraint : QLayout::SetMinimumSize);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* dot = new StatusDot(this);
    auto* label = new StatusLabel(this);
    label->setObjectName(QStringLiteral("remoteStatus"));
    m_dot = dot;
    m_statusLabel = label;
    header->addWidget(dot, 0, Qt::AlignVCenter);
    // Stretch 1 hands the label all spare width, so a long status is elided rather than pushing
    // the window button out.
    header->addWidget(label, 1, Qt::AlignVCenter);
    if (isDetached) {
        m_windowButton = new HeaderButton(QStringLiteral("xmark.circle.fill"), localized("Close Remote"), true, this);
        connect(m_windowButton, &QAbstractButton::clicked, this, &RemoteView::closeWindow);
    } else {
        m_windowButton = new HeaderButton(QStringLiteral("rectangle.on.rectangle"), localized("Pop Out Remote"), false, this);
        connect(m_windowButton, &QAbstractButton::clicked, this, &RemoteView::popOutWindow);
    }
    header->addWidget(m_windowButton, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    auto* block = new QVBoxLayout;
    block->setContentsMargins(0, 0, 0, 0);
    if (kind == RemoteKind::samsung)
        buildSamsung(block);
    else
        buildLG(block);
    outer->addLayout(block);
    outer->setAlignment(block, Qt::AlignHCenter);

    if (display) {
        // willChange comes before the change, so the read is deferred through queueRefresh.
        connect(display.get(), &Display::willChange, this, &RemoteView::queueRefresh);
        // New controllers need their own signals wired before the refresh reads them.
        connect(display.get(), &Display::controllersChanged, this, [this] {
            watchController();
            queueRefresh();
        });
    }
    // A new name for the display is saved to its preference record, which the store announces.
    connect(&DisplayStore::shared(), &DisplayStore::objectWillChange, this, &RemoteView::queueRefresh);
    auto* scheme = new ui::SchemeWatcher(this);
    // Colours are read at paint time, so a scheme change only needs a repaint.
    connect(scheme, &ui::SchemeWatcher::changed, this, [this] { update(); });
    watchController();
    // The first refresh is immediate so the view shows a status before it is first painted.
    refresh();
}

RemoteButton* RemoteView::addKey(const QString& name, const QString& title, const QString& symbol, std::function<void()> action)
{
    auto* button = new RemoteButton(name, title, symbol, std::move(action), this);
    // m_keys holds every key in the order built, for keyButton.
    m_keys.append(button);
    return button;
}

void RemoteView::buildSamsung(QLayout* block)
{
    using K = SamsungRemoteKey;
    const auto key = [this](const QString& name, const QString& symbol, K k) {
        // No tooltips on this remote, only names for assistive tools.
        return addKey(name, QString(), symbol, [this, k] { sendSamsungKey(k); });
    };
    // Listed in directionPad's index order: Left, Up, OK, Down, Right.
    const K pad[] = {K::KEY_LEFT, K::KEY_UP, K::KEY_ENTER, K::KEY_DOWN, K::KEY_RIGHT};
    QLayout* directions = directionPad(m_spacing, [&](int i, const QString& name, const QString& symbol) {
        return key(name, symbol, pad[i]);
    });

    // The Samsung key row uses defaultSpacing, while its pad uses the view's spacing.
    auto* keys = row(between(defaultSpacing));
    keys->addWidget(key(localized("Back"), QStringLiteral("return"), K::KEY_RETURN));
    keys->addWidget(key(localized("Home"), QStringLiteral("house"), K::KEY_HOME));
    keys->addWidget(key(localized("Menu"), QStringLiteral("square.grid.3x1.below.line.grid.1x2"), K::KEY_MENU));

    auto* stack = column(0);
    stack->addLayout(directions);
    stack->addSpacing(defaultSpacing);
    stack->addLayout(keys);
    // The block is the QVBoxLayout made in the constructor, so the cast holds.
    static_cast<QBoxLayout*>(block)->addLayout(stack);
}

void RemoteView::buildLG(QLayout* block)
{
    using K = LGRemoteKey;
    const auto key = [this](const QString& title, const QString& symbol, K k) {
        // LG keys use their title both as accessible name and as tooltip.
        return addKey(title, title, symbol, [this, k] { sendLGKey(k); });
    };
    auto* rows = column(between(m_spacing));

    const K pad[] = {K::left, K::up, K::enter, K::down, K::right};
    rows->addLayout(directionPad(m_spacing, [&](int i, const QString& name, const QString& symbol) {
        return key(name, symbol, pad[i]);
    }));

    auto* navigation = row(between(m_spacing));
    navigation->addWidget(key(localized("Back"), QStringLiteral("chevron.backward"), K::back));
    navigation->addWidget(key(localized("Home"), QStringLiteral("house"), K::home));
    navigation->addWidget(key(localized("Menu"), QStringLiteral("square.grid.3x1.below.line.grid.1x2"), K::menu));
    navigation->addWidget(key(localized("Info"), QStringLiteral("info.circle"), K::info));
    rows->addLayout(navigation);

    auto* sound = row(between(m_spacing));
    // Mute toggles instead of sending a key, and refresh switches its symbol to match the
    // controller.
    m_mute = addKey(localized("Mute"), localized("Mute"), QStringLiteral("speaker.wave.2"), [this] { toggleLGMute(); });
    sound->addWidget(m_mute);
    sound->addWidget(key(localized("Volume Down"), QStringLiteral("speaker.minus"), K::volumeDown));
    sound->addWidget(key(localized("Volume Up"), QStringLiteral("speaker.plus"), K::volumeUp));
    sound->addWidget(key(localized("Power"), QStringLiteral("power"), K::power));
    rows->addLayout(sound);

    auto* media = row(between(m_spacing));
    media->addWidget(key(localized("Rewind"), QStringLiteral("backward.fill"), K::rewind));
    media->addWidget(key(localized("Play"), QStringLiteral("play.fill"), K::play));
    media->addWidget(key(localized("Pause"), QStringLiteral("pause.fill"), K::pause));
    media->addWidget(key(localized("Fast Forward"), QStringLiteral("forward.fill"), K::fastForward));
    rows->addLayout(media);

    static_cast<QBoxLayout*>(block)->addLayout(rows);
}

RemoteButton* RemoteView::keyButton(const QString& name) const
{
    // Returns the first key with this accessible name, or nullptr when none has it.
    for (RemoteButton* button : m_keys) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

void RemoteView::sendSamsungKey(SamsungRemoteKey key)
{
    // Whatever the controller's state: it decides what a key does while the set is not connected.
    if (const auto display = m_display.lock()) {
        if (const auto controller = display->samsungController())
            controller->sendKey(key);
    }
}

void RemoteView::sendLGKey(LGRemoteKey key)
{
    // With no display or no LG controller the key is dropped.
    if (const auto display = m_display.lock()) {
        if (const auto controller = display->lgController())
            controller->sendKey(key);
    }
}

void RemoteView::toggleLGMute()
{
    if (const auto display = m_display.lock()) {
        // The new mute value is the opposite of what the controller reports now.
        if (const auto controller = display->lgController())
            controller->setMute(!controller->isMuted());
    }
    refresh(); // the symbol follows at once, also for a controller that announces nothing
}

void RemoteView::popOutWindow()
{
    // Does nothing once the display is gone.
    if (const auto display = m_display.lock())
        popOutRemote(display, m_kind);
}

void RemoteView::closeWindow()
{
    if (const auto display = m_display.lock())
        closeRemote(*display, m_kind);
}

void RemoteView::queueRefresh()
{
    // Announcements come before the change: read after it.
    if (m_refreshQueued)
        return;
    // Example: willChange and the store's objectWillChange in the same turn lead to a single
    // refresh.
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void RemoteView::watchController()
{
    // Old connections are dropped first, so a replaced controller stops triggering refreshes and
    // connections never pile up.
    for (const auto& connection : m_controllerConnections)
        disconnect(connection);
    m_controllerConnections.clear();
    const auto display = m_display.lock();
    if (!display)
        return;
    // The mute state is not announced through the display.
    if (auto* lg = dynamic_cast<LGSmartController*>(display->lgController().get())) {
        m_controllerConnections << connect(lg, &LGSmartController::isMutedChanged, this, &RemoteView::queueRefresh)
                                << connect(lg, &LGSmartController::connectionStateChanged, this, &RemoteView::queueRefresh);
    }
    // The Samsung controller's connection state is the only one of its signals the view needs.
    if (auto* samsung = dynamic_cast<SamsungSmartController*>(display->samsungController().get()))
        m_controllerConnections << connect(samsung, &SamsungSmartController::connectionStateChanged, this, &RemoteView::queueRefresh);
}

void RemoteView::refresh()
{
    const auto display = m_display.lock();
    // Without a display the status reads as not connected, with an empty name.
    m_status = display ? remoteStatus(*display, m_kind)
                       : (m_kind == RemoteKind::samsung ? samsungRemoteStatus(std::nullopt, QString())
                                                        : lgRemoteStatus(std::nullopt, QString()));
    // The constructor stored a StatusDot and a StatusLabel here, so these casts hold.
    static_cast<StatusDot*>(m_dot)->setConnected(m_status.connected);
    static_cast<StatusLabel*>(m_statusLabel)->setStatus(m_status);
    // Only LG views have a mute key.
    if (m_mute) {
        const auto controller = display ? display->lgController() : nullptr;
        m_mute->setSymbol(controller && controller->isMuted() ? QStringLiteral("speaker.slash") : QStringLiteral("speaker.wave.2"));
    }
}

void RemoteView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the detached background covering the whole view.
    if (m_background)
        m_background->setGeometry(rect());
}

void installSmartRemoteViews()
{
    auto& openers = smartSetViewOpeners();
    // Both embedded remotes are built with a spacing of 16.
    openers.samsungRemote = [](const DisplayPtr& display) -> QWidget* {
        return new RemoteView(16, display, RemoteKind::samsung, false);
    };
    openers.lgRemote = [](const DisplayPtr& display) -> QWidget* {
        return new RemoteView(16, display, RemoteKind::lg, false);
    };
}

} // namespace smarttv

#include "moc_RemoteViews.cpp"
