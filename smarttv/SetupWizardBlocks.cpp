/*
 * Provides the building blocks the smart-set pairing wizards are made from. It covers per-scheme
 * colours and fonts, labels tagged with a text role, a checked IPv4 address entry with a
 * self-clearing error message, painted tiles, badges, progress bar, spinner and buttons, and
 * SetupWizardLayout, which stacks header, progress, panels and an error banner in a scroll area
 * over a backdrop. SmartSetupView owns one layout plus an AddressRow and a Finish button that its
 * steps place in their panels, and it changes step through showStep. Labels carry a role property
 * that applySchemeTo reads to recolour them whenever the scheme watcher fires or a panel is added.
 * The layout's height follows its content: layout requests on the scrolled content become
 * updateGeometry calls, so the hosting window can refit.
 */
#include "smarttv/SetupWizardBlocks.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "ui/Animation.h"
#include "ui/EffectsView.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Transitions.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <utility>

#include <algorithm>
#include <cmath>

namespace smarttv {

namespace {

// Property under which makeWizardLabel stores a label's role as an int; applySchemeTo skips any
// label without it, so a QLabel made some other way keeps its own palette.
const char* const textRoleProperty = "wizardTextRole";
using TextRole = WizardTextRole;

// Read at paint time, so painted pieces take a new scheme on their next repaint without being
// told.
ui::ColorScheme scheme()
{
    return ui::currentColorScheme();
}

using ui::withOpacity;

QColor primaryColor(ui::ColorScheme s)
{
    return ui::palette(s).text;
}

// The system's control background: the fill behind fields and panels.
QColor controlBackground(ui::ColorScheme s)
{
    // Fixed fills rather than palette entries: #1e1e1e in dark, plain white in light.
    return s == ui::ColorScheme::dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white);
}

QLabel* makeLabel(const QString& text, WizardFont font, TextRole role, QFont::Weight weight = QFont::Normal)
{
    return makeWizardLabel(text, font, role, weight);
}

// Takes the scheme as a parameter so ui::setSchemeStyleSheet can build the sheet for whichever
// scheme is current. Colours go in as HexArgb so the border's reduced opacity survives into the
// sheet.
QString fieldStyle(ui::ColorScheme s)
{
    const ui::Palette p = ui::palette(s);
    // Border at 22 % of the text colour in dark, 18 % in light.
    const QColor border = withOpacity(primaryColor(s), s == ui::ColorScheme::dark ? 0.22 : 0.18);
    const QColor focus = wizardColor(WizardColor::accent, s);
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 0 8px; }"
                          "QLineEdit:focus { border: 1px solid %4; }"
                          "QLineEdit:disabled { color: %5; }")
        .arg(controlBackground(s).name(QColor::HexArgb), p.text.name(QColor::HexArgb), border.name(QColor::HexArgb),
             focus.name(QColor::HexArgb), p.secondaryText.name(QColor::HexArgb));
}

// Gives every label under `root` the colours of the scheme (the fields follow it by their style sheet).
void applySchemeTo(QWidget* root, ui::ColorScheme s)
{
    // The program's palette, which follows the scheme by itself; a copy set here would keep its own
    // cache key and, through the labels below, hold the old scheme's colours.
    ui::followScheme(root);
    const ui::Palette p = ui::palette(s);
    // findChildren searches recursively, so labels nested in panels and feature views are reached.
    // A label added later is coloured only at the next call, which is why addPanel calls
    // applyScheme.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant role = label->property(textRoleProperty);
        if (!role.isValid())
            continue;
        QPalette palette = label->palette();
        // secondary maps to secondaryText, red to the wizard red, and any other role to the plain
        // text colour.
        const QColor color = TextRole(role.toInt()) == TextRole::secondary ? p.secondaryText
            : TextRole(role.toInt()) == TextRole::red                     ? wizardColor(WizardColor::red, s)
                                                                            : p.text;
        // Both roles get the same colour, so whichever one the label draws with shows the scheme's
        // colour.
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        label->setPalette(palette);
    }
}

// Rendered at the widget's device pixel ratio so symbols stay sharp on high-density screens.
QPixmap symbolImage(const QString& name, int pointSize, const QColor& color, const QWidget* widget)
{
    return ui::symbolPixmap(name, pointSize, color, widget->devicePixelRatioF());
}

// The header's symbol tile: the tint at 16 % behind the symbol in the tint.
class HeaderTile : public QWidget {
public:
    explicit HeaderTile(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(54, 54); }
    void setHeader(const WizardHeader& header)
    {
        m_header = header;
        update();
    }

protected:
    // Rounded tile, radius 12, filled with the tint at 16 %; with no symbol the tile is drawn
    // alone.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = wizardColor(m_header.tint, scheme());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tint, 0.16));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        if (m_header.symbol.isEmpty())
            return;
        const int side = 28; // 26-point symbol, semibold: drawn a touch larger
        // Centred: on the 54-pixel tile a 28-pixel symbol sits 13 pixels in from each edge.
        painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side),
                           symbolImage(m_header.symbol, side, tint, this));
    }

private:
    WizardHeader m_header;
};

// The feature view's round badge.
class FeatureBadge : public QWidget {
public:
    FeatureBadge(QString symbolName, QWidget* parent = nullptr) : QWidget(parent), m_symbol(std::move(symbolName))
    {
        setFixedSize(38, 38);
    }

protected:
    // Round badge filled with the accent at 14 %; its 22-pixel symbol sits 8 pixels in on the
    // 38-pixel badge.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = wizardColor(WizardColor::accent, scheme());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.14));
        painter.drawEllipse(QRectF(rect()));
        const int side = 22;
        painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side),
                           symbolImage(m_symbol, side, accent, this));
    }

private:
    QString m_symbol;
};

// The scrolled content: as tall as its width needs, not as tall as the narrowest width it could take would
// need, so that the scroll bar shows only when the content does not fit.
class ScrollContent : public QWidget {
public:
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// Images come from the Qt resource tree and are named without extension: "name" becomes
// ":/lumivo/smarttv/name.svg".
QString imagePath(const QString& imageName)
{
    return QStringLiteral(":/lumivo/smarttv/%1.svg").arg(imageName);
}

} // namespace

// Every enum case returns; the trailing empty QColor is reached only for a value outside the enum.
QColor wizardColor(WizardColor color, ui::ColorScheme s)
{
    const bool dark = s == ui::ColorScheme::dark;
    switch (color) {
    case WizardColor::accent:
        // The program's one accent, which takes its text at 4.5:1.
        return ui::palette(s).accent;
    // In light the system's shades are too faint on their own 16 % tile (2.1-2.8:1) and the red under
    // the banner's text (3.8:1); these stand at 3:1 as symbols and 4.5:1 as text.
    case WizardColor::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 98, 204);
    case WizardColor::green:
        return dark ? QColor(48, 209, 88) : QColor(30, 126, 52);
    case WizardColor::orange:
        return dark ? QColor(255, 159, 10) : QColor(168, 90, 0);
    case WizardColor::red:
        return dark ? QColor(255, 105, 97) : QColor(176, 28, 24);
    }
    return {};
}

// Plain text, so markup-like characters in a translation or a set's name are shown as typed.
QLabel* makeWizardLabel(const QString& text, WizardFont font, WizardTextRole role, QFont::Weight weight)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(wizardFont(font, weight));
    // The policy first: turning wrapping on makes the label's height follow its width.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    label->setWordWrap(true);
    label->setProperty(textRoleProperty, int(role));
    return label;
}

// Pixel sizes: title2 17, headline 13, body 13, callout 12, caption 10. A headline asked for at
// Normal weight becomes DemiBold, while any explicit weight is kept.
QFont wizardFont(WizardFont style, QFont::Weight weight)
{
    QFont font;
    int pixels = 13;
    switch (style) {
    case WizardFont::title2: pixels = 17; break;
    case WizardFont::headline:
        pixels = 13;
        if (weight == QFont::Normal)
            weight = QFont::DemiBold;
        break;
    case WizardFont::body: pixels = 13; break;
    case WizardFont::callout: pixels = 12; break;
    case WizardFont::caption: pixels = 10; break;
    }
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Accepts only a dotted-quad IPv4 literal and returns it trimmed. The length check runs before
// trimming, so it rejects only very short raw input; anything else that is not an address fails
// further on.
std::optional<QString> checkedSetAddress(const QString& typed)
{
    if (typed.size() < 4)
        return std::nullopt;
    const QString trimmed = typed.trimmed();
    // Only printable ASCII reaches the conversion: a NUL would end the text early and let what follows it
    // through.
    for (const QChar c : trimmed)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return std::nullopt;
    // Lossless, since the loop above let through only ASCII.
    const QByteArray bytes = trimmed.toLatin1();
    in_addr address{};
    // inet_pton returns 1 only on success; 0 or -1 rejects the text.
    if (inet_pton(AF_INET, bytes.constData(), &address) != 1)
        return std::nullopt;
    // The literal must be the address's own dotted-decimal form, whatever the C library tolerates.
    char canonical[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, canonical, sizeof canonical) || bytes != QByteArray(canonical))
        return std::nullopt;
    return trimmed;
}

QString invalidAddressMessage()
{
    return QCoreApplication::translate("SetupWizard", "Invalid IP Address. Please enter exactly what you see in the IP Address field");
}

WizardErrorText::WizardErrorText(QObject* parent) : QObject(parent) {}

// Cancels the pending clear; the callback's QPointer guard covers a clock that fires anyway.
WizardErrorText::~WizardErrorText()
{
    m_pendingClear.cancel();
}

void WizardErrorText::clear()
{
    m_pendingClear.cancel();
    // Reset after cancelling, so the handle no longer refers to the finished timer.
    m_pendingClear = {};
    setText(QString());
}

// Each call restarts the wait, so the message stays up for clearDelay after the last invalid
// attempt. Only one clear is ever pending.
void WizardErrorText::showInvalidAddress()
{
    m_pendingClear.cancel();
    setText(invalidAddressMessage());
    QPointer<WizardErrorText> self(this);
    // The QPointer guard covers the case where the object is gone when the clock fires.
    m_pendingClear = platform::Clock::shared().after(clearDelay, [self] {
        if (!self)
            return;
        self->m_pendingClear = {};
        self->setText(QString());
    });
}

// changed fires only on a real change, so repeated invalid attempts while the message shows
// trigger no extra refresh.
void WizardErrorText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

FeatureView::FeatureView(const QString& imageName, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_imageName(imageName)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Badge aligned to the top beside the text column, which takes all the spare width (stretch
    // 1).
    row->addWidget(new FeatureBadge(imageName), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = makeLabel(title, WizardFont::headline, TextRole::primary);
    m_subtitle = makeLabel(subtitle, WizardFont::callout, TextRole::secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
}

QString FeatureView::title() const
{
    return m_title->text();
}

QString FeatureView::subtitle() const
{
    return m_subtitle->text();
}

// Card with 18-pixel margins and spacing; views stack from the top.
SetupPanel::SetupPanel(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(18, 18, 18, 18);
    m_layout->setSpacing(18);
    m_layout->setAlignment(Qt::AlignTop);
}

void SetupPanel::addView(QWidget* view)
{
    m_layout->addWidget(view);
}

void SetupPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::ColorScheme s = scheme();
    // The half-pixel inset puts the 1-pixel border on pixel centres so it stays crisp. The border
    // is text at 8 %, the fill the control background at 48 %.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(primaryColor(s), 0.08), 1));
    painter.setBrush(withOpacity(controlBackground(s), 0.48));
    painter.drawRoundedRect(box, 12, 12);
}

SetupArtwork::SetupArtwork(const QString& imageName, double height, QWidget* parent)
    : QWidget(parent), m_imageName(imageName), m_height(height)
{
    // Ten pixels of padding above and below the image, matching paintEvent's inset: a height of
    // 120.4 rounds to 120, giving 140.
    setFixedHeight(int(std::lround(height)) + 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SetupArtwork::hasImage(const QString& imageName)
{
    // True only when the named SVG exists in the resources.
    return QFile::exists(imagePath(imageName));
}

void SetupArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 10, 10);
    painter.setClipPath(clip);
    // Everything drawn inside the rounded clip; the fill is black at alpha 31 of 255.
    painter.fillPath(clip, QColor(0, 0, 0, 31));

    // When the SVG is missing or invalid, only the box and its border are drawn.
    QSvgRenderer renderer(imagePath(m_imageName));
    if (renderer.isValid()) {
        const QRectF frame = QRectF(rect()).adjusted(10, 10, -10, -10);
        QSizeF size = renderer.defaultSize();
        // Scaled to fit while keeping its aspect, then centred: a 200×100 image in a 300×120 frame
        // becomes 240×120, placed 30 pixels in from the frame's left.
        size.scale(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                            size.height());
        renderer.render(&painter, target);
    }
    // Clipping off before the border, so the rounded clip cannot shave half of its stroke.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 10, 10);
}

SetupProgressView::SetupProgressView(int currentStep, QWidget* parent) : QWidget(parent), m_currentStep(currentStep)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(5);
    // Empty accessible name: the bar repeats what the steps already say.
    setAccessibleName(QString()); // decoration only
}

void SetupProgressView::setCurrentStep(int step)
{
    // A repaint only when the step actually changes.
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    update();
}

QSize SetupProgressView::sizeHint() const
{
    return {120, 5};
}

void SetupProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ui::ColorScheme s = scheme();
    const double gap = 8;
    // Three segments with two 8-pixel gaps: at width 120 each segment is (120 − 16) / 3 ≈ 34.7
    // pixels. Segment i shows step i + 1, lit when isLit says so.
    const double segment = (width() - 2 * gap) / 3.0;
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(isLit(i + 1) ? wizardColor(WizardColor::accent, s) : withOpacity(primaryColor(s), 0.12));
        // Corner radius of half the height gives round ends.
        painter.drawRoundedRect(QRectF(i * (segment + gap), 0, segment, height()), height() / 2.0, height() / 2.0);
    }
}

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(sizeHint());
    // Eight phases at 80 ms each: one full turn every 640 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 8;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent*)
{
    // Without animations the timer stays off, and the spinner shows a still frame at its current
    // phase.
    if (ui::animationsEnabled())
        m_timer->start();
}

void ProgressSpinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = palette().color(QPalette::WindowText);
    const QPointF centre = QRectF(rect()).center();
    // Half a pixel inside the edge so the round caps are not clipped; spokes run from 45 % of the
    // radius to the edge.
    const double outer = std::min(width(), height()) / 2.0 - 0.5;
    for (int i = 0; i < 8; ++i) {
        const double angle = (i * 45.0 - 90.0) * M_PI / 180.0;
        // age counts how many steps a spoke trails the phase. With phase 2, spoke 2 is fully
        // opaque, spoke 1 is at 90 %, and spoke 3 (age 7) at 30 %.
        const int age = (m_phase - i + 8) % 8;
        painter.setPen(QPen(withOpacity(base, 1.0 - age * 0.1), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + dir * outer * 0.45, centre + dir * outer);
    }
}

WizardButton::WizardButton(Style style, const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_symbol(symbol), m_spinner(new ProgressSpinner(this))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(wizardFont(WizardFont::body, style == Style::prominent ? QFont::DemiBold : QFont::Normal));
    // The spinner child is created hidden and is shown only while busy.
    m_spinner->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::makeKeyboardButton(this);
}

void WizardButton::setBusy(bool busy, const QString& busyTitle)
{
    // Busy, the spinner takes the symbol's place. The width hint changes with the leading width
    // and title, hence updateGeometry.
    m_busy = busy;
    m_busyTitle = busyTitle;
    m_spinner->setVisible(busy);
    placeSpinner();
    updateGeometry();
    update();
}

void WizardButton::setMinimumLabelWidth(int width)
{
    // A floor for the label width, so the button's size hint never drops below it.
    m_minimumLabelWidth = width;
    updateGeometry();
}

void WizardButton::setStretched(bool stretched)
{
    setSizePolicy(stretched ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WizardButton::labelSize() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(shownTitle());
    const int width = leadingWidth() + textWidth;
    // Width is leading part plus text, at least the minimum; height at least 16 for the symbol.
    return {std::max(width, m_minimumLabelWidth), std::max(metrics.height(), 16)};
}

QSize WizardButton::sizeHint() const
{
    const QSize label = labelSize();
    // Fourteen pixels of padding on each side at a fixed 32-pixel height: a 100-pixel label gives
    // 128×32.
    return {label.width() + 28, 32}; // the large control size
}

QSize WizardButton::minimumSizeHint() const
{
    // Minimum equals the hint, so a layout never squeezes the label.
    return sizeHint();
}

void WizardButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WizardButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QColor WizardButton::labelColor() const
{
    const ui::ColorScheme s = scheme();
    // Disabled buttons take secondary text in both styles; prominent ones otherwise take the
    // accent's text colour to sit on the accent fill.
    if (!isEnabled())
        return ui::palette(s).secondaryText;
    return m_style == Style::prominent ? ui::palette(s).accentText : ui::palette(s).text;
}

int WizardButton::leadingWidth() const
{
    // Leading part: spinner plus an 8-pixel gap when busy, otherwise a 16-pixel symbol plus a
    // 6-pixel gap, or nothing.
    if (m_busy)
        return m_spinner->width() + 8;
    return m_symbol.isEmpty() ? 0 : 16 + 6;
}

int WizardButton::contentLeft() const
{
    const int contentWidth = leadingWidth() + QFontMetrics(font()).horizontalAdvance(shownTitle());
    // Symbol and title are centred as one block: width 160 with 100 pixels of content starts at
    // 30.
    return (width() - contentWidth) / 2;
}

// The spinner takes the label colour and the content's left edge. Both change with enabled state
// and width, so changeEvent and resizeEvent rerun this.
void WizardButton::placeSpinner()
{
    QPalette spinnerPalette = m_spinner->palette();
    spinnerPalette.setColor(QPalette::WindowText, labelColor());
    m_spinner->setPalette(spinnerPalette);
    m_spinner->move(contentLeft(), (height() - m_spinner->height()) / 2);
}

void WizardButton::resizeEvent(QResizeEvent* event)
{
    placeSpinner();
    QAbstractButton::resizeEvent(event);
}

void WizardButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        placeSpinner();
    QAbstractButton::changeEvent(event);
}

void WizardButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::ColorScheme s = scheme();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    if (m_style == Style::prominent) {
        QColor fill = wizardColor(WizardColor::accent, s);
        // Pressed darkens the accent by 15 %; hover moves it 8 % in the direction that keeps the
        // label's contrast.
        if (isDown())
            fill = fill.darker(115);
        else if (m_hovering && enabled) // towards the side that keeps the label's contrast
            fill = s == ui::ColorScheme::dark ? fill.lighter(108) : fill.darker(108);
        // Disabled, it greys out like any other control, and its label stays readable.
        if (!enabled)
            fill = withOpacity(primaryColor(s), 0.10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
    } else {
        // Bordered style: the control background, slightly translucent in dark. Pressed swaps in
        // the text colour at 12 %; hover lightens in dark and darkens in light.
        QColor fill = withOpacity(controlBackground(s), s == ui::ColorScheme::dark ? 0.9 : 1.0);
        if (isDown())
            fill = withOpacity(primaryColor(s), 0.12);
        else if (m_hovering && enabled)
            fill = s == ui::ColorScheme::dark ? fill.lighter(130) : fill.darker(104);
        painter.setPen(QPen(withOpacity(primaryColor(s), 0.18), 1));
        painter.setBrush(fill);
    }
    painter.drawRoundedRect(box, 7, 7);
    // Focus ring inset one pixel with the same 7-pixel radius as the button.
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 7);

    const QColor color = labelColor();
    int x = contentLeft();
    if (!m_busy && !m_symbol.isEmpty())
        painter.drawPixmap(QRect(x, height() / 2 - 8, 16, 16), symbolImage(m_symbol, 16, color, this));
    x += leadingWidth(); // the spinner, a child, draws itself there
    painter.setPen(color);
    painter.setFont(font());
    // The title is drawn from just after the leading part, vertically centred.
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
}

QLineEdit* makeWizardField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(wizardFont(WizardFont::body));
    // Thirty-two pixels tall, the same as the wizard buttons, so a field and a button line up in a
    // row.
    field->setFixedHeight(32);
    ui::setSchemeStyleSheet(field, fieldStyle);
    return field;
}

AddressRow::AddressRow(const QString& placeholder, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_field = makeWizardField(placeholder);
    // The field takes all spare width; the button keeps its own width, at least 116 pixels of
    // label.
    m_button = new WizardButton(WizardButton::Style::prominent, QStringLiteral("bolt.horizontal.circle.fill"),
                                QCoreApplication::translate("SetupWizard", "Connect"));
    m_button->setMinimumLabelWidth(116);
    row->addWidget(m_field, 1);
    row->addWidget(m_button);
    // Enter in the step triggers Connect.
    ui::setDefaultButton(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &AddressRow::connectRequested);
}

// Disabling the controls moves keyboard focus away. So when connecting starts, the row notes
// whether focus was inside it, and only on that first call, since a repeated true leaves the note
// alone.
void AddressRow::setConnecting(bool connecting)
{
    // Turned off, the field and the button hand the keys on to whatever follows them.
    if (connecting && !m_connecting) {
        const QWidget* focused = window()->focusWidget();
        m_hadKeys = focused && isAncestorOf(focused);
    }
    m_connecting = connecting;
    m_field->setEnabled(!connecting);
    m_button->setEnabled(!connecting);
    m_button->setBusy(connecting, QCoreApplication::translate("SetupWizard", "Connecting\u2026"));
    // std::exchange clears the note, so a second call with false does not steal focus again; focus
    // returns to the field only if the row is visible.
    if (!connecting && std::exchange(m_hadKeys, false) && isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

WizardDivider::WizardDivider(QWidget* parent) : QWidget(parent)
{
    // A one-pixel line, drawn in the text colour at 12 % opacity.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WizardDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(primaryColor(scheme()), 0.12));
}

WizardButton* makeFinishButton(QWidget* parent)
{
    auto* button = new WizardButton(WizardButton::Style::prominent, QStringLiteral("checkmark.circle.fill"),
                                    QCoreApplication::translate("SetupWizard", "Finish setup"), parent);
    // Stretched across the step rather than kept at its label's width.
    button->setStretched(true);
    return button;
}

ErrorBanner::ErrorBanner(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);
    m_icon = new QLabel;
    m_icon->setFixedSize(16, 16);
    m_label = makeLabel(QString(), WizardFont::callout, TextRole::red, QFont::Medium);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Hidden until setText gives it text.
    hide();
}

void ErrorBanner::setText(const QString& text)
{
    const bool wasShown = !m_label->text().isEmpty();
    m_label->setText(text);
    // The icon is redrawn on every call so it takes the current scheme's red; applyScheme relies
    // on this by resetting the same text.
    m_icon->setPixmap(symbolImage(QStringLiteral("exclamationmark.circle.fill"), 16, wizardColor(WizardColor::red, scheme()), this));
    // Zero characters: no banner at all, not an empty red box.
    setVisible(!text.isEmpty());
    // The slide-in from below plays only when the banner goes from empty to shown, not when its
    // text changes.
    if (!text.isEmpty() && !wasShown)
    {
        ui::TransitionStep in;
        in.move = ui::Edge::bottom;
        in.durationMs = 180;
        ui::playInsertion(this, {in, in});
    }
}

QString ErrorBanner::text() const
{
    return m_label->text();
}

void ErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(wizardColor(WizardColor::red, scheme()), 0.10));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

SetupWizardLayout::SetupWizardLayout(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_schemeWatcher(new ui::SchemeWatcher(this))
{
    // Kept under the scroll area and outside the layout, so resizeEvent sizes it by hand.
    auto* backdrop = new ui::EffectsView(ui::Material::popover, this);
    backdrop->lower();
    m_backdrop = backdrop;

    // Content taller than the window (a long list of found sets, a small screen) scrolls rather than being cut off.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Tab goes to the step's controls, not to the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new ScrollContent;
    scroll->setWidget(content);
    // The area fills what it holds with the window colour; the backdrop shows through instead.
    content->setAutoFillBackground(false);
    m_scroll = scroll;
    m_content = content;
    // A step, a banner or a found set changes what the wizard needs: the window follows.
    content->installEventFilter(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(18);
    stack->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* tile = new HeaderTile;
    m_tile = tile;
    header->addWidget(tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = makeLabel(title, WizardFont::title2, TextRole::primary, QFont::DemiBold);
    m_subtitle = makeLabel(subtitle, WizardFont::callout, TextRole::secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);
    stack->addLayout(header);

    m_progress = new SetupProgressView(1);
    stack->addWidget(m_progress);

    // No spacing: showPanel keeps only one panel visible at a time.
    m_panels = new QVBoxLayout;
    m_panels->setContentsMargins(0, 0, 0, 0);
    m_panels->setSpacing(0);
    stack->addLayout(m_panels);

    m_banner = new ErrorBanner;
    stack->addWidget(m_banner);
    // The stretch keeps the content at the top when the area is taller than it needs.
    stack->addStretch(1);

    setMinimumWidth(frameWidth);
    applyScheme();
    connect(m_schemeWatcher, &ui::SchemeWatcher::changed, this, [this] { applyScheme(); });
}

void SetupWizardLayout::addPanel(QWidget* panel)
{
    // Hidden until showPanel picks it. The scheme is reapplied so the panel's labels take their
    // role colours.
    panel->hide();
    m_panels->addWidget(panel);
    applyScheme();
}

void SetupWizardLayout::showPanel(QWidget* panel)
{
    // Showing the current panel again does nothing and replays no animation.
    if (panel == m_current)
        return;
    // Hiding the old step first leaves only the new one visible in the panels' stack.
    if (m_current)
        m_current->hide();
    m_current = panel;
    panel->show();
    // A spring carries the step change in.
    ui::TransitionStep in;
    in.fade = true;
    in.durationMs = 0;
    in.ownSpring = ui::Spring{0.32, 0.86};
    ui::playInsertion(panel, {in, in});
}

void SetupWizardLayout::setHeader(const WizardHeader& header)
{
    m_header = header;
    // m_tile is set only in the constructor, to a HeaderTile, so this cast holds.
    static_cast<HeaderTile*>(m_tile)->setHeader(header);
}

void SetupWizardLayout::setProgressStep(int step)
{
    m_progress->setCurrentStep(step);
}

void SetupWizardLayout::setErrorText(const QString& text)
{
    // True only when the banner goes from empty to shown.
    const bool appears = !text.isEmpty() && m_banner->text().isEmpty();
    m_banner->setText(text);
    // A message below the fold would go unseen.
    if (appears)
        QTimer::singleShot(0, this, [this] {
            if (m_banner->isVisible())
                static_cast<QScrollArea*>(m_scroll)->ensureWidgetVisible(m_banner, 0, 28);
        });
}

QString SetupWizardLayout::title() const
{
    return m_title->text();
}

QString SetupWizardLayout::subtitle() const
{
    return m_subtitle->text();
}

bool SetupWizardLayout::contentFits() const
{
    const auto* scroll = static_cast<const QScrollArea*>(m_scroll);
    // Compares the content's height at frameWidth with the visible viewport.
    return naturalHeight() <= scroll->viewport()->height();
}

int SetupWizardLayout::naturalHeight() const
{
    // Wrapped texts make the height depend on the width.
    const int height = m_content->heightForWidth(frameWidth);
    // heightForWidth gives −1 when the layout has no height-for-width; the plain size hint is used
    // then.
    return height >= 0 ? height : m_content->sizeHint().height();
}

QSize SetupWizardLayout::sizeHint() const
{
    return {frameWidth, naturalHeight()};
}

bool SetupWizardLayout::eventFilter(QObject* watched, QEvent* event)
{
    // Lets the hosting window's own LayoutRequest handling see the change and refit to the new
    // sizeHint.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void SetupWizardLayout::resizeEvent(QResizeEvent* event)
{
    // The backdrop is not in a layout, so it is sized to the whole widget here.
    m_backdrop->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void SetupWizardLayout::applyScheme()
{
    const ui::ColorScheme s = m_schemeWatcher->scheme();
    applySchemeTo(this, s);
    m_banner->setText(m_banner->text()); // its symbol takes the scheme's red
    update();
}

SmartSetupView::SmartSetupView(DisplayPtr display, DisplayType controlMode, const QString& title,
                               const QString& subtitle, const QString& addressPlaceholder, QWidget* parent)
    : QWidget(parent), m_display(std::move(display)), m_controlMode(controlMode),
      m_errorText(new WizardErrorText(this))
{
    // SmartSetupView is only a frame around one SetupWizardLayout.
    m_layout = new SetupWizardLayout(title, subtitle, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_layout);
    // The wizard places both in its steps.
    m_addressRow = new AddressRow(addressPlaceholder);
    m_finishButton = makeFinishButton();

    // QObject::connect is qualified because this class has its own connect(), which the lambda
    // calls.
    QObject::connect(m_addressRow, &AddressRow::connectRequested, this, [this] { connect(); });
    QObject::connect(m_finishButton, &QAbstractButton::clicked, this, [this] { finishSetup(); });
    // Shown in the last step only; Enter there finishes, as it connects in the address step.
    ui::setDefaultButton(m_finishButton);
    // Each change of the error text re-renders through refresh.
    QObject::connect(m_errorText, &WizardErrorText::changed, this, [this] { refresh(); });
}

SmartSetupView::~SmartSetupView() = default;

QString SmartSetupView::monitorIP() const
{
    return m_addressRow->field()->text();
}

void SmartSetupView::setMonitorIP(const QString& text)
{
    m_addressRow->field()->setText(text);
}

void SmartSetupView::showInvalidIPError()
{
    m_errorText->showInvalidAddress();
}

std::optional<QString> SmartSetupView::takeTypedAddress()
{
    // A new attempt first drops the old message and its pending clear.
    m_errorText->clear();
    const auto address = checkedSetAddress(monitorIP());
    if (!address) {
        showInvalidIPError();
        return std::nullopt;
    }
    setMonitorIP(*address);
    return address;
}

void SmartSetupView::finishSetup()
{
    // With no display there is nothing to change, and setupFinished is not sent.
    if (!m_display)
        return;
    // The one mode change (dimming taken over as from the card's menu); the set's controller is the one
    // just paired, so it brings up no other.
    const auto change = DisplayStore::shared().changeControlMode(m_display, m_controlMode, SmartControllerMakers{});
    // On noPreference the setup does not finish and setupFinished stays unsent.
    if (change.result == DisplayStore::ControlModeChange::Result::noPreference)
        return;
    Q_EMIT setupFinished();
}

void SmartSetupView::showStep(const WizardHeader& header, int progressStep, QWidget* panel, bool connecting,
                              const QString& bannerText)
{
    m_layout->setHeader(header);
    m_layout->setProgressStep(progressStep);
    m_addressRow->setConnecting(connecting);
    // Worked out before showPanel, which makes panel the current one. The first step, with no
    // current panel, moves no focus.
    const bool nextStep = m_layout->currentPanel() && panel != m_layout->currentPanel();
    m_layout->showPanel(panel);
    m_layout->setErrorText(bannerText);
    // The keys go on in the new step, at its first control (its field, the Finish button), rather than
    // nowhere once the old step's controls went.
    if (nextStep) {
        const QWidget* focused = window()->focusWidget();
        const QList<QWidget*> stops = ui::tabStops(panel);
        // Focus moves only when it is not already on a visible control inside the new panel.
        if (!stops.isEmpty() && !(focused && focused->isVisible() && panel->isAncestorOf(focused)))
            stops.front()->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace smarttv

#include "moc_SetupWizardBlocks.cpp"
