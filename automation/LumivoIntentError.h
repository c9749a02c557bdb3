#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The actions' own error, for a problem with what they were given; its message is what users see.
class LumivoIntentError : public std::exception {
public:
    enum class Kind { unsupportedControl, noDisplays, noDisplaySelected, missingInputSource, presetNotFound, scheduleNotFound };

    // `text` is the message of unsupportedControl, already translated; the other kinds carry none.
    explicit LumivoIntentError(Kind kind, QString text = QString());

    Kind kind() const { return m_kind; }
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};
