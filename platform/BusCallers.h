#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Which user a program on the session bus runs as, for the bus objects and signal observers that serve
// only their own user. Each connection is asked about once, by its unique name (never reused on a bus),
// on a connection of its own: the asker's connection may hold a backlog of requests that an answer on
// it would queue behind. Safe on any thread.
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

    // Whether `sender` (a unique name) runs as `allowedUid`. A sender that left before it could be asked,
    // or that the bus did not answer for, counts as the bus's own user when the bus daemon runs as this
    // process's user: such a bus admits only that user's connections. Otherwise nobody can tell.
    static Verdict check(const QString& sender, uint allowedUid);
    // `check`, and for a refusal one console line per sender, then, a few seconds later, the count of
    // those refused after it.
    static Verdict admit(const QString& sender, uint allowedUid, const Wording& wording);
    // Says the counts of refusals not yet said (the timer's work; tests call it at once).
    static void sayRefusalCounts();
    // The wording of a bus object's refused requests, its lines starting with `prefix`.
    static Wording requestWording(const QString& prefix);

    // The question as put to the bus, uncached.
    static Answer askBus(const QString& sender);
    // The user the bus daemon runs as, from its socket's peer credentials, learned once; none for a bus
    // not reached over a local socket.
    static std::optional<uint> busOwnerUid();
    // The user running the listener of the first local socket of a D-Bus address that takes a connection
    // ("unix:path=...;unix:abstract=..."); none when no such socket does.
    static std::optional<uint> socketOwnerUid(const QByteArray& address);

    // Tests may stand in for the bus's answers; empty functions restore the bus. Each clears what was
    // learned and said so far.
    using Lookup = std::function<Answer(const QString& sender)>;
    using OwnerLookup = std::function<std::optional<uint>()>;
    static void setLookupForTesting(Lookup lookup);
    static void setBusOwnerForTesting(OwnerLookup owner);
};

} // namespace platform
