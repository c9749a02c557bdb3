// Input sources named by text: a decimal MCCS code, a name such as hdmi1, or a title such as "HDMI 1".
#include "automation/LumivoService.h"

#include "core/DisplayTypes.h"
#include "platform/HiddenCharacters.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <climits>

namespace {

// Letters and digits only, lower-cased: "Thunderbolt / USB-C 2" and "usb_c 2" read alike.
QString squeeze(const QString& text)
{
    QString out;
    for (const QChar c : text.toLower())
        if (c.isLetterOrNumber())
            out.append(c);
    return out;
}

QString trimSpaces(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && text[start] == QLatin1Char(' '))
        ++start;
    while (end > start && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || u == '-' || u == '_'
        || u == '/' || u == ':';
}

struct Port {
    QString kind;   // "hdmi", "displayport", "usbc", with "lg" in front for the LG-specific ones
    int number = 0; // the number in its title
    int code = 0;
};

// Every input, described by what its title says (not by its internal case name).
const std::vector<Port>& ports()
{
    static const std::vector<Port> list = [] {
        std::vector<Port> out;
        static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(LG Monitor Specific: )?(DisplayPort|HDMI|Thunderbolt / USB-C) (\\d)")));
        for (DisplayInputSource source : DisplayInputSources::allCases()) {
            const auto match = pattern.match(DisplayInputSources::title(source));
            if (!match.hasMatch())
                continue;
            QString kind = squeeze(match.captured(2));
            if (kind == QLatin1String("thunderboltusbc"))
                kind = QStringLiteral("usbc");
            if (!match.captured(1).isEmpty())
                kind.prepend(QStringLiteral("lg"));
            out.push_back({kind, match.captured(3).toInt(), DisplayInputSources::rawValue(source)});
        }
        return out;
    }();
    return list;
}

// The words that may stand for a port kind.
QString canonicalKind(QString word)
{
    const bool lg = word.startsWith(QLatin1String("lgmonitorspecific")) || word.startsWith(QLatin1String("lg"));
    if (word.startsWith(QLatin1String("lgmonitorspecific")))
        word = word.mid(17);
    else if (lg)
        word = word.mid(2);
    QString kind;
    if (word == QLatin1String("hdmi"))
        kind = QStringLiteral("hdmi");
    else if (word == QLatin1String("displayport"))
        kind = QStringLiteral("displayport");
    else if (word == QLatin1String("usbc") || word == QLatin1String("thunderbolt") || word == QLatin1String("thunderboltusbc"))
        kind = QStringLiteral("usbc");
    else
        return QString();
    return lg ? QStringLiteral("lg") + kind : kind;
}

} // namespace

std::optional<int> LumivoService::inputSourceCode(const QString& text)
{
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        if (!ok || value < INT_MIN || value > INT_MAX || !DisplayInputSources::fromRawValue(int(value)))
            return std::nullopt;
        return int(value);
    }
    // A name is taken whole: only spaces around it go, and only the letters, digits and separators a
    // name or title is written with may be in it. Anything else (a control character, a byte that is
    // no text, a direction mark) refuses the text rather than being dropped from it.
    const QString trimmed = trimSpaces(text);
    for (const QChar c : trimmed)
        if (!isNameCharacter(c))
            return std::nullopt;
    const QString word = squeeze(trimmed);
    if (word.isEmpty())
        return std::nullopt;

    // A kind with its number names exactly one port; a kind alone names the first of that kind.
    static const QRegularExpression split(QRegularExpression::anchoredPattern(QStringLiteral("(.*?)(\\d*)")));
    const auto parts = split.match(word);
    const QString kind = canonicalKind(parts.captured(1));
    if (kind.isEmpty())
        return std::nullopt;
    const QString digits = parts.captured(2);
    for (const Port& port : ports()) {
        if (port.kind != kind)
            continue;
        if (digits.isEmpty() || digits.toInt() == port.number)
            return port.code;
    }
    return std::nullopt;
}

QStringList LumivoService::inputSourceNames()
{
    QStringList names;
    for (const Port& port : ports())
        names.append(port.kind + QString::number(port.number));
    return names;
}

QString LumivoService::unknownInputSourceMessage(const QString& text)
{
    // The text is shown as the user can read it: what would move the cursor or turn the line is spelled out.
    const QString shown = quotedInput(text, platform::text::spelledOut);
    return QCoreApplication::translate("LumivoService",
                                       "Unknown input source: %1. Use a name like 'hdmi1' or a DDC code like '17'. Names: %2.")
        .arg(shown, inputSourceNames().join(QStringLiteral(", ")));
}
