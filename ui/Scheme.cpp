#include "platform/GuiApplication.h"

#include "ui/Scheme.h"

#include "ui/KeyboardFocus.h"

#include "core/SystemInfo.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {
namespace {

constexpr const char* prominentProperty = "lumivoProminent";

// The edge of a control that must be seen to be used (an unchecked box, a scroll bar's handle): 3:1 or
// more against the window and the card colours of its scheme.
QColor controlEdge(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x7c, 0x7c, 0x80);
}

void fillPalette(QPalette& q, ColorScheme scheme)
{
    const Palette p = palette(scheme);
    q.setColor(QPalette::Window, p.background);
    q.setColor(QPalette::WindowText, p.text);
    q.setColor(QPalette::Base, p.cardBackground);
    q.setColor(QPalette::AlternateBase, p.background);
    q.setColor(QPalette::Text, p.text);
    q.setColor(QPalette::Button, p.cardBackground);
    q.setColor(QPalette::ButtonText, p.text);
    q.setColor(QPalette::BrightText, p.activeText);
    q.setColor(QPalette::PlaceholderText, p.secondaryText);
    q.setColor(QPalette::ToolTipBase, p.cardBackground);
    q.setColor(QPalette::ToolTipText, p.text);
    // A chosen menu row or selected text: the accent, with text that reads on it.
    q.setColor(QPalette::Highlight, p.accent);
    q.setColor(QPalette::HighlightedText, p.accentText);
    q.setColor(QPalette::Light, p.cardBackground.lighter(120));
    q.setColor(QPalette::Midlight, p.cardBackground);
    q.setColor(QPalette::Mid, p.secondaryText);
    q.setColor(QPalette::Dark, p.secondaryText.darker(120));
    q.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        q.setColor(QPalette::Disabled, role, p.secondaryText);
}

// The program's style with the scheme's palette. Its palette is the application's own, not one set on
// top of it: a widget inherits it unchanged, so every widget of one scheme shares one cache key and the
// style's cached drawings. Prominent buttons are drawn flat in the accent, as the style would lighten them.
class SchemeStyle final : public QProxyStyle {
public:
    SchemeStyle(QStyle* base, ColorScheme scheme) : QProxyStyle(base), m_scheme(scheme) {}

    ColorScheme scheme() const { return m_scheme; }
    void setScheme(ColorScheme scheme) { m_scheme = scheme; }

    void polish(QPalette& palette) override
    {
        fillPalette(palette, m_scheme);
        palette.setResolveMask(0);
    }
    using QProxyStyle::polish;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // The stock symbols of OK, Save and Cancel are small pictures, blurred at a scale of 2: the buttons
        // say what they do in words.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_PanelButtonCommand && isProminent(widget)) {
            drawProminentPanel(option, painter);
            return;
        }
        // Focus shows as the one ring of every control, and only when the keyboard brought it.
        if (element == PE_FrameFocusRect) {
            if (!(option->state & State_KeyboardFocusChange))
                return;
            // A tool button is ringed whole, not around its label, which its symbol stands over.
            const QRect rect = qobject_cast<const QToolButton*>(widget) ? widget->rect() : option->rect;
            paintFocusRing(*painter, QRectF(rect).adjusted(1, 1, -1, -1), 4);
            return;
        }
        // The base style edges a box in a shade of the window colour, which all but vanishes in dark.
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) {
            drawCheckBox(option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        // The base style draws the handle in the button colour on a trough of about the same light.
        if (control == CC_ScrollBar) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                QStyleOptionSlider rest(*bar);
                rest.subControls &= ~SC_ScrollBarSlider;
                QProxyStyle::drawComplexControl(control, &rest, painter, widget);
                if (bar->subControls & SC_ScrollBarSlider)
                    drawScrollBarHandle(bar, subControlRect(control, bar, SC_ScrollBarSlider, widget), painter);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_PushButtonLabel && isProminent(widget)) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton label(*button);
                label.palette.setColor(QPalette::ButtonText, palette(m_scheme).accentText);
                QProxyStyle::drawControl(element, &label, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    void drawProminentPanel(const QStyleOption* option, QPainter* painter) const
    {
        const Palette colours = palette(m_scheme);
        QColor fill = colours.accent;
        if (option->state & State_Sunken)
            fill = m_scheme == ColorScheme::dark ? fill.darker(115) : fill.darker(125);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(option->rect).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(frame, 5, 5);
        painter->fillPath(shape, fill);
        painter->restore();
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
            paintFocusRing(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), 6);
    }

    void drawCheckBox(const QStyleOption* option, QPainter* painter) const
    {
        const Palette colours = palette(m_scheme);
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & (State_On | State_NoChange);
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor fill = on ? colours.accent : colours.cardBackground;
        if (option->state & State_Sunken)
            fill = on ? fill.darker(115) : withOpacity(colours.text, 0.12);
        QColor edge = on ? colours.accent : controlEdge(m_scheme);
        if (!enabled) {
            fill = on ? withOpacity(colours.accent, 0.4) : fill;
            edge = withOpacity(edge, 0.4);
        }
        painter->setPen(QPen(edge, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 3, 3);
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
            paintFocusRing(*painter, box.adjusted(-1, -1, 1, 1), 4);
        if (on) {
            QPen mark(colours.accentText, std::max(2.0, box.height() * 0.18), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            const QRectF m = box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22);
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(m.left(), m.center().y()), QPointF(m.right(), m.center().y()));
            } else {
                const QPointF points[3] = {QPointF(m.left(), m.center().y()), QPointF(m.left() + m.width() * 0.38, m.bottom()),
                                           QPointF(m.right(), m.top())};
                painter->drawPolyline(points, 3);
            }
        }
        painter->restore();
    }

    void drawScrollBarHandle(const QStyleOptionSlider* bar, const QRect& rect, QPainter* painter) const
    {
        if (rect.isEmpty())
            return;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        QColor fill = controlEdge(m_scheme);
        if (bar->activeSubControls & SC_ScrollBarSlider)
            fill = m_scheme == ColorScheme::dark ? fill.lighter(125) : fill.darker(125);
        if (!(bar->state & State_Enabled))
            fill = withOpacity(fill, 0.4);
        const QRectF handle = QRectF(rect).adjusted(horizontal ? 1 : 2.5, horizontal ? 2.5 : 1, horizontal ? -1 : -2.5,
                                                    horizontal ? -2.5 : -1);
        const double radius = std::min(handle.width(), handle.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(handle, radius, radius);
        painter->restore();
    }

    ColorScheme m_scheme;
};

// Reapplies hand-given colours on the widget's first palette change after the scheme changed: a change
// of the application's palette reaches every widget as one.
class SchemeColorsFollower final : public QObject {
public:
    SchemeColorsFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), m_apply(std::move(apply)), m_applied(currentColorScheme())
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
            const ColorScheme now = currentColorScheme();
            if (now != m_applied) {
                m_applied = now;
                m_apply();
            }
        }
        return false;
    }

private:
    std::function<void()> m_apply;
    ColorScheme m_applied;
};

// What `setSchemeStyleSheet` makes a widget's style sheet from; a child of the widget.
class SchemeStyleSheet final : public QObject {
public:
    SchemeStyleSheet(QWidget* widget, std::function<QString(ColorScheme)> make) : QObject(widget), make(std::move(make)) {}
    std::function<QString(ColorScheme)> make;
};

SchemeStyleSheet* schemeStyleSheetOf(const QWidget* widget)
{
    for (QObject* child : widget->children())
        if (auto* sheet = dynamic_cast<SchemeStyleSheet*>(child))
            return sheet;
    return nullptr;
}

SchemeStyle* applicationSchemeStyle()
{
    return dynamic_cast<SchemeStyle*>(QApplication::style());
}

void colourProminent(QPushButton* button, ColorScheme scheme)
{
    const Palette colours = palette(scheme);
    QPalette own = button->palette();
    own.setColor(QPalette::Button, colours.accent);
    own.setColor(QPalette::ButtonText, colours.accentText);
    button->setPalette(own);
}

} // namespace

ColorScheme currentColorScheme()
{
    return isSystemDarkModeEnabled() ? ColorScheme::dark : ColorScheme::light;
}

Palette palette(ColorScheme scheme)
{
    Palette p;
    p.activeBackground = QColor(46, 204, 113);
    p.activeText = Qt::white;
    p.cardShadow = QColor(0, 0, 0, 41); // black at 16 %
    if (scheme == ColorScheme::dark) {
        p.background = QColor(0x1f, 0x1f, 0x21);
        p.cardBackground = QColor(0x2c, 0x2c, 0x2e);
        p.text = QColor(0xf2, 0xf2, 0xf7);
        p.secondaryText = QColor(0xa1, 0xa1, 0xa8);
        p.outline = QColor(255, 255, 255, 46);
        p.accent = QColor(0x30, 0xd1, 0x58);
        // White would read at 2:1 on the bright green; the text colour reads at 8:1.
        p.accentText = QColor(0x1d, 0x1d, 0x1f);
    } else {
        p.background = QColor(0xec, 0xec, 0xec);
        p.cardBackground = QColor(0xfa, 0xfa, 0xfa);
        p.text = QColor(0x1d, 0x1d, 0x1f);
        p.secondaryText = QColor(0x5e, 0x5e, 0x63);
        p.outline = QColor(0, 0, 0, 38);
        // The bright system green is too faint as a mark on a light backdrop and under white text;
        // this one takes white at 5:1.
        p.accent = QColor(0x1e, 0x7e, 0x34);
        p.accentText = Qt::white;
    }
    return p;
}

QPalette qtPalette(ColorScheme scheme)
{
    // One palette per scheme: a freshly made one would give each window new cache keys.
    static const QPalette light = [] {
        QPalette q;
        fillPalette(q, ColorScheme::light);
        return q;
    }();
    static const QPalette dark = [] {
        QPalette q;
        fillPalette(q, ColorScheme::dark);
        return q;
    }();
    return scheme == ColorScheme::dark ? dark : light;
}

void followSchemeInApplication()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || applicationSchemeStyle())
        return;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        base = QStyleFactory::create(QStringLiteral("Fusion"));
    auto* style = new SchemeStyle(base, currentColorScheme());
    QApplication::setStyle(style); // the application owns it
    auto* watcher = new SchemeWatcher(style);
    QObject::connect(watcher, &SchemeWatcher::changed, style, [style](ColorScheme scheme) {
        // A widget wearing a style sheet of its own keeps, with its children, the palette it was polished
        // with, whatever the application's palette becomes: the sheets come off before the change and go
        // on again after it, so that they are polished anew on the new palette, the hand-given colours of
        // their children included.
        struct Worn {
            QPointer<QWidget> widget;
            QString sheet;
        };
        std::vector<Worn> worn;
        const QList<QWidget*> before = QApplication::allWidgets();
        for (QWidget* widget : before)
            if (!widget->styleSheet().isEmpty())
                worn.push_back({widget, widget->styleSheet()});
        for (const Worn& w : worn)
            w.widget->setStyleSheet(QString());
        style->setScheme(scheme);
        // Asks the style for the application's palette again; every widget without its own follows.
        QApplication::setPalette(QPalette());
        const QList<QWidget*> widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets) {
            if (auto* button = qobject_cast<QPushButton*>(widget); button && isProminent(button))
                colourProminent(button, scheme);
        }
        for (const Worn& w : worn) {
            if (!w.widget)
                continue;
            if (const SchemeStyleSheet* own = schemeStyleSheetOf(w.widget))
                w.widget->setStyleSheet(own->make(scheme));
            else if (w.widget->styleSheet().isEmpty()) // not given a new one while the palette changed
                w.widget->setStyleSheet(w.sheet);
        }
    });
}

void followScheme(QWidget* window)
{
    followSchemeInApplication();
    if (!window)
        return;
    if (!applicationSchemeStyle()) {
        window->setPalette(qtPalette(currentColorScheme()));
        return;
    }
    if (window->testAttribute(Qt::WA_SetPalette))
        window->setPalette(QPalette());
}

void followSchemeColors(QWidget* widget, std::function<void()> apply)
{
    if (!widget || !apply)
        return;
    followSchemeInApplication();
    apply();
    new SchemeColorsFollower(widget, std::move(apply));
}

void setSchemeStyleSheet(QWidget* widget, std::function<QString(ColorScheme)> make)
{
    if (!widget || !make)
        return;
    followSchemeInApplication();
    delete schemeStyleSheetOf(widget);
    auto* own = new SchemeStyleSheet(widget, std::move(make));
    widget->setStyleSheet(own->make(currentColorScheme()));
}

QColor withOpacity(QColor color, double opacity)
{
    // A spring past its target asks for a little more than whole or less than none.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QFont pixelFont(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor filledAccent()
{
    return palette(currentColorScheme()).accent;
}

QColor filledAccentText()
{
    return palette(currentColorScheme()).accentText;
}

void setProminent(QPushButton* button, bool prominent)
{
    followSchemeInApplication();
    button->setProperty(prominentProperty, prominent);
    if (prominent) {
        colourProminent(button, currentColorScheme());
    } else if (button->testAttribute(Qt::WA_SetPalette)) {
        button->setPalette(QPalette());
    }
    button->setDefault(prominent);
    button->update();
}

bool isProminent(const QWidget* button)
{
    return button && button->property(prominentProperty).toBool();
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SchemeWatcher::SchemeWatcher(QObject* parent) : QObject(parent), m_scheme(currentColorScheme())
{
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this, &SchemeWatcher::recheck);
    connect(&platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")), &platform::DefaultsDomain::changed,
            this, &SchemeWatcher::recheck);
    platform::DistributedNotificationCenter::shared().observe(
        QStringLiteral("AppleInterfaceThemeChangedNotification"), this, [this](const auto&) { recheck(); });
}

void SchemeWatcher::recheck()
{
    const ColorScheme now = currentColorScheme();
    if (now == m_scheme)
        return;
    m_scheme = now;
    Q_EMIT changed(now);
}

} // namespace ui

#include "moc_Scheme.cpp"
