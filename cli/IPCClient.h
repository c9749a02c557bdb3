#pragma once

#include "cli/CLIError.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The tool's side of the request channel: finds the running application on the session bus, hands it
// one request URL and waits for the reply file it writes.
class IPCClient {
public:
    using Params = QList<QPair<QString, QString>>;

    static IPCClient& shared();

    // The bus names of the application's two editions, in the order they are looked for.
    static const QStringList& supportedBundleIdentifiers();
    static constexpr const char* objectPath = "/com/orvel/Lumivo";

    // Sends the action and gives the reply file's bytes. Throws CLIError (requestTooLarge, noSessionBus,
    // appNotRunning, invalidCommand, serverError for a refusal, notLumivo, quitBeforeAnswering, timeout).
    QByteArray send(const QString& action, const Params& params, double timeout);

    // The request URL for an action; the request identifier is always the last item.
    static QString requestURL(const QString& action, const Params& params, const QString& requestID);
    // Why the application would refuse the request URL unread; none when it is within its limits.
    static std::optional<QString> requestLimitExceeded(const QString& url);
    // Reads a reply file: a regular file of this user, not a link, of sane size; none otherwise.
    static std::optional<QByteArray> readReplyFile(const QString& path);

private:
    std::optional<QString> runningAppBundleIdentifier();
    // Counts reply notifications, like a semaphore, and wakes the wait when one arrives; also holds what
    // the tool has learnt of who has the request: the handover's answer, and which connections have taken
    // or given up the application's name since the request went out.
    struct Signal {
        int pending = 0;
        class QEventLoop* waiting = nullptr;
        bool answered = false;
        std::optional<CLIError> refusal; // the handover's answer, when it ends the request
        QString taker;                   // the connection that answered that it took the request
        QHash<QString, bool> holdsName;  // for each connection seen taking or giving up the name
        // The error that ends the request before its reply, once nobody who could answer it is left.
        std::optional<CLIError> ending() const;
        void wake();
    };
    std::optional<QByteArray> waitForResponseFile(const QString& path, Signal& signal, const QDeadlineTimer& deadline);
};
