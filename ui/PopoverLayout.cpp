/*
 * Sizes the popover from the user's first interface language and turns hexadecimal colour text
 * into colours. The wide-layout test sets the content width, which in turn sets the section width.
 * The two hex readers differ in how they trim the text, what they fall back to and where the
 * opacity comes from. The card shadow is built once, through the first reader.
 */
#include "ui/PopoverLayout.h"

#include <QLocale>
#include <QSet>

#include <limits>

namespace ui {

bool prefersWideLayout(const QStringList& preferredLanguages)
{
    static const QSet<QString> wideLayoutLanguages{QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("de"),
                                                   QStringLiteral("cs"), QStringLiteral("nl"), QStringLiteral("hu"),
                                                   QStringLiteral("ro")};
    if (preferredLanguages.isEmpty())
        return false;
    // Only the first language counts, cut at its first hyphen: "de-CH" gives "de" and the wide
    // layout, while "en-US" gives "en" and the narrow one.
    return wideLayoutLanguages.contains(preferredLanguages.front().section(QLatin1Char('-'), 0, 0));
}

bool prefersWideLayout()
{
    // QLocale() is the default locale, so the answer follows what it reports at each call; nothing
    // is cached here.
    return prefersWideLayout(QLocale().uiLanguages());
}

int popoverContentWidth()
{
    return prefersWideLayout() ? 372 : 312;
}

int popoverSectionWidth()
{
    // With the inset of 12 on both sides this is 372 + 24 = 396, or 312 + 24 = 336.
    return popoverContentWidth() + 2 * popoverSectionInset;
}

QColor colorFromHex(const QString& hex, double opacity)
{
    // Keeps letters and digits only, so "#FF0000" becomes "FF0000", six characters, and the length
    // test below picks the RRGGBB layout.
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
    // Any digit count other than 3, 6 or 8 keeps this yellow.
    int r = 255, g = 255, b = 0;
    if (digits.size() == 3) {
        // Multiplying a nibble by 17 repeats it: F gives 0xFF (255), and 3 gives 0x33.
        r = int((value >> 8) & 0xF) * 17;
        g = int((value >> 4) & 0xF) * 17;
        b = int(value & 0xF) * 17;
    } else if (digits.size() == 6 || digits.size() == 8) {
        // With eight digits the value holds AARRGGBB; keeping only the low 24 bits drops the alpha
        // pair, so "80FF0000" gives red 255, green 0, blue 0.
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
    }
    QColor color = QColor::fromRgb(r, g, b);
    // The alpha comes from opacity alone, whatever the text held.
    color.setAlphaF(float(opacity));
    return color;
}

QColor colorFromHex(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !text.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !text.at(end - 1).isLetterOrNumber())
        --end;
    // Only the ends are trimmed: "#303030;" becomes "303030", while a character inside stays and
    // counts toward the length.
    const QString trimmed = text.mid(begin, end - begin);

    // The longest run of hex digits at the start, after an optional 0x.
    const auto hexDigit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    quint64 value = 0;
    qsizetype i = 0;
    // The 0x prefix is skipped only when a hex digit follows it, yet it still counts toward the
    // length: "0xABCD" is six characters and gives red 0, green 0xAB, blue 0xCD.
    if (trimmed.size() > 2 && trimmed.at(0) == u'0' && (trimmed.at(1) == u'x' || trimmed.at(1) == u'X')
        && hexDigit(trimmed.at(2)) >= 0)
        i = 2;
    bool overflow = false;
    for (; i < trimmed.size(); ++i) {
        const int digit = hexDigit(trimmed.at(i));
        if (digit < 0)
            break;
        // Once value exceeds max >> 4, shifting in another nibble would lose high bits, which
        // happens past 16 digits; the value then saturates to all ones below.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    if (overflow)
        value = std::numeric_limits<quint64>::max();

    quint64 r = 1;
    quint64 g = 1;
    quint64 b = 0;
    switch (trimmed.size()) {
    case 3:
        r = (value >> 8) * 17;
        g = ((value >> 4) & 0xF) * 17;
        b = (value & 0xF) * 17;
        break;
    case 6:
        r = value >> 16;
        g = (value >> 8) & 0xFF;
        b = value & 0xFF;
        break;
    case 8:
        r = (value >> 16) & 0xFF;
        g = (value >> 8) & 0xFF;
        b = value & 0xFF;
        break;
    default:
        break;
    }
    // Channels go in as fractions of 255, and the alpha is fixed at 0.16 here, unlike the overload
    // that takes an opacity.
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), 0.16f);
}

const QColor& cardShadowColor()
{
    // Built on the first call and shared after it; the returned reference stays valid for the
    // program's life.
    static const QColor color = colorFromHex(QStringLiteral("000000"), 0.16);
    return color;
}

} // namespace ui
