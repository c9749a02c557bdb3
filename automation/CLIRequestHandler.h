#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// Answers the command-line tool: runs the action a `lumivo://cli/<action>?...` URL names through the
// automation service, writes the reply to /tmp/lumivo-cli-<request id>.json and announces it with the
// distributed notification com.orvel.lumivo.cli.response.<request id>. Every request gets exactly one
// reply; an action whose outcome is not known yet (a queued monitor write) replies later, without
// holding up the main thread meanwhile.
class CLIRequestHandler {
public:
    using Query = QMap<QString, QString>;

    struct Payload {
        bool success = false;
        std::optional<QString> errorMessage;
        std::optional<QJsonValue> data;
    };
    // Answers one request; called once, on the main thread, possibly after handle() returned.
    using Reply = std::function<void(const Payload&)>;

    static CLIRequestHandler& shared();

    void handle(const QUrl& url);
    // Runs one action and answers it through `reply`, at once or later.
    void perform(const QString& action, const Query& query, Reply reply);

    Payload handleList(const Query& query);
    Payload handleGet(const Query& query);
    void handleSet(const Query& query, const Reply& reply);
    Payload handlePresetList(const Query& query);
    // Both answer once the writes they caused (sync copies included) have landed or failed.
    void handlePresetActivate(const Query& query, const Reply& reply);
    Payload handleScheduleList(const Query& query);
    Payload handleScheduleSetEnabled(const Query& query, bool enabled);
    Payload handleSyncStatus(const Query& query);
    void handleSyncEnable(const Query& query, const Reply& reply);
    Payload handleSyncDisable(const Query& query);
    Payload handleVersion(const Query& query);
    Payload handleSamsung(const Query& query);
    Payload handleLG(const Query& query);

    // How long a reply file waits for the tool: one still there then (the tool gave up or died) is removed.
    static constexpr std::chrono::seconds unreadReplyLifetime{60};

    // The reply's file for a request identifier.
    static QString replyPath(const QString& requestID);
    static QString notificationName(const QString& requestID);
    // Removes the reply files of ours that a process killed mid-write left in /tmp, and the replies an
    // earlier run wrote that nobody read within unreadReplyLifetime.
    static void removeStaleReplyTemporaries();
    // A request identifier is accepted only as canonical UUID text.
    static bool isValidRequestID(const QString& requestID);
    // The reply document for a payload, as written to the file.
    static QByteArray replyDocument(const Payload& payload);

    static Query queryParameters(const QUrl& url);
    // Whole decimal integers only: optional sign, digits, within 64 bits.
    static std::optional<qint64> integerValue(const QString& text);

private:
    void writeResponse(const Payload& payload, const QString& requestID);
};
