/*
 * Converts between the arguments of a D-Bus message and Qt variants. read walks a received message
 * by its own types into a QVariantList. append writes a QVariantList into a message as laid out by
 * a type signature, checking each value against the type it must fill and failing at the first one
 * that does not fit. readValue and appendValue recurse into containers, raising a depth counter
 * that is bounded by deepest. signatureOf chooses the type a variant's contents are sent under,
 * and wireText prepares text for the wire.
 */
#include "platform/BusValues.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <dbus/dbus.h>

namespace platform::busvalues {

namespace {

// Deeper than the protocol allows (32 arrays and 32 structures): a bound on recursion, not a rule.
constexpr int deepest = 70;

// Reads the value under `it` into `out`, recursing into variants, structures and arrays at depth +
// 1. On false, `why` names the first value that could not be read.
bool readValue(DBusMessageIter* it, QVariant* out, int depth, QString* why)
{
    if (depth > deepest) {
        *why = QStringLiteral("values nested too deep");
        return false;
    }
    // The argument only fixes the type: a zero of the wanted type makes the library fill a local
    // of exactly that type, which is returned.
    const auto basic = [it](auto value) {
        dbus_message_iter_get_basic(it, &value);
        return value;
    };
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_BYTE:
        *out = QVariant::fromValue(uchar(basic((unsigned char)0)));
        return true;
    case DBUS_TYPE_BOOLEAN:
        *out = bool(basic(dbus_bool_t(0)));
        return true;
    case DBUS_TYPE_INT16:
        *out = QVariant::fromValue(short(basic(dbus_int16_t(0))));
        return true;
    case DBUS_TYPE_UINT16:
        *out = QVariant::fromValue(ushort(basic(dbus_uint16_t(0))));
        return true;
    case DBUS_TYPE_INT32:
        *out = int(basic(dbus_int32_t(0)));
        return true;
    case DBUS_TYPE_UINT32:
        *out = uint(basic(dbus_uint32_t(0)));
        return true;
    case DBUS_TYPE_INT64:
        *out = qlonglong(basic(dbus_int64_t(0)));
        return true;
    case DBUS_TYPE_UINT64:
        *out = qulonglong(basic(dbus_uint64_t(0)));
        return true;
    case DBUS_TYPE_DOUBLE:
        *out = double(basic(double(0)));
        return true;
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE:
        *out = QString::fromUtf8(basic(static_cast<const char*>(nullptr)));
        return true;
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        // A variant is unwrapped: `out` holds the inner value itself, and the caller cannot tell
        // it was wrapped.
        return readValue(&inner, out, depth + 1, why);
    }
    case DBUS_TYPE_STRUCT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        QVariantList fields;
        for (; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner)) {
            QVariant field;
            if (!readValue(&inner, &field, depth + 1, why))
                return false;
            fields.append(field);
        }
        *out = fields;
        return true;
    }
    case DBUS_TYPE_ARRAY: {
        const int element = dbus_message_iter_get_element_type(it);
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        // A byte array is read in one piece as a QByteArray, not as a list of bytes.
        if (element == DBUS_TYPE_BYTE) {
            const char* bytes = nullptr;
            int count = 0;
            dbus_message_iter_get_fixed_array(&inner, &bytes, &count);
            *out = QByteArray(bytes, count);
            return true;
        }
        if (element == DBUS_TYPE_STRING) {
            QStringList texts;
            for (; dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_STRING; dbus_message_iter_next(&inner)) {
                const char* text = nullptr;
                dbus_message_iter_get_basic(&inner, &text);
                texts.append(QString::fromUtf8(text));
            }
            *out = texts;
            return true;
        }
        if (element == DBUS_TYPE_DICT_ENTRY) {
            QVariantMap map;
            for (; dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&inner)) {
                DBusMessageIter entry;
                dbus_message_iter_recurse(&inner, &entry);
                QVariant key;
                QVariant value;
                // The entry's iterator stands on the key; dbus_message_iter_next moves it to the
                // value.
                if (!readValue(&entry, &key, depth + 1, why) || !dbus_message_iter_next(&entry)
                    || !readValue(&entry, &value, depth + 1, why))
                    return false;
                // Keys are kept as text, so an integer key 7 becomes "7". QVariantMap::insert
                // replaces, so for a repeated key the later entry wins.
                map.insert(key.toString(), value);
            }
            *out = map;
            return true;
        }
        // Any other array, such as one of structures or of arrays, becomes a QVariantList of its
        // items.
        QVariantList items;
        for (; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner)) {
            QVariant item;
            if (!readValue(&inner, &item, depth + 1, why))
                return false;
            items.append(item);
        }
        *out = items;
        return true;
    }
    case DBUS_TYPE_UNIX_FD:
        *why = QStringLiteral("file descriptors are not taken");
        return false;
    default:
        *why = QStringLiteral("a value of an unknown type");
        return false;
    }
}

bool appendValue(DBusMessageIter* it, DBusSignatureIter* signature, const QVariant& value, int depth);

// Writes `value` as the basic `type` and refuses a value that does not convert or does not fit.
// Example: a byte from 300 converts, but 300 > 0xFF, so it returns false.
bool appendBasic(DBusMessageIter* it, int type, const QVariant& value)
{
    // `v` is taken by copy, so `&v` points to a local of the exact wire type. For strings that
    // local is the const char* whose address the library wants.
    const auto put = [it, type](auto v) { return bool(dbus_message_iter_append_basic(it, type, &v)); };
    bool ok = true;
    switch (type) {
    case DBUS_TYPE_BYTE: {
        const uint v = value.toUInt(&ok);
        return ok && v <= 0xFF && put((unsigned char)v);
    }
    case DBUS_TYPE_BOOLEAN:
        // A boolean is taken only from a bool variant, never from a number or text.
        return value.metaType().id() == QMetaType::Bool && put(dbus_bool_t(value.toBool()));
    case DBUS_TYPE_INT16: {
        const int v = value.toInt(&ok);
        return ok && v >= -32768 && v <= 32767 && put(dbus_int16_t(v));
    }
    case DBUS_TYPE_UINT16: {
        const uint v = value.toUInt(&ok);
        return ok && v <= 0xFFFF && put(dbus_uint16_t(v));
    }
    case DBUS_TYPE_INT32: {
        const int v = value.toInt(&ok);
        return ok && put(dbus_int32_t(v));
    }
    case DBUS_TYPE_UINT32: {
        const uint v = value.toUInt(&ok);
        return ok && put(dbus_uint32_t(v));
    }
    case DBUS_TYPE_INT64: {
        const qlonglong v = value.toLongLong(&ok);
        return ok && put(dbus_int64_t(v));
    }
    case DBUS_TYPE_UINT64: {
        const qulonglong v = value.toULongLong(&ok);
        return ok && put(dbus_uint64_t(v));
    }
    case DBUS_TYPE_DOUBLE: {
        const double v = value.toDouble(&ok);
        return ok && put(v);
    }
    case DBUS_TYPE_STRING: {
        if (!value.canConvert<QString>())
            return false;
        // `text` keeps the bytes alive until put returns.
        const QByteArray text = wireText(value.toString());
        return put(text.constData());
    }
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: {
        const QByteArray text = wireText(value.toString());
        // An invalid path or signature makes the append fail instead of being written.
        const bool valid = type == DBUS_TYPE_OBJECT_PATH ? dbus_validate_path(text.constData(), nullptr)
                                                         : dbus_signature_validate(text.constData(), nullptr);
        return valid && put(text.constData());
    }
    default:
        return false;
    }
}

// The items of a list value, whatever list type holds them.
std::optional<QVariantList> itemsOf(const QVariant& value)
{
    // Lists of strings and lists of maps become plain item lists, so one loop can append any of
    // them under the array's element signature.
    switch (value.metaType().id()) {
    case QMetaType::QVariantList:
        return value.toList();
    case QMetaType::QStringList: {
        QVariantList items;
        for (const QString& text : value.toStringList())
            items.append(text);
        return items;
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<QList<QVariantMap>>()) {
        QVariantList items;
        for (const QVariantMap& map : value.value<QList<QVariantMap>>())
            items.append(map);
        return items;
    }
    return std::nullopt;
}

// Writes a variant, structure or array. A container that was opened is abandoned when anything
// inside it fails, so the outer iterator is left usable.
bool appendContainer(DBusMessageIter* it, DBusSignatureIter* signature, const QVariant& value, int depth)
{
    const int type = dbus_signature_iter_get_current_type(signature);
    DBusSignatureIter inner;
    dbus_signature_iter_recurse(signature, &inner);
    DBusMessageIter sub;
    bool ok = true;
    if (type == DBUS_TYPE_VARIANT) {
        // The variant's inner type comes from the value's own type, for example "i" for an int. A
        // type signatureOf does not know gives an empty signature and fails.
        const QByteArray held = signatureOf(value);
        if (held.isEmpty() || !dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, held.constData(), &sub))
            return false;
        DBusSignatureIter heldSignature;
        dbus_signature_iter_init(&heldSignature, held.constData());
        ok = appendValue(&sub, &heldSignature, value, depth + 1);
    } else if (type == DBUS_TYPE_STRUCT) {
        // A structure needs a QVariantList with one item per field. The do-while writes first and
        // then advances the signature; the size check catches extra items. Example: "(is)" with
        // [1, "a", "b"] leaves i at 2 against a size of 3, so it fails.
        if (value.metaType().id() != QMetaType::QVariantList || !dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &sub))
            return false;
        const QVariantList fields = value.toList();
        qsizetype i = 0;
        do {
            ok = i < fields.size() && appendValue(&sub, &inner, fields.at(i++), depth + 1);
        } while (ok && dbus_signature_iter_next(&inner));
        ok = ok && i == fields.size();
    } else {
        // The library allocates this string, so it is freed right after the array is opened.
        char* elementSignature = dbus_signature_iter_get_signature(&inner);
        if (!elementSignature)
            return false;
        const bool opened = dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, elementSignature, &sub);
        dbus_free(elementSignature);
        if (!opened)
            return false;
        if (dbus_signature_iter_get_current_type(&inner) == DBUS_TYPE_DICT_ENTRY) {
            ok = value.canConvert<QVariantMap>();
            const QVariantMap map = value.toMap();
            for (auto entry = map.begin(); ok && entry != map.end(); ++entry) {
                DBusSignatureIter entrySignature;
                // Each pair restarts the entry signature at its key type.
                dbus_signature_iter_recurse(&inner, &entrySignature);
                DBusMessageIter pair;
                if (!dbus_message_iter_open_container(&sub, DBUS_TYPE_DICT_ENTRY, nullptr, &pair)) {
                    ok = false;
                    break;
                }
                ok = appendValue(&pair, &entrySignature, entry.key(), depth + 1) && dbus_signature_iter_next(&entrySignature)
                     && appendValue(&pair, &entrySignature, entry.value(), depth + 1);
                if (!ok) {
                    dbus_message_iter_abandon_container(&sub, &pair);
                    break;
                }
                ok = dbus_message_iter_close_container(&sub, &pair);
            }
        } else if (dbus_signature_iter_get_current_type(&inner) == DBUS_TYPE_BYTE && value.metaType().id() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            const char* data = bytes.constData();
            ok = dbus_message_iter_append_fixed_array(&sub, DBUS_TYPE_BYTE, &data, int(bytes.size()));
        } else {
            const std::optional<QVariantList> items = itemsOf(value);
            ok = items.has_value();
            // `ok` is tested first, so an absent list is never dereferenced.
            for (qsizetype i = 0; ok && i < items->size(); ++i)
                ok = appendValue(&sub, &inner, items->at(i), depth + 1);
        }
    }
    if (!ok) {
        dbus_message_iter_abandon_container(it, &sub);
        return false;
    }
    return dbus_message_iter_close_container(it, &sub);
}

// The bound on depth holds for writing too. The signature, not the value, decides whether a basic
// type or a container is written.
bool appendValue(DBusMessageIter* it, DBusSignatureIter* signature, const QVariant& value, int depth)
{
    if (depth > deepest)
        return false;
    const int type = dbus_signature_iter_get_current_type(signature);
    if (dbus_type_is_basic(type))
        return appendBasic(it, type, value);
    return appendContainer(it, signature, value, depth);
}

} // namespace

// A message without arguments gives an empty list, because iterator initialisation returns false.
// `why` is set only when it is given.
std::optional<QVariantList> read(DBusMessage* message, QString* why)
{
    QString reason;
    QVariantList values;
    DBusMessageIter it;
    if (dbus_message_iter_init(message, &it)) {
        do {
            QVariant value;
            if (!readValue(&it, &value, 0, &reason)) {
                if (why)
                    *why = reason;
                return std::nullopt;
            }
            values.append(value);
        } while (dbus_message_iter_next(&it));
    }
    return values;
}

// Writes one value per complete type in `signature`, in order. An empty signature accepts only an
// empty list. Example: "su" with ["a", 5u] writes two values, while ["a"] fails when i reaches the
// size.
bool append(DBusMessage* message, const QByteArray& signature, const QVariantList& values)
{
    if (signature.isEmpty())
        return values.isEmpty();
    if (!dbus_signature_validate(signature.constData(), nullptr))
        return false;
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    DBusSignatureIter types;
    dbus_signature_iter_init(&types, signature.constData());
    qsizetype i = 0;
    do {
        if (i >= values.size() || !appendValue(&it, &types, values.at(i++), 0))
            return false;
    } while (dbus_signature_iter_next(&types));
    // Values left over past the signature's last type make the append fail.
    return i == values.size();
}

QByteArray wireText(const QString& text)
{
    QString clean = text;
    clean.replace(QChar(0), QChar::ReplacementCharacter);
    return clean.toUtf8();
}

QByteArray signatureOf(const QVariant& value)
{
    // Float goes as double, and a QVariantList goes as "av", so each item is wrapped in a variant
    // of its own type. An unknown type gives an empty result, which callers treat as failure.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return "b";
    case QMetaType::UChar:
        return "y";
    case QMetaType::Short:
        return "n";
    case QMetaType::UShort:
        return "q";
    case QMetaType::Int:
        return "i";
    case QMetaType::UInt:
        return "u";
    case QMetaType::LongLong:
        return "x";
    case QMetaType::ULongLong:
        return "t";
    case QMetaType::Double:
    case QMetaType::Float:
        return "d";
    case QMetaType::QString:
        return "s";
    case QMetaType::QStringList:
        return "as";
    case QMetaType::QByteArray:
        return "ay";
    case QMetaType::QVariantMap:
        return "a{sv}";
    case QMetaType::QVariantList:
        return "av";
    default:
        break;
    }
    // A list of maps has no built-in type id, so it is matched by comparing meta types.
    if (value.metaType() == QMetaType::fromType<QList<QVariantMap>>())
        return "aa{sv}";
    return {};
}

} // namespace platform::busvalues
