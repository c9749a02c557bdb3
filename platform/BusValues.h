#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

struct DBusMessage;

namespace platform::busvalues {

// A message's arguments as Qt values: integers, doubles, booleans and texts (object paths and signatures
// as texts), an array of texts as a QStringList, of bytes as a QByteArray, a dictionary as a QVariantMap
// (its keys as texts), any other array or a structure as a QVariantList, a variant as what it holds.
// None, and `why`, for a message carrying what has no such form (a file descriptor).
std::optional<QVariantList> read(DBusMessage* message, QString* why = nullptr);

// Appends `values` to `message` as `signature` (complete types in a row) lays them out. A variant holds
// what `signatureOf` gives for its value. False when a value does not fit its type: the message is then
// not to be sent.
bool append(DBusMessage* message, const QByteArray& signature, const QVariantList& values);

// Text as the protocol carries it: valid UTF-8 (Qt writes a lone surrogate as a replacement) without NUL.
QByteArray wireText(const QString& text);

// The type a value takes inside a variant: "b", "i", "u", "x", "t", "d", "s", "as", "ay", "a{sv}",
// "av", "aa{sv}" (a list of maps) and the smaller integers; empty for anything else.
QByteArray signatureOf(const QVariant& value);

} // namespace platform::busvalues
