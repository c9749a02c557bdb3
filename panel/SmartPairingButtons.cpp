/*
 * Shows a Samsung or LG display's smart-control state as a small card button with a coloured dot
 * and a label, and acts on clicks. refresh reads the display's controller, maps its connection
 * state to a SmartButtonStatus, and picks the setup variant unless the controller has an address
 * that passes as an IPv4 literal. Display signals go through queueRefresh, which folds a burst
 * into one refresh on the next turn of the event loop. A click either makes a fresh controller and
 * opens the setup view, or asks the existing controller to connect. paintEvent blends the dot and
 * outline from the previous status to the current one as statusBlend goes from 0 to 1.
 */
#include "panel/SmartPairingButtons.h"

#include "core/TelemetryStore.h"
#include "panel/CardButtonRow.h"
#include "panel/SmartControllers.h"
#include "panel/SmartSetViews.h"
#include "smarttv/SecureWebSocket.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace {

// Pixel layout shared by sizeHint and paintEvent: the dot sits insetX from the left edge, and the
// text follows after gap.
constexpr int insetX = 8;
constexpr int insetY = 4;
constexpr int dotSide = 8;
constexpr int gap = 5;

QString translated(const QString& text)
{
    // Status texts stay in English until shown and are translated then, in the DisplayControl
    // context.
    return QCoreApplication::translate("DisplayControl", qPrintable(text));
}

// Shared by setupStatus and by the setup variant's label.
const QString setupText = QStringLiteral("Setup Smart Monitor");

// The looks both makes share.
const SmartButtonStatus unknownStatus{SmartStatusColor::gray, QStringLiteral("Unknown"), false};
const SmartButtonStatus setupStatus{SmartStatusColor::blue, setupText, false};
const SmartButtonStatus connectingStatus{SmartStatusColor::blue, QStringLiteral("Connecting…"), false};
const SmartButtonStatus connectedStatus{SmartStatusColor::green, QStringLiteral("Connected to Monitor"), true};
const SmartButtonStatus unableStatus{SmartStatusColor::red, QStringLiteral("Unable to connect"), false};

smarttv::SamsungSmartController* samsungOf(const DisplayPtr& display)
{
    // A null display, or a controller of another class, gives null, which the callers read as no
    // controller.
    return display ? dynamic_cast<smarttv::SamsungSmartController*>(display->samsungController().get()) : nullptr;
}

smarttv::LGSmartController* lgOf(const DisplayPtr& display)
{
    return display ? dynamic_cast<smarttv::LGSmartController*>(display->lgController().get()) : nullptr;
}

} // namespace

SmartButtonStatus samsungButtonStatus(std::optional<smarttv::SamsungSmartControlConnectionState> state)
{
    using S = smarttv::SamsungSmartControlConnectionState;
    // With no controller the button shows the grey Unknown status.
    if (!state)
        return unknownStatus;
    switch (*state) {
    case S::needsSetup: return setupStatus;
    case S::connecting: return connectingStatus;
    // Connected but not yet authorised shows grey, and a click then calls connect() again.
    case S::connected: return {SmartStatusColor::gray, QStringLiteral("Click to connect"), false};
    // Only the authorised state counts as fully connected, which makes the outline strong.
    case S::connectedAndAuthorised: return connectedStatus;
    case S::denied:
    case S::error:
    // Denied, error and disconnected all share the red Unable to connect.
    case S::disconnected: return unableStatus;
    }
    // Reached only for a value outside the enumeration, since the switch names every state.
    return unknownStatus;
}

SmartButtonStatus lgButtonStatus(std::optional<smarttv::LGSmartControlConnectionState> state)
{
    using S = smarttv::LGSmartControlConnectionState;
    using C = SmartStatusColor;
    if (!state)
        return unknownStatus;
    switch (*state) {
    case S::needsSetup: return setupStatus;
    case S::connecting: return connectingStatus;
    // LG has two waiting states of its own, both blue.
    case S::awaitingPermission: return {C::blue, QStringLiteral("Allow on LG Monitor"), false};
    case S::awaitingPIN: return {C::blue, QStringLiteral("Enter PIN"), false};
    case S::connected: return connectedStatus;
    // An LG denial gets its own red text instead of the shared one.
    case S::denied: return {C::red, QStringLiteral("Permission denied"), false};
    case S::error:
    case S::disconnected: return unableStatus;
    }
    return unknownStatus;
}

QColor smartStatusColor(SmartStatusColor color, ui::ColorScheme scheme)
{
    // Each colour has a dark-scheme shade and a light-scheme shade. Gray, and any value not
    // listed, falls to the grey after the switch.
    const bool dark = scheme == ui::ColorScheme::dark;
    switch (color) {
    case SmartStatusColor::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case SmartStatusColor::green: return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case SmartStatusColor::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case SmartStatusColor::gray: break;
    }
    return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
}

bool isIPv4Literal(const QString& address)
{
    // Digits and points only: the pattern's end anchor would also let a final line break through.
    const bool plain = std::all_of(address.begin(), address.end(),
                                   [](QChar c) { return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')); });
    // A host name fails the character scan before the dotted-quad parser is consulted.
    return plain && smarttv::isDottedQuadIPv4(address);
}

std::optional<QUrl> smartSetURL(SmartMake make, const QString& address)
{
    if (!isIPv4Literal(address))
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(address);
    // Samsung takes port 8002 and its remote-control channel path; LG takes only its controller's
    // port and no path.
    if (make == SmartMake::samsung) {
        url.setPort(8002);
        url.setPath(QStringLiteral("/api/v2/channels/samsung.remote.control"));
    } else {
        url.setPort(smarttv::LGSmartController::port);
    }
    // A URL that Qt rejects gives none, which keeps the button on the setup variant.
    if (!url.isValid())
        return std::nullopt;
    return url;
}

SmartPairingButton::SmartPairingButton(SmartMake make, DisplayPtr display, QWidget* parent)
    : QAbstractButton(parent), m_make(make)
{
    setObjectName(make == SmartMake::samsung ? QStringLiteral("SamsungSmartButton") : QStringLiteral("LGSmartButton"));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::makeKeyboardButton(this);
    connect(this, &QAbstractButton::clicked, this, &SmartPairingButton::press);
    // Runs last, after the font is set, because refresh sets the text and the size hint measures
    // it with this font.
    setDisplay(std::move(display));
}

void SmartPairingButton::setDisplay(DisplayPtr display)
{
    // The old display's connections are dropped first, so a replaced display can no longer trigger
    // refreshes.
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_display = std::move(display);
    if (m_display) {
        // The controllers announce their state changes through the display, before the change.
        m_connections << connect(m_display.get(), &Display::willChange, this, &SmartPairingButton::queueRefresh)
                      << connect(m_display.get(), &Display::controllersChanged, this, &SmartPairingButton::queueRefresh);
    }
    // Refreshes at once, without queueing, so the button matches the new display straight away.
    refresh();
}

void SmartPairingButton::queueRefresh()
{
    // One refresh per burst: the flag stops further timers, and refresh clears it.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // If a direct refresh ran in between, the flag is already clear and the queued one is
        // skipped.
        if (m_refreshQueued)
            refresh();
    });
}

void SmartPairingButton::setStatusBlend(qreal blend)
{
    // The property the animation drives; each step repaints.
    m_blend = blend;
    update();
}

void SmartPairingButton::refresh()
{
    // Cleared first, so signals sent during this refresh can queue another one.
    m_refreshQueued = false;
    const SmartButtonStatus before = m_status;
    const Variant variantBefore = m_variant;
    std::optional<QString> address;
    if (m_make == SmartMake::samsung) {
        const auto* controller = samsungOf(m_display);
        m_status = samsungButtonStatus(controller ? std::optional(controller->connectionState()) : std::nullopt);
        if (controller)
            address = controller->ipAddress();
    } else {
        const auto* controller = lgOf(m_display);
        m_status = lgButtonStatus(controller ? std::optional(controller->connectionState()) : std::nullopt);
        if (controller)
            address = controller->ipAddress();
    }
    // The address serves only to choose the variant; the controllers make their own connections.
    m_variant = address && smartSetURL(m_make, *address) ? Variant::status : Variant::setup;
    const bool looksChanged = before.color != m_status.color || before.fullyConnected != m_status.fullyConnected;
    // A blend starts only when the colour or the connected flag changes while the button was, and
    // still is, in the status variant. Moving to or from setup jumps with no animation. Going from
    // connecting (blue) to authorised (green) blends the dot from blue to green.
    if (m_variant == Variant::status && variantBefore == Variant::status && looksChanged) {
        // A change of state moves the dot and outline over to their new colour.
        m_previousStatus = before;
        m_blend = 0;
        ui::animate(this, "statusBlend", 1.0, ui::Spring{0.3, 0.8});
    }
    const QString shown = translated(m_variant == Variant::setup ? setupText : m_status.text);
    // The geometry is updated only when the text changes, since the size hint follows the text's
    // width.
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
    // Always repaints, because the colours may change while the text stays the same.
    update();
}

void SmartPairingButton::press()
{
    if (m_variant == Variant::setup)
        openSetupWindow();
    else
        connectController();
}

void SmartPairingButton::openSetupWindow()
{
    if (!m_display)
        return;
    // The shared pointer is copied, so the display stays held for the whole setup, whatever
    // becomes of m_display meanwhile.
    const DisplayPtr display = m_display;
    if (m_make == SmartMake::samsung) {
        // Setup always starts from a new controller: the replace disconnects the old one, and the
        // setup view gets the new one.
        const auto controller = smart_controllers::makeSamsung(*display);
        smart_controllers::replaceSamsung(*display, controller);
        TelemetryStore::shared().send(QStringLiteral("open_samsung_smart_setup"));
        // With no opener registered, the controller is still replaced and the telemetry event is
        // still sent.
        if (const auto& open = smartSetViewOpeners().samsungSetup)
            open(display, controller);
    } else {
        const auto controller = smart_controllers::makeLG(*display);
        smart_controllers::replaceLG(*display, controller);
        TelemetryStore::shared().send(QStringLiteral("open_lg_smart_setup"));
        if (const auto& open = smartSetViewOpeners().lgSetup)
            open(display, controller);
    }
    // Refreshes now, rather than waiting for the queued signal, so the button shows the new
    // controller at once.
    refresh();
}

void SmartPairingButton::connectController()
{
    if (m_make == SmartMake::samsung) {
        using S = smarttv::SamsungSmartControlConnectionState;
        auto* controller = samsungOf(m_display);
        // Samsung ignores clicks while authorised or already connecting; every other state calls
        // connect().
        if (!controller || controller->connectionState() == S::connectedAndAuthorised
            || controller->connectionState() == S::connecting)
            return;
        controller->connect();
    } else {
        using S = smarttv::LGSmartControlConnectionState;
        auto* controller = lgOf(m_display);
        if (!controller)
            return;
        const S state = controller->connectionState();
        // LG ignores clicks while connected, connecting or waiting, so a click cannot restart a
        // pending permission or PIN step.
        if (state == S::connected || state == S::connecting || state == S::awaitingPermission || state == S::awaitingPIN)
            return;
        controller->connect();
    }
}

QSize SmartPairingButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With text 100 pixels wide the width is 8 + 5 + 100 + 2 × 8 = 129. The height is the taller
    // of the font and the dot, plus 4 above and below.
    const int w = dotSide + gap + metrics.horizontalAdvance(text());
    const int h = std::max(metrics.height(), dotSide);
    return {w + 2 * insetX, h + 2 * insetY};
}

void SmartPairingButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const ui::Palette colors = ui::palette(scheme);
    paintCardButtonFrame(p, *this, colors);

    const bool setup = m_variant == Variant::setup;
    // Interpolates each RGBA channel in a straight line. t is clamped, so a value outside 0...1
    // never extrapolates.
    const auto mix = [](const QColor& a, const QColor& b, qreal t) {
        t = std::clamp(t, 0.0, 1.0);
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    };
    const auto outline = [&scheme](const SmartButtonStatus& status) {
        QColor stroke = smartStatusColor(status.color, scheme);
        // A fully connected outline has alpha 0.7; any other has 0.35 × 0.65 ≈ 0.23, a faint edge.
        stroke.setAlphaF(status.fullyConnected ? 0.7f : 0.35f * 0.65f);
        return stroke;
    };
    // The setup variant always has a blue dot and no outline.
    QColor dot = setup ? smartStatusColor(SmartStatusColor::blue, scheme)
                       : mix(smartStatusColor(m_previousStatus.color, scheme), smartStatusColor(m_status.color, scheme), m_blend);
    if (!setup) {
        // A capsule in the state's colour, strong only while the set takes commands.
        const QRectF capsule = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(mix(outline(m_previousStatus), outline(m_status), m_blend), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    // (height − 8) / 2 centres the dot vertically.
    p.drawEllipse(QRectF(insetX, (height() - dotSide) / 2.0, dotSide, dotSide));
    // A disabled button draws its text in the secondary colour.
    p.setPen(isEnabled() ? colors.text : colors.secondaryText);
    p.setBrush(Qt::NoBrush);
    // The text starts after the inset, the dot and the gap, 8 + 8 + 5 = 21, and keeps insetX free
    // on the right.
    const int x = insetX + dotSide + gap;
    p.drawText(QRect(x, 0, width() - x - insetX, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

#include "moc_SmartPairingButtons.cpp"
