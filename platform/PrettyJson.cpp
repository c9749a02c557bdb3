/*
 * A recursive writer. write() dispatches on the value's type, indents nested arrays and objects by
 * two spaces per depth, and hands strings to writeString and numbers to writeNumber. All output is
 * appended as UTF-8 bytes to one buffer.
 */
#include "platform/PrettyJson.h"

#include "platform/HiddenCharacters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

void writeEscapedUnit(QByteArray& out, char16_t u)
{
    out += QByteArray("\\u") + QByteArray::number(u, 16).rightJustified(4, '0');
}

void writeString(QByteArray& out, const QString& text, const PrettyJsonOptions& options)
{
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // A character outside the BMP is two UTF-16 units that only make sense together.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // The pair is converted together into one four-byte UTF-8 sequence, and `i` skips the
            // low half.
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        // A lone surrogate has no UTF-8 form; its escape keeps it, for readers that take one.
        if (QChar::isSurrogate(u)) {
            if (options.replaceLoneSurrogates)
                out += "\xEF\xBF\xBD"; // U+FFFD
            else
                writeEscapedUnit(out, u);
            continue;
        }
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            // Escaping "/" is optional; both forms are the same JSON string.
            out += options.escapeSlashes ? "\\/" : "/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            // Controls (C1 ones too) and direction controls as escapes: the same JSON value, and a terminal
            // shown the output is not steered by a name in it.
            if (text::isControl(u) || text::isDirectionControl(u))
                writeEscapedUnit(out, u);
            else
                out += QString(QChar(u)).toUtf8();
        }
    }
    out += '"';
}

void writeNumber(QByteArray& out, const QJsonValue& value)
{
    const QVariant v = value.toVariant();
    // Integers held as qint64 are written exactly, even beyond the 2^53 range where a double loses
    // digits.
    if (v.typeId() == QMetaType::LongLong) {
        out += QByteArray::number(v.toLongLong());
        return;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d)) {
        out += "null"; // JSON has no infinities
        return;
    }
    // Whole values under 1e15 lose their fraction, e.g. 3.0 becomes "3". Others use the shortest
    // round-trip form, e.g. 0.1 becomes "0.1" and 1e20 becomes "1e+20".
    if (d == std::trunc(d) && std::abs(d) < 1e15)
        out += QByteArray::number(qint64(d));
    else
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void write(QByteArray& out, const QJsonValue& value, int depth, const PrettyJsonOptions& options)
{
    // At depth 1, closing brackets get 2 spaces and members get 4.
    const QByteArray indent(depth * 2, ' ');
    const QByteArray inner((depth + 1) * 2, ' ');
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        writeNumber(out, value);
        break;
    case QJsonValue::String:
        writeString(out, value.toString(), options);
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        // Empty containers stay on one line.
        if (array.isEmpty()) {
            out += "[]";
            break;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += inner;
            write(out, array.at(i), depth + 1, options);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += indent + "]";
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            break;
        }
        QStringList keys = object.keys();
        // Sorting by UTF-16 order makes the output the same for the same object, whatever order
        // the keys came in.
        std::sort(keys.begin(), keys.end());
        out += "{\n";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += inner;
            writeString(out, keys[i], options);
            out += " : ";
            write(out, object.value(keys[i]), depth + 1, options);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += indent + "}";
        break;
    }
    }
}

} // namespace

QByteArray prettyJson(const QJsonValue& value, const PrettyJsonOptions& options)
{
    QByteArray out;
    // No trailing newline is added.
    write(out, value, 0, options);
    return out;
}

} // namespace platform
