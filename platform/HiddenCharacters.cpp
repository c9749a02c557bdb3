#include "platform/HiddenCharacters.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::text {

namespace {

// Default_Ignorable_Code_Point from Unicode's DerivedCoreProperties.txt, contiguous runs merged. The
// unassigned code points it reserves are in it, so characters assigned later are covered too.
constexpr std::array<std::pair<char32_t, char32_t>, 17> defaultIgnorable = {{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

bool isSurrogateHalf(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

bool isDefaultIgnorable(char32_t c)
{
    const auto run = std::upper_bound(defaultIgnorable.begin(), defaultIgnorable.end(), c,
                                      [](char32_t value, const auto& range) { return value < range.first; });
    if (run != defaultIgnorable.begin() && c <= std::prev(run)->second)
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

bool isBlankLooking(char32_t c)
{
    return c == 0x2800 || QChar::category(c) == QChar::Separator_Space;
}

bool isHidden(char32_t c)
{
    return isControl(c) || isDefaultIgnorable(c) || isSurrogateHalf(c);
}

QString spelledOut(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, qsizetype offset, qsizetype length) {
        if (!isHidden(c)) {
            shown.append(text.constData() + offset, length);
            return;
        }
        for (qsizetype i = offset; i < offset + length; ++i)
            shown += QStringLiteral("\\u") + QString::number(text.at(i).unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    });
    return shown;
}

} // namespace platform::text
