/*
 * Builds the presets widget: it maps a family name to a fixed size and a capsule limit, colours
 * each stored preset name from an eight-colour palette by its position, and draws the result.
 * PresetsWidgetView lays out caption, title, a flow of PresetCapsule buttons and an empty text in
 * one column. Its reload() reads the stored names afresh, trims them to the family's limit and
 * rebuilds the capsules, showing either the capsules or the empty text. A capsule's click hands
 * its link to the view's OpenLink, if one is set. The provider functions give timeline entries: an
 * empty placeholder, a two-preset sample, and one entry of the stored names.
 */
#include "widget/PresetsWidget.h"

#include "widget/SharedData.h"
#include "widget/WidgetText.h"
#include "ui/ElidedLabel.h"
#include "ui/FlowLayout.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"
#include "ui/WindowShape.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace widget {
namespace {

// Capsule geometry in pixels. sizeHint and textRect both add the padding, icon and gap, so
// changing one of these moves both the measured width and where the name is drawn.
constexpr int capsuleFontPixels = 15;
constexpr int capsuleIconPixels = 14;
constexpr int capsuleIconGap = 6;
constexpr QMargins capsulePadding{8, 6, 8, 6};
constexpr qreal capsuleRadius = 16;
constexpr int capsuleSpacing = 8;
// Margin on every side of the column. reload subtracts it twice from the widget's width to get the
// row width that caps each capsule.
constexpr int widgetPadding = 16;
// The system's blue and purple, which the timeline's and the gallery's entries carry.
const QColor systemBlue(0, 122, 255);
const QColor systemPurple(175, 82, 222);

} // namespace

// Exact, case-sensitive match: "Small" or "extra large" give no family.
std::optional<WidgetFamily> widgetFamilyNamed(const QString& name)
{
    if (name == QLatin1String("small"))
        return WidgetFamily::systemSmall;
    if (name == QLatin1String("medium"))
        return WidgetFamily::systemMedium;
    if (name == QLatin1String("large"))
        return WidgetFamily::systemLarge;
    if (name == QLatin1String("extra-large"))
        return WidgetFamily::systemExtraLarge;
    return std::nullopt;
}

int maxItems(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return 2;
    case WidgetFamily::systemMedium:
        return 5;
    case WidgetFamily::systemLarge:
        return 12;
    case WidgetFamily::systemExtraLarge:
        return 16;
    }
    // Reached only for a value outside the enum; it falls back to the small family's limit.
    return 2;
}

QSize widgetSize(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return {170, 170};
    case WidgetFamily::systemMedium:
        return {364, 192}; // three rows of capsules
    case WidgetFamily::systemLarge:
        return {364, 382};
    case WidgetFamily::systemExtraLarge:
        return {766, 382};
    }
    // Same fallback as maxItems: anything outside the enum gets the small size.
    return {170, 170};
}

const QList<QColor>& widgetPalette()
{
    // Built once, on the first call, and returned by reference from then on. The order of the hex
    // strings decides which colour each position gets.
    static const QList<QColor> colors = [] {
        QList<QColor> list;
        for (const char* hex : {"02DF6E", "0282DF", "C002DF", "DF9402", "2102DF", "DF0244", "C0DF02", "DF026C"})
            list.append(ui::colorFromHex(QString::fromLatin1(hex)));
        return list;
    }();
    return colors;
}

QList<PresetItem> widgetItems(const QStringList& names)
{
    const QList<QColor>& palette = widgetPalette();
    QList<PresetItem> items;
    // The colour cycles by index: with eight colours, the ninth name (index 8) gets palette[0] and
    // the tenth gets palette[1].
    for (qsizetype i = 0; i < names.size(); ++i)
        items.append({names[i], palette[i % palette.size()]});
    return items;
}

QList<PresetItem> visibleItems(const QList<PresetItem>& items, WidgetFamily family)
{
    // mid returns fewer items when the list is shorter. Three items in the small family give the
    // first two; an empty list gives an empty list.
    return items.mid(0, maxItems(family));
}

namespace provider {

PresetsCollection placeholder()
{
    return {QDateTime::currentDateTime(), {}};
}

PresetsCollection snapshot()
{
    return {QDateTime::currentDateTime(), {{QStringLiteral("Night Time"), systemBlue}, {QStringLiteral("Coding"), systemPurple}}};
}

PresetsTimeline timeline()
{
    // A single entry dated now. Every stored name gets systemBlue here, not the palette colour
    // that widgetItems assigns by position.
    PresetsCollection entry{QDateTime::currentDateTime(), {}};
    for (const QString& name : loadSharedPresetNames())
        entry.presets.append({name, systemBlue});
    return {{entry}, PresetsTimeline::ReloadPolicy::atEnd};
}

} // namespace provider

QString widgetCaption()
{
    return widgetText("LUMIVO");
}

QString widgetTitle()
{
    return widgetText("Presets");
}

QString widgetEmptyText()
{
    return widgetText("Create some presets to quickly activate them from here");
}

PresetCapsule::PresetCapsule(const PresetItem& item, QWidget* parent) : QAbstractButton(parent), m_item(item)
{
    setCursor(Qt::PointingHandCursor);
    setFont(pixelFont(capsuleFontPixels));
    setAccessibleName(shownText(item.name));
    setToolTip(QString()); // the name is drawn whole unless the widget is narrower
    ui::makeKeyboardButton(this);
}

QSize PresetCapsule::sizeHint() const
{
    // The text's exact advance, rounded up: a rounded-down width would cut the name's last letter.
    const QFontMetricsF metrics(font());
    // Example: an advance of 40.3 rounds up to 41, so the width is 8 + 14 + 6 + 41 + 1 + 8 = 78.
    const int width = capsulePadding.left() + capsuleIconPixels + capsuleIconGap
        + int(std::ceil(metrics.horizontalAdvance(widget::shownName(m_item.name)))) + 1 + capsulePadding.right();
    // The taller of the text line and the 14-pixel icon, plus 6 above and 6 below.
    const int height = capsulePadding.top() + std::max(int(std::ceil(metrics.height())), capsuleIconPixels) + capsulePadding.bottom();
    // Never wider than the row: a long name is cut short instead.
    return {std::min(width, maximumWidth()), height};
}

QRect PresetCapsule::textRect() const
{
    QRect text = rect().marginsRemoved(capsulePadding);
    text.setLeft(text.left() + capsuleIconPixels + capsuleIconGap);
    return text;
}

QString PresetCapsule::shownName() const
{
    // The name is cut to textRect's width, which follows the capsule's current size. The same name
    // can therefore show whole or shortened, depending on the layout.
    return ui::elidedName(widget::shownName(m_item.name), QFontMetrics(font()), textRect().width());
}

void PresetCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), capsuleRadius, capsuleRadius);
    // With no colour, nothing fills the background; only the icon and the name are drawn.
    if (m_item.color)
        painter.fillPath(shape, *m_item.color);
    // While pressed, a translucent grey is laid over the colour rather than replacing it.
    if (isDown())
        painter.fillPath(shape, QColor(128, 128, 128, 40));

    const QColor ink = ui::palette(ui::currentColorScheme()).text;
    const QRect content = rect().marginsRemoved(capsulePadding);
    const QPixmap icon = ui::symbolPixmap(QStringLiteral("person.fill"), capsuleIconPixels, ink, devicePixelRatioF());
    // The icon sits half its size above the content's vertical centre, then one pixel lower.
    painter.drawPixmap(QPoint(content.left(), content.center().y() - capsuleIconPixels / 2 + 1), icon);
    painter.setPen(ink);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName());
    // The ring is inset by one pixel, and its radius shrinks by one so it follows the capsule's
    // corners.
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), capsuleRadius - 1);
}

PresetsWidgetView::PresetsWidgetView(WidgetFamily family, OpenLink openLink, QWidget* parent)
    : QWidget(parent), m_family(family), m_openLink(std::move(openLink)), m_caption(new QLabel(widgetCaption())),
      m_title(new QLabel(widgetTitle())), m_empty(new QLabel(widgetEmptyText())), m_capsules(new QWidget),
      m_flow(new ui::FlowLayout(m_capsules, capsuleSpacing))
{
    // The size must be set before reload runs at the end of the constructor, because reload uses
    // width() for the row width.
    setFixedSize(widgetSize(family));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(widgetPadding, widgetPadding, widgetPadding, widgetPadding);
    column->setSpacing(2);
    m_caption->setFont(pixelFont(13, QFont::Bold));
    m_title->setFont(pixelFont(17, QFont::Bold));
    m_empty->setFont(pixelFont(13));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label : {m_caption, m_title, m_empty})
        label->setTextFormat(Qt::PlainText);
    // Grey in either scheme, and again after a switch while shown.
    ui::followSchemeColors(m_caption, [caption = m_caption] {
        QPalette grey = caption->palette();
        grey.setColor(QPalette::WindowText, ui::palette(ui::currentColorScheme()).secondaryText);
        caption->setPalette(grey);
    });
    column->addWidget(m_caption);
    column->addWidget(m_title);
    // Capsules sit 4 points below the title.
    m_capsules->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_capsules);
    column->addWidget(m_empty);
    column->addStretch(1);
    // Runs after the layout is complete, so the first capsules and the choice between capsules and
    // empty text exist from the start.
    reload();
}

void PresetsWidgetView::reload()
{
    // Light or dark as the system is now.
    ui::followScheme(this);
    update();

    // Capsules go later, not now: a reload may come while one of them handles its click.
    while (QLayoutItem* item = m_flow->takeAt(0)) {
        if (QWidget* capsule = item->widget()) {
            capsule->hide();
            capsule->deleteLater();
        }
        delete item;
    }
    // The names are read anew on every reload, coloured by position, then trimmed to the family's
    // limit.
    const QList<PresetItem> items = visibleItems(widgetItems(loadSharedPresetNames()), m_family);
    const int rowWidth = width() - 2 * widgetPadding;
    for (const PresetItem& item : items) {
        auto* capsule = new PresetCapsule(item, m_capsules);
        // The cap keeps sizeHint within the row, so a long name is cut short instead of
        // overflowing.
        capsule->setMaximumWidth(rowWidth);
        // The lambda holds the capsule pointer. The connection goes away when the capsule is
        // deleted, so it cannot outlive the capsule.
        connect(capsule, &QAbstractButton::clicked, this, [this, capsule] {
            if (m_openLink)
                m_openLink(capsule->link());
        });
        m_flow->addWidget(capsule);
    }
    // Exactly one of the two is visible: the capsules when there are items, otherwise the empty
    // text.
    m_capsules->setVisible(!items.isEmpty());
    m_empty->setVisible(items.isEmpty());
}

QList<PresetCapsule*> PresetsWidgetView::capsules() const
{
    QList<PresetCapsule*> list;
    for (int i = 0; i < m_flow->count(); ++i)
        if (auto* capsule = qobject_cast<PresetCapsule*>(m_flow->itemAt(i)->widget()))
            list.append(capsule);
    return list;
}

bool PresetsWidgetView::showsEmptyText() const
{
    // isHidden reports the label's own flag, so the answer is correct even while the view itself
    // is not shown.
    return !m_empty->isHidden();
}

QPainterPath PresetsWidgetView::outline() const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 22, 22);
    return shape;
}

QColor PresetsWidgetView::containerColor() const
{
    // The system fill at its tertiary level.
    return ui::currentColorScheme() == ui::ColorScheme::dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(0xf2, 0xf2, 0xf7);
}

void PresetsWidgetView::paintEvent(QPaintEvent*)
{
    // The widget's container, with the widget's round corners. Masked to them (no compositor), it
    // fills the mask whole, so no half-covered corner pixel shows black.
    QPainter painter(this);
    // The shape's region is in window coordinates. Translating it by this widget's offset in the
    // window puts it in the painter's coordinates, and the unantialiased fill then covers the mask
    // exactly.
    if (ui::WindowShape* shape = ui::WindowShape::of(this); shape && shape->opaque()) {
        painter.setClipRegion(shape->region().translated(-mapTo(window(), QPoint(0, 0))));
        painter.fillRect(rect(), containerColor());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // With no opaque shape, the rounded path is filled with antialiasing, and the area outside the
    // corners is left unpainted.
    painter.fillPath(outline(), containerColor());
}

} // namespace widget

#include "moc_PresetsWidget.cpp"
