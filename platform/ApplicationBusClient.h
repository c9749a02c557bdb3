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
            refused,     // the name's owner answered why it will not run them (refusedErrorName, or its own error:
                         // "Lumivo is quitting.", say)
            noAnswer,    // it did not answer in time
            left,        // the connection that had them left the bus without answering (it quit, crashed or was killed)
            nobodyThere, // the name has no owner (any more)
            notLumivo,   // the name's owner serves no such object: another program holds the name
            failed,      // the bus, or the library itself, answered: the name's owner was not reached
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
    // What a start and the widget say, after their own name, of a hand-over the running application did not
    // take (any outcome but `taken` and `nobodyThere`, which they act on instead).
    static QString notTaken(const HandOver& handOver, const QString& service = QString::fromLatin1(serviceName));
};
