#pragma once

#include "platform/HiddenCharacters.h"

#include <QString>

#include <exception>

// The tool's own error; its description is its message. What it quotes (the application's message, which
// names displays and presets) has its control, direction and invisible characters spelled as \uXXXX.
class CLIError : public std::exception {
public:
    enum class Kind {
        invalidCommand,
        serverError,
        appNotRunning,
        timeout,
        noSessionBus,
        requestTooLarge,
        notLumivo,           // another program holds the name: the payload says so, as a start does
        quitBeforeAnswering, // the application left the bus after taking the request and before its reply
    };

    explicit CLIError(Kind kind, QString payload = QString(), QString output = QString())
        : m_kind(kind), m_payload(platform::text::spelledOut(payload)), m_output(std::move(output))
    {
    }

    Kind kind() const { return m_kind; }
    // What still goes to standard output before the error (what a partly failed request did).
    const QString& output() const { return m_output; }
    QString description() const
    {
        switch (m_kind) {
        case Kind::invalidCommand:
            return QStringLiteral("Invalid command: ") + m_payload;
        case Kind::serverError:
        case Kind::notLumivo:
            // Printed after "Error: ", which says enough.
            return m_payload;
        case Kind::appNotRunning:
            return QStringLiteral("Lumivo is not running. Please start Lumivo first.");
        case Kind::timeout:
            return QStringLiteral("Timed out waiting for response from Lumivo.");
        case Kind::quitBeforeAnswering:
            return QStringLiteral("Lumivo quit before answering.");
        case Kind::noSessionBus:
            return QStringLiteral("No session bus was found. DBUS_SESSION_BUS_ADDRESS must name the session bus Lumivo "
                                  "runs on.");
        case Kind::requestTooLarge:
            return QStringLiteral("The request is too large: ") + m_payload;
        }
        return QString();
    }
    const char* what() const noexcept override
    {
        m_what = description().toUtf8();
        return m_what.constData();
    }

private:
    Kind m_kind;
    QString m_payload;
    QString m_output;
    mutable QByteArray m_what;
};

// A reply that is not what the channel promises; its description is the decoder's text.
class ReplyDecodingError : public std::exception {
public:
    explicit ReplyDecodingError(QString description) : m_description(std::move(description)) {}
    const QString& description() const { return m_description; }
    const char* what() const noexcept override
    {
        m_what = m_description.toUtf8();
        return m_what.constData();
    }

private:
    QString m_description;
    mutable QByteArray m_what;
};

enum class OutputFormat { json, human };
