/*
 * Builds one popover section: a 13-pixel demibold headline above a FlowArea whose FlowLayout wraps
 * the buttons, in a fixed-width widget that paints its own rounded backdrop. A SchemeWatcher
 * drives colour changes: on each change the section re-applies the program's palette, lets a
 * subclass recolour through schemeChanged, then repaints.
 */
#include "platform/GuiApplication.h"

#include "app/PopoverSection.h"

#include "ui/EffectsView.h"
#include "ui/FlowLayout.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace popover {

namespace {

// The row of buttons at the popover's width, as high as its lines need.
class FlowArea : public QWidget {
public:
    explicit FlowArea(QWidget* parent) : QWidget(parent) { setFixedWidth(ui::popoverContentWidth()); }
    // The height comes from the flow layout's heightForWidth at the fixed width, so the area grows
    // by whole rows as buttons wrap; with no layout yet it is 0 high. Reporting the same minimum
    // keeps a parent layout from squeezing rows away.
    QSize sizeHint() const override
    {
        const int height = layout() ? layout()->heightForWidth(width()) : 0;
        return {width(), height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

// Both functions take the accent entries of the light or dark palette.
QColor litFill(bool dark)
{
    return ui::palette(dark ? ui::ColorScheme::dark : ui::ColorScheme::light).accent;
}

QColor litText(bool dark)
{
    return ui::palette(dark ? ui::ColorScheme::dark : ui::ColorScheme::light).accentText;
}

PopoverSection::PopoverSection(const QString& title, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(ui::popoverSectionInset, ui::popoverSectionInset, ui::popoverSectionInset,
                              ui::popoverSectionInset);
    stack->setSpacing(12);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = QApplication::font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    stack->addWidget(m_title, 0, Qt::AlignLeft);

    m_flowArea = new FlowArea(this);
    m_flow = new ui::FlowLayout(m_flowArea, 4);
    stack->addWidget(m_flowArea);
    setFixedWidth(ui::popoverSectionWidth());

    m_schemeWatcher = new ui::SchemeWatcher(this);
    // The section wears the program's palette rather than one of its own, so its controls share the
    // style's cached drawings with every other window.
    const auto apply = [this] {
        ui::followScheme(this);
        schemeChanged();
        update();
    };
    connect(m_schemeWatcher, &ui::SchemeWatcher::changed, this, apply);
    // Applied once at construction as well, so the palette is right before the first change
    // arrives.
    ui::followScheme(this);
}

void PopoverSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::ColorScheme scheme = m_schemeWatcher->scheme();
    QPainterPath path;
    // Inset by a quarter pixel so the half-pixel outline stays inside the widget. The fill is the
    // popover material and the outline is the text colour at 20% alpha.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
    painter.fillPath(path, ui::materialColor(ui::Material::popover, scheme));
    QColor outline = ui::palette(scheme).text;
    outline.setAlphaF(0.2);
    painter.setPen(QPen(outline, 0.5));
    painter.drawPath(path);
}

} // namespace popover

#include "moc_PopoverSection.cpp"
