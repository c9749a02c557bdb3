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

constexpr char32_t zeroWidthJoiner = 0x200D;
// The base of the flags of subdivisions (England, Scotland, Wales): the black flag followed by tags.
constexpr char32_t wavingBlackFlag = 0x1F3F4;

struct CodePoint {
    char32_t c;
    qsizetype offset;
    qsizetype length;
};

// Whether the hidden character at `i` of one grapheme cluster belongs to what the cluster shows: an emoji's
// joiner, a variation selector right after its base, or a flag's tags.
bool belongsToCluster(const std::vector<CodePoint>& cluster, size_t i)
{
    const char32_t c = cluster[i].c;
    if (isControl(c) || isDirectionControl(c) || isSurrogateHalf(c))
        return false;
    if (isVariationSelector(c))
        return i > 0 && isBase(cluster[i - 1].c);
    // Clusters go on past a joiner only between two pictographs, so a base after it in the same cluster
    // makes it an emoji sequence's.
    if (c == zeroWidthJoiner)
        return i > 0 && i + 1 < cluster.size() && isBase(cluster[i + 1].c);
    if (isTag(c))
        return cluster.front().c == wavingBlackFlag;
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
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    std::vector<CodePoint> cluster;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = clusters.toNextBoundary();
        if (end <= start)
            end = text.size();
        cluster.clear();
        forEachCodePoint(text.mid(start, end - start), [&](char32_t c, qsizetype offset, qsizetype length) {
            cluster.push_back({c, start + offset, length});
        });
        for (size_t i = 0; i < cluster.size(); ++i) {
            if (isHidden(cluster[i].c) && !belongsToCluster(cluster, i))
                appendSpelled(shown, text, cluster[i].offset, cluster[i].length);
            else
                shown.append(text.constData() + cluster[i].offset, cluster[i].length);
        }
        start = end;
    }
    return shown;
}

} // namespace platform::text
