/*
 * Turns an error kind into the message users read: the unsupported-control kind returns the text
 * it was given, every other kind a fixed translated sentence, and the constructor keeps a UTF-8
 * copy for what().
 */
#include "automation/LumivoIntentError.h"

#include <QCoreApplication>

LumivoIntentError::LumivoIntentError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text))
{
    // Built once here, so what() can hand out a pointer that stays valid as long as the error
    // lives.
    m_what = message().toUtf8();
}

QString LumivoIntentError::message() const
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("LumivoIntentError", text); };
    switch (m_kind) {
    case Kind::unsupportedControl:
        return m_text;
    case Kind::noDisplays:
        return tr("No compatible display was found.");
    case Kind::noDisplaySelected:
        return tr("Choose at least one display.");
    case Kind::missingInputSource:
        return tr("Choose an input source.");
    case Kind::presetNotFound:
        return tr("The specified preset could not be found.");
    case Kind::scheduleNotFound:
        return tr("The specified schedule could not be found.");
    }
    return QString();
}
