#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

struct DBusMessage;

namespace platform {

class MainLoopBus;

// One method call to a served object: its arguments and sender, and its one answer. Copies share the call;
// the service holds its message, and so its place in the connection's bound, until it is answered. A call
// answered from another thread is answered on the main thread; one let go unanswered is answered with a
// failure; one still waiting for its answer when the service quits is refused then, and what its handler
// answers later goes nowhere.
class BusCall {
public:
    BusCall() = default;

    QString sender() const;
    const QVariantList& arguments() const;
    QVariant argument(qsizetype i) const { return arguments().value(i); }
    // Not answered yet: its caller still waits. Main thread only.
    bool isOpen() const;

    // The answer, laid out as the method's declared results.
    void reply(const QVariantList& values = {}) const;
    void replyError(const QString& name, const QString& text) const;

private:
    friend class BusService;
    struct State;
    std::shared_ptr<State> m_state;
};

struct BusArgument {
    QString name;
    QByteArray type;
};

struct BusMethod {
    QString name;
    std::vector<BusArgument> in;
    std::vector<BusArgument> out;
    std::function<void(const BusCall&)> handle;
};

struct BusInterface {
    QString name;
    std::vector<BusMethod> methods;
};

// The application's own connection to the session bus, served on the main thread until the quit: it owns
// the application's name and serves its objects. What it holds of calls not yet answered is bounded; past the
// bound further calls wait on the bus, and reading resumes by itself whenever what is held falls under the
// bound, whoever answered what (a served method, the library for a method nobody serves). Once a burst has
// been answered and the connection is quiet for a moment, the memory it took goes back to the system,
// however few its calls. Going, it gives up the names it owns before it closes, so that the next owner
// finds them free.
class BusService : public QObject {
    Q_OBJECT
public:
    static constexpr long defaultBound = 16L * 1024 * 1024;

    enum class NameRequest {
        owned,   // this connection owns it now
        taken,   // another connection owns it
        refused, // the bus does not let this connection own it
        failed,  // the bus did not answer, or no bus
    };

    explicit BusService(QObject* parent = nullptr);
    ~BusService() override;

    // Connects to the session bus (or `address`) and registers; false, with why, when it cannot.
    bool connectToBus(QString* why = nullptr, long bound = defaultBound, const QByteArray& address = {});
    bool isConnected() const;
    QString uniqueName() const;
    // Asks for `name` without queueing for it; `why` holds the bus's words when refused or failed.
    NameRequest requestName(const QString& name, QString* why = nullptr);

    // Serves `interface` at `path` from now on (an interface of the same name there is replaced).
    void addInterface(const QString& path, BusInterface interface);
    void removeObject(const QString& path);

    // For the quit, once the event loop has ended (the menu's Quit, a signal, the session's end): every call
    // taken and not yet answered, wherever it waits (queued, while its caller's user is asked, in its
    // handler, for an answer on its way from another thread), is answered "Lumivo is quitting." now, for
    // nothing on the main thread would answer it any more; so is every call that comes from now on, at
    // once and unhandled, from a thread of the connection's own, also while the main thread blocks (the quit
    // waits for the monitors' writes). A ping is still answered. Going, the service does the same, then
    // gives up its names, refuses what came meanwhile and sends every answer out before it closes.
    void refuseAllWhileQuitting();

Q_SIGNALS:
    // The connection closed: the bus daemon ended or dropped it, and with it the name.
    void lost();

private:
    bool take(::DBusMessage* message);
    void serveQueued();
    void releaseNames();

    MainLoopBus* m_bus;
    struct Objects;
    std::unique_ptr<Objects> m_objects;
};

// Runs `serve` once the call is known to come from `allowedUid`'s user, unless a quit signal has come
// (answered "Lumivo is quitting." at once, not handled: it would hold up the quit) or the quit refused the
// call while its user was asked; otherwise answers why not, and says a refusal on the console with
// `consolePrefix`. Dropped if `context` goes first.
void serveItsUser(const BusCall& call, uint allowedUid, const QString& consolePrefix, QObject* context, std::function<void()> serve);

} // namespace platform
