#pragma once

#include <QString>
#include <QStringList>

class QDBusMessage;

// How other programs (a second start, the widget, the command-line tool) reach the running application on
// the session bus: it owns the name com.orvel.Lumivo and serves org.freedesktop.Application at
// /com/orvel/Lumivo.
class ApplicationBusClient {
public:
    static constexpr const char* serviceName = "com.orvel.Lumivo";
    static constexpr const char* objectPath = "/com/orvel/Lumivo";
    static constexpr const char* interfaceName = "org.freedesktop.Application";
    // Platform-data key a second start sets: its URLs came from a link opened on the desktop.
    static constexpr const char* linkOriginKey = "lumivo-opened-as-link";
    // The error the application answers links with that it will not run now; its message is the reason,
    // worded for the user.
    static constexpr const char* refusedErrorName = "com.orvel.Lumivo.Error.Refused";
    // How long a hand-over waits for the running application: a stopped or hung one is said to be so
    // within a few seconds.
    static constexpr int handOverTimeoutMs = 5000;

    struct HandOver {
        enum class Outcome {
            taken,       // the application took them
            refused,     // it answered with the reason it will not run them (refusedErrorName)
            noAnswer,    // it did not answer in time
            left,        // the connection that had them left the bus without answering (it quit, crashed or was killed)
            nobodyThere, // the name has no owner (any more)
            notLumivo,   // the name's owner serves no such object: another program holds the name
            failed,      // another error: the message is the bus's or the application's
        };
        Outcome outcome;
        QString message;
    };
    // Hands `urls` (texts as given on the command line) to the running application as opened links;
    // without URLs, activates it (it shows or hides its panel).
    static HandOver handOver(const QStringList& urls, const QString& service = QString::fromLatin1(serviceName));
    // What the answer to a hand-over (Open or Activate) means: every program that hands something over
    // reads it here.
    static HandOver answerOf(const QDBusMessage& reply);
    // What a start and the tool say when another program holds `service`; `message` is its answer.
    static QString heldByAnotherProgram(const QString& service, const QString& message);

    // handOver for links: true when they were taken, else the reason in `error`.
    static bool forwardToRunningInstance(const QStringList& urls, QString* error = nullptr,
                                         const QString& service = QString::fromLatin1(serviceName));
};
