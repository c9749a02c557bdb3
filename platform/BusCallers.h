#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace platform {

// Which user a program on the session bus runs as, for the bus objects and signal observers that serve
// only their own user. The bus daemon is asked, once per unique name (never reused on a bus), over a
// libdbus connection of our own that the application's event loop serves: nothing waits for the answer,
// and the answer does not queue behind the requests waiting on the connection that brought them. Only
// replies whose sender is the bus daemon itself count. Main thread only.
class BusCallers {
public:
    enum class Verdict { sameUser, anotherUser, unknown };

    // What the bus answered about one connection.
    struct Answer {
        enum class Kind { user, left, noAnswer };
        Kind kind = Kind::noAnswer;
        uint uid = 0;
    };

    // The first line said for a sender refused, and the count said of the rest from it.
    struct Wording {
        QString anotherUser; // %1: the sender's uid
        QString unknownUser; // nobody can tell the sender's user
        QString more;        // %1: how many more were refused, %2: the sender's unique name
    };

    using Then = std::function<void(Verdict)>;

    // Finds out whether `sender` (a unique name) runs as `allowedUid` and calls `then` with the verdict:
    // at once when the sender's user is known, else when the bus has answered, or has not within 2 s.
    // Calls from one sender get their verdicts in the order they came. `then` is dropped if `context`
    // goes first. A sender that left before it could be asked counts as the bus's own user when the bus
    // daemon runs as this process's user: such a bus admits only that user's connections, unless it was
    // configured to admit others. Otherwise, or when the bus did not answer, nobody can tell.
    static void check(const QString& sender, uint allowedUid, QObject* context, Then then);
    // `check`, and for a refusal one console line per sender, then, a few seconds later, the count of
    // those refused after it.
    static void admit(const QString& sender, uint allowedUid, const Wording& wording, QObject* context, Then then);
    // Says the counts of refusals not yet said (the timer's work; tests call it at once).
    static void sayRefusalCounts();
    // The wording of a bus object's refused requests, its lines starting with `prefix`.
    static Wording requestWording(const QString& prefix);

    // The question as put to the bus daemon, uncached: whose is `name` (a unique name, or the daemon's
    // own "org.freedesktop.DBus"). `reply` is called later, never from within this call, unless
    // `context` has gone.
    static void askBus(const QString& name, QObject* context, std::function<void(Answer)> reply);
    // The unique name of the asking connection once the bus has given it; empty before.
    static QString askingConnectionName();

    // Tests may stand in for the bus's answers; empty functions restore the bus. Each clears what was
    // learned and said so far, and closes the asking connection, so the next question opens one to the
    // bus named by the environment then.
    using Lookup = std::function<void(const QString& sender, std::function<void(Answer)> reply)>;
    using OwnerLookup = std::function<std::optional<uint>()>;
    static void setLookupForTesting(Lookup lookup);
    static void setBusOwnerForTesting(OwnerLookup owner);
};

} // namespace platform
