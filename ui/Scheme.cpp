#include "ui/Scheme.h"

#include "core/SystemInfo.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace ui {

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
    } else {
        p.background = QColor(0xec, 0xec, 0xec);
        p.cardBackground = QColor(0xfa, 0xfa, 0xfa);
        p.text = QColor(0x1d, 0x1d, 0x1f);
        p.secondaryText = QColor(0x5e, 0x5e, 0x63);
        p.outline = QColor(0, 0, 0, 38);
        // The bright system green is too faint as a mark on a light backdrop.
        p.accent = QColor(0x24, 0x8a, 0x3d);
    }
    return p;
}

QPalette qtPalette(ColorScheme scheme)
{
    const Palette p = palette(scheme);
    QPalette q;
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
    q.setColor(QPalette::Highlight, p.activeBackground);
    q.setColor(QPalette::HighlightedText, p.activeText);
    q.setColor(QPalette::Light, p.cardBackground.lighter(120));
    q.setColor(QPalette::Midlight, p.cardBackground);
    q.setColor(QPalette::Mid, p.secondaryText);
    q.setColor(QPalette::Dark, p.secondaryText.darker(120));
    q.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        q.setColor(QPalette::Disabled, role, p.secondaryText);
    return q;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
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
    return palette(ColorScheme::light).accent;
}

void setProminent(QPushButton* button, bool prominent)
{
    QPalette colors = button->parentWidget() ? button->parentWidget()->palette() : button->palette();
    if (prominent) {
        colors.setColor(QPalette::Button, filledAccent());
        colors.setColor(QPalette::ButtonText, Qt::white);
    }
    button->setPalette(colors);
    button->setDefault(prominent);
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
