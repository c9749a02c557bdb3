#include "platform/HiddenCharacters.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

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

bool isNonSpacingMark(char32_t c)
{
    return QChar::category(c) == QChar::Mark_NonSpacing;
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

// A letter, digit or symbol that a variation selector or a joiner can belong to.
bool isBase(char32_t c)
{
    return !isHidden(c) && !isBlankLooking(c) && !isMark(c);
}

bool isVariationSelector(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D) || c == 0x180F;
}

bool isTag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007F;
}

constexpr char32_t zeroWidthNonJoiner = 0x200C;
constexpr char32_t zeroWidthJoiner = 0x200D;

bool isJoiner(char32_t c)
{
    return c == zeroWidthNonJoiner || c == zeroWidthJoiner;
}
// The base of the flags of subdivisions (England, Scotland, Wales): the black flag followed by tags.
constexpr char32_t wavingBlackFlag = 0x1F3F4;

struct CodePoint {
    char32_t c;
    qsizetype offset;
    qsizetype length;
};

bool isVirama(char32_t c)
{
    return QChar::combiningClass(c) == 9;
}

// A letter of a script whose letters join their neighbours (Arabic, Persian, Syriac, N'Ko, Mongolian).
bool isJoiningLetter(char32_t c)
{
    const QChar::JoiningType type = QChar::joiningType(c);
    return type != QChar::Joining_None && type != QChar::Joining_Transparent;
}

// Persian, Hindi, Malayalam and other scripts write a joiner or non-joiner inside a word, right after a
// letter or one of its marks, to choose the letters' forms: after a joining letter, or beside a virama (a
// half form, a Malayalam chillu ending its word, Bengali's ya-phala after ra). Alone, at the start of a
// word, in a run, or between letters that never join (Latin: "Ni\u200Dght" would pass for "Night") it
// changes nothing a reader sees.
bool joinsWord(const std::vector<CodePoint>& points, size_t i)
{
    const bool last = i + 1 == points.size();
    if (!last && isJoiner(points[i + 1].c))
        return false;
    size_t base = i;
    bool viramaBefore = false;
    while (base > 0 && isMark(points[base - 1].c)) {
        viramaBefore = viramaBefore || isVirama(points[base - 1].c);
        --base;
    }
    if (base == 0 || !QChar::isLetter(points[base - 1].c))
        return false;
    return viramaBefore || (!last && isVirama(points[i + 1].c)) || isJoiningLetter(points[base - 1].c);
}

// What may stand between a pictograph and the joiner that ties it to the next: its marks, a variation
// selector, a skin tone.
bool extendsPictograph(char32_t c)
{
    return isMark(c) || isVariationSelector(c) || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Whether the U+200D at `i` ties two pictographs into one emoji. Clusters go on past a joiner only between
// two pictographs, so a base after it in the same cluster makes it an emoji sequence's. Only the sequence
// itself is segmented: after letters of scripts Qt segments by their syllables (Indic, Thai...) its finder
// breaks whatever follows them code unit by code unit, emoji included.
bool joinsPictographs(const QString& text, const std::vector<CodePoint>& points, size_t i)
{
    if (i == 0 || i + 1 == points.size() || !isBase(points[i + 1].c))
        return false;
    size_t start = i - 1;
    while (start > 0 && extendsPictograph(points[start].c))
        --start;
    const qsizetype from = points[start].offset;
    const CodePoint& next = points[i + 1];
    const QString sequence = text.mid(from, next.offset + next.length - from);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, sequence);
    clusters.setPosition(next.offset - from);
    return !clusters.isAtBoundary();
}

// Whether the hidden character at `i` belongs to what the text shows: an emoji's joiner, a joiner inside a
// word, a variation selector right after its base, or a flag's tags.
bool belongsToText(const QString& text, const std::vector<CodePoint>& points, size_t i)
{
    const char32_t c = points[i].c;
    if (isControl(c) || isDirectionControl(c) || isSurrogateHalf(c))
        return false;
    if (isVariationSelector(c))
        return i > 0 && isBase(points[i - 1].c);
    if (isJoiner(c) && joinsWord(points, i))
        return true;
    if (c == zeroWidthJoiner)
        return joinsPictographs(text, points, i);
    if (isTag(c)) {
        size_t flag = i;
        while (flag > 0 && isTag(points[flag - 1].c))
            --flag;
        return flag > 0 && points[flag - 1].c == wavingBlackFlag;
    }
    return false;
}

void appendSpelled(QString& shown, const QString& text, qsizetype offset, qsizetype length)
{
    for (qsizetype i = offset; i < offset + length; ++i)
        shown += QStringLiteral("\\u") + QString::number(text.at(i).unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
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

bool showsNothing(const QString& text)
{
    bool nothing = true;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) {
        nothing = nothing && (isControl(c) || isDefaultIgnorable(c) || isBlankLooking(c) || isNonSpacingMark(c));
    });
    return nothing;
}

QString spelledOut(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    if (showsNothing(text)) {
        appendSpelled(shown, text, 0, text.size());
        return shown;
    }
    std::vector<CodePoint> points;
    forEachCodePoint(text, [&](char32_t c, qsizetype offset, qsizetype length) { points.push_back({c, offset, length}); });
    for (size_t i = 0; i < points.size(); ++i) {
        if (isHidden(points[i].c) && !belongsToText(text, points, i))
            appendSpelled(shown, text, points[i].offset, points[i].length);
        else
            shown.append(text.constData() + points[i].offset, points[i].length);
    }
    return shown;
}

QString elided(const QString& text, qsizetype length, QString (*shown)(const QString&))
{
    qsizetype characters = 0;
    qsizetype cut = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())
            continue;
        if (characters == length)
            cut = i;
        ++characters;
    }
    if (characters <= length)
        return shown ? shown(text) : text;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.left(cut + 2));
    clusters.setPosition(cut);
    if (!clusters.isAtBoundary() && clusters.toPreviousBoundary() > 0)
        cut = clusters.position();
    const QString head = text.left(cut);
    return (shown ? shown(head) : head) + QStringLiteral("\u2026 (%1 characters)").arg(characters);
}

} // namespace platform::text
