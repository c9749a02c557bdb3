/*
 * Decodes the application's JSON reply into a CLIResponse and renders it for the terminal, as
 * pretty JSON or as human text. renderResponse and renderStatusTable both go through
 * successfulResponse, which turns a reply with a false success into a serverError that carries the
 * reply's error text and any data already rendered in the chosen format. Human text is built by
 * objectText, valueText and label. An object with a displayName or name gets a title line, then
 * the keys of keyOrder, then the rest sorted. Strings and keys go through spelledOut.
 */
#include "cli/OutputFormatter.h"

#include "platform/HiddenCharacters.h"
#include "platform/PrettyJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <array>
#include <optional>

CLIResponse CLIResponse::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Qt refuses a lone scalar at the top level; it is still JSON, just not an object.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]");
        if (wrapped.isArray() && wrapped.array().size() == 1)
            throw ReplyDecodingError(QStringLiteral("The reply from Lumivo is not a JSON object."));
        throw ReplyDecodingError(QStringLiteral("The reply from Lumivo is not valid JSON."));
    }
    if (!document.isObject())
        throw ReplyDecodingError(QStringLiteral("The reply from Lumivo is not a JSON object."));

    const QJsonObject object = document.object();
    // A missing key reads as Undefined, which is not a Boolean, so a reply without success is
    // refused too.
    const QJsonValue success = object.value(QLatin1String("success"));
    if (!success.isBool())
        throw ReplyDecodingError(QStringLiteral("The reply from Lumivo has no Boolean \"success\"."));

    CLIResponse response;
    response.success = success.toBool();

    const QJsonValue error = object.value(QLatin1String("error"));
    // The error may be absent or null; a number, array or object there is refused rather than
    // converted.
    if (error.isString())
        response.error = error.toString();
    else if (!error.isUndefined() && !error.isNull())
        throw ReplyDecodingError(QStringLiteral("The reply from Lumivo has an \"error\" that is not text."));

    const QJsonValue data = object.value(QLatin1String("data"));
    // A null data counts as none, so renderResponse prints "OK" in human form for it.
    if (!data.isUndefined() && !data.isNull())
        response.data = data;
    return response;
}

namespace OutputFormatter {

namespace {

// The fields people look for first, in a fixed order; anything else follows alphabetically.
constexpr std::array<const char*, 22> keyOrder = {
    "uuid", "type", "controlMode", "isBuiltin",
    "brightness", "contrast", "volume", "xdrBrightness",
    "maxBrightness", "maxContrast", "maxVolume", "inputSource",
    "supportsUltraBright", "hasSamsungSmartControl", "hasLGSmartControl", "createdOn",
    "displayCount", "isLegacy", "id", "trigger",
    "presetName", "isEnabled",
};

// Keys that objectText leaves out of the member lines of a titled object.
bool isTitleKey(const QString& key)
{
    return key == QLatin1String("displayName") || key == QLatin1String("name");
}

bool inKeyOrder(const QString& key)
{
    // A linear search over the 22 names, once per key of each titled object.
    return std::any_of(keyOrder.begin(), keyOrder.end(), [&](const char* k) { return key == QLatin1String(k); });
}

QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    // QString ordering compares UTF-16 units, so capitals sort before small letters: "Zeta" comes
    // before "alpha".
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<QJsonValue> titleOf(const QJsonObject& object)
{
    // displayName wins when both keys are present.
    for (const char* key : {"displayName", "name"}) {
        if (object.contains(QLatin1String(key)))
            return object.value(QLatin1String(key));
    }
    return std::nullopt;
}

QString memberLine(const QString& key, const QJsonValue& value)
{
    return QStringLiteral("  ") + label(key) + QStringLiteral(": ") + valueText(value) + QLatin1Char('\n');
}

QString objectText(const QJsonObject& object, std::optional<qsizetype> position)
{
    QString out;
    const std::optional<QJsonValue> title = titleOf(object);
    // An untitled object is only its sorted member lines: no position prefix and no title.
    if (!title) {
        for (const QString& key : sortedKeys(object))
            out += memberLine(key, object.value(key));
        return out;
    }

    // Array elements get their index, so the first titled object reads "[0] Name".
    if (position)
        out += QLatin1Char('[') + QString::number(*position) + QStringLiteral("] ");
    out += valueText(*title) + QLatin1Char('\n');
    for (const char* k : keyOrder) {
        const QString key = QLatin1String(k);
        if (object.contains(key))
            out += memberLine(key, object.value(key));
    }
    // Keys outside keyOrder follow the ordered ones, so none is printed twice.
    for (const QString& key : sortedKeys(object)) {
        if (!inKeyOrder(key) && !isTitleKey(key))
            out += memberLine(key, object.value(key));
    }
    return out;
}

// Terminal columns: a surrogate pair is one character.
qsizetype codePoints(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A low surrogate right after a high one belongs to the same character; a lone surrogate
        // counts as one. "a" plus an emoji is 3 units but 2 code points.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

QString firstCodePoints(const QString& text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < count && i < text.size(); ++taken) {
        // Steps over a valid pair as a whole, so a cut never splits one.
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    }
    return text.left(i);
}

QString padded(const QString& text, qsizetype width)
{
    // Longer text is not cut: the padding count is clamped to zero and the column simply widens.
    return text + QString(std::max<qsizetype>(0, width - codePoints(text)), QLatin1Char(' '));
}

constexpr qsizetype titleWidth = 25;

QString tableLine(const QStringList& cells)
{
    // The widths add to 77, plus six separating spaces, giving the 83 dashes under the header.
    static constexpr std::array<qsizetype, 7> widths = {4, titleWidth, 12, 6, 6, 6, 18};
    QStringList columns;
    // widths.at throws for an eighth cell; both shown callers pass seven.
    for (qsizetype i = 0; i < cells.size(); ++i)
        columns << padded(cells.at(i), widths.at(size_t(i)));
    return columns.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

QString memberText(const QJsonObject& object, const char* key)
{
    const QString k = QLatin1String(key);
    // A missing member prints "-"; a null one prints "-" through valueText.
    return object.contains(k) ? valueText(object.value(k)) : QStringLiteral("-");
}

QString statusRow(qsizetype position, const QJsonObject& display)
{
    const std::optional<QJsonValue> title = titleOf(display);
    QString name = title ? valueText(*title) : QStringLiteral("-");
    // A name of 30 code points becomes its first 24 plus an ellipsis, exactly filling the 25-wide
    // column.
    if (codePoints(name) > titleWidth)
        name = firstCodePoints(name, titleWidth - 1) + QChar(0x2026);

    const QJsonValue input = display.value(QLatin1String("inputSource"));
    // Only an object inputSource that has a name fills the column; anything else prints "-".
    const QString inputName = input.isObject() && input.toObject().contains(QLatin1String("name"))
        ? valueText(input.toObject().value(QLatin1String("name")))
        : QStringLiteral("-");

    return tableLine({QString::number(position), name, memberText(display, "controlMode"),
                      memberText(display, "brightness"), memberText(display, "contrast"),
                      memberText(display, "volume"), inputName});
}

CLIResponse successfulResponse(const QByteArray& reply, OutputFormat format)
{
    CLIResponse response = CLIResponse::decode(reply);
    if (!response.success) {
        // A failure that still changed something (some displays of many) says what, display by display.
        QString output;
        // The data is rendered before throwing so the caller can still print what the partly
        // failed request did, in the format asked for.
        if (response.data)
            output = format == OutputFormat::human ? humanText(*response.data) : jsonText(*response.data);
        throw CLIError(CLIError::Kind::serverError, response.error.value_or(QStringLiteral("Unknown error")), output);
    }
    return response;
}

} // namespace

QString renderResponse(const QByteArray& reply, OutputFormat format)
{
    const CLIResponse response = successfulResponse(reply, format);
    if (!response.data)
        return format == OutputFormat::human ? QStringLiteral("OK\n") : QString();
    return format == OutputFormat::human ? humanText(*response.data) : jsonText(*response.data);
}

QString renderStatusTable(const QByteArray& reply, OutputFormat format)
{
    const CLIResponse response = successfulResponse(reply, format);
    if (!response.data)
        return QString();
    if (format == OutputFormat::json)
        return jsonText(*response.data);
    // Non-array data cannot form rows and falls back to the general human text.
    if (!response.data->isArray())
        return humanText(*response.data);

    QString out = tableLine({QStringLiteral("#"), QStringLiteral("Display"), QStringLiteral("Control"),
                             QStringLiteral("Bri"), QStringLiteral("Con"), QStringLiteral("Vol"),
                             QStringLiteral("Input")});
    out += QString(83, QLatin1Char('-')) + QLatin1Char('\n');
    const QJsonArray displays = response.data->toArray();
    // The number shown is the position in the array, so a skipped non-object leaves a gap in the
    // numbering.
    for (qsizetype i = 0; i < displays.size(); ++i) {
        if (displays.at(i).isObject())
            out += statusRow(i, displays.at(i).toObject());
    }
    return out;
}

QString jsonText(const QJsonValue& value)
{
    // Slashes are escaped and lone surrogates replaced, so the text converts to UTF-8 without loss
    // of structure.
    return QString::fromUtf8(platform::prettyJson(value, {.escapeSlashes = true, .replaceLoneSurrogates = true})) + QLatin1Char('\n');
}

QString humanText(const QJsonValue& value)
{
    if (value.isObject())
        return objectText(value.toObject(), std::nullopt);
    // A scalar at the top is one line of its valueText.
    if (!value.isArray())
        return valueText(value) + QLatin1Char('\n');

    QString out;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (element.isObject()) {
            out += objectText(element.toObject(), i);
            // Objects are separated by a blank line, but none follows the last element.
            if (i + 1 < array.size())
                out += QLatin1Char('\n');
        } else {
            out += valueText(element) + QLatin1Char('\n');
        }
    }
    return out;
}

QString valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        // Text from outside (names, messages quoting them) must not steer the terminal.
        return platform::text::spelledOut(value.toString());
    case QJsonValue::Double: {
        // The decoder keeps whole numbers that fit 64 bits as integers; print those without an exponent.
        const QVariant number = value.toVariant();
        // toVariant reports LongLong for such whole numbers; others print in the shortest form,
        // for example 0.5 as "0.5" and 1e20 as "1e+20".
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue element : value.toArray())
            parts << valueText(element);
        return parts.join(QStringLiteral(", "));
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList parts;
        // Nested keys are spelled out here because they bypass label.
        for (const QString& key : sortedKeys(object))
            parts << platform::text::spelledOut(key) + QStringLiteral(": ") + valueText(object.value(key));
        return parts.join(QStringLiteral(", "));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined values both print as "-".
    return QStringLiteral("-");
}

QString label(const QString& key)
{
    // A word begins at a capital after a small letter, or at the last capital of a run that a small
    // letter follows, so an acronym stays whole: hasLGSmartControl gives Has LG Smart Control.
    QString result;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const bool afterCapital = i > 0 && key.at(i - 1).isUpper();
        const bool beforeSmall = i + 1 < key.size() && key.at(i + 1).isLower();
        // For xdrBrightness only the B starts a word, giving "xdr Brightness" before the first
        // letter is raised to "Xdr Brightness"; maxBrightness gives "Max Brightness".
        if (c.isUpper() && !result.isEmpty() && (!afterCapital || beforeSmall))
            result += QLatin1Char(' ');
        result += c;
    }
    // The first letter is raised even when no capital follows, so id gives "Id".
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    // Spelled after splitting: the hex capitals of a spelled character begin no word.
    return platform::text::spelledOut(result);
}

} // namespace OutputFormatter
