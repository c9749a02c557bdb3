#include "ui/PopoverLayout.h"

#include <QLocale>
#include <QSet>

namespace ui {

bool prefersWideLayout(const QStringList& preferredLanguages)
{
    static const QSet<QString> wideLayoutLanguages{QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("de"),
                                                   QStringLiteral("cs"), QStringLiteral("nl"), QStringLiteral("hu"),
                                                   QStringLiteral("ro")};
    if (preferredLanguages.isEmpty())
        return false;
    return wideLayoutLanguages.contains(preferredLanguages.front().section(QLatin1Char('-'), 0, 0));
}

bool prefersWideLayout()
{
    return prefersWideLayout(QLocale().uiLanguages());
}

int popoverContentWidth()
{
    return prefersWideLayout() ? 372 : 312;
}

int popoverSectionWidth()
{
    return popoverContentWidth() + 2 * popoverSectionInset;
}

QColor colorFromHex(const QString& hex, double opacity)
{
    QString digits;
    for (const QChar c : hex)
        if (c.isLetterOrNumber())
            digits.append(c);
    // The number is read from the leading hexadecimal digits; the length of the whole text decides the layout.
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            break;
        value = value * 16 + quint64(digit);
    }
    int r = 255, g = 255, b = 0;
    if (digits.size() == 3) {
        r = int((value >> 8) & 0xF) * 17;
        g = int((value >> 4) & 0xF) * 17;
        b = int(value & 0xF) * 17;
    } else if (digits.size() == 6 || digits.size() == 8) {
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
    }
    QColor color = QColor::fromRgb(r, g, b);
    color.setAlphaF(float(opacity));
    return color;
}

const QColor& cardShadowColor()
{
    static const QColor color = colorFromHex(QStringLiteral("000000"), 0.16);
    return color;
}

} // namespace ui
