#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

struct DBusConnection;
struct DBusMessage;

namespace platform {

// The session bus as a program finds it: the address in the environment, else the user's runtime socket.
QByteArray sessionBusAddress();

// A private connection of the reference bus library, served by the event loop of the thread that made it
// (the main thread): reading, writing, time-outs and dispatching all happen there, and so must every call
// into the connection, because the library calls back into the loop's notifiers and timers from whichever
// thread calls it. When the library stops and resumes reading (a connection bounded in what it holds), it
// does so on notifiers of that thread, so reading always resumes once what is held falls under the bound.
//
// Messages are dispatched in slices of the loop's turn, so a burst never holds the loop up, and the filter is
// called from within the library: it must only look at a message and keep it (a reference) for later. The
// work is done in `afterDispatch`, outside the library, where it may do anything, even run an event loop
// that serves this connection again.
//
// At quit that changes (`readOnOwnThread`): the loop's notifiers and timers are taken off, a thread of the
// connection's own reads, writes and dispatches it, and the main thread, no longer serving it, may still
// call into it (an answer, a question about it): with nothing of the loop's to call back, the library's own
// locks suffice. Once that thread has stopped, the main thread alone calls into the connection again,
// blocking in it, until `close`.
class MainLoopBus : public QObject {
    Q_OBJECT
public:
    // Sees every message dispatched; true for a message it took, which the library then leaves alone.
    // Method calls nobody took are answered by the library: there is no such method.
    using Filter = std::function<bool(DBusMessage* message)>;

    explicit MainLoopBus(QObject* parent = nullptr);
    ~MainLoopBus() override;

    // Connects to `address` without waiting for the bus; false when it cannot.
    bool open(const QByteArray& address, Filter filter);
    // Registers with the bus daemon (Hello) and waits for its answer. `error` says why not.
    bool registerWithBus(QString* error);
    DBusConnection* connection() const { return m_connection; }
    bool isOpen() const { return m_connection != nullptr; }
    // Drops the connection, and with it the names it owns.
    void close();

    // For the last moments of the program, when the main thread blocks (the quit waits for the monitors):
    // from now on the connection is read, written and dispatched on a thread of its own, and `filter` is
    // called there, for every message, until `stopOwnThread` or `close`. It may answer a message at once; it
    // must touch nothing of the main thread's. Calls nobody took are answered by the library, as before.
    void readOnOwnThread(Filter filter);
    // Ends that thread: the calling thread may then call into the connection alone, and block in it.
    void stopOwnThread();
    // Once that thread has stopped, right before `close`: dispatches what the library holds (through the
    // filter the thread had) and writes out what waits to be sent, for `withinMs` at most, so that nothing
    // taken in or answered is lost with the connection.
    void drain(int withinMs);

    // Runs after each dispatch, outside the library.
    void setAfterDispatch(std::function<void()> afterDispatch) { m_afterDispatch = std::move(afterDispatch); }
    // Dispatches again at the next turn of the loop, for work `afterDispatch` left.
    void dispatchSoon();

Q_SIGNALS:
    // The connection closed (the bus daemon ended or dropped it). Emitted after the dispatch that saw it.
    void disconnected();

private:
    friend struct MainLoopBusCallbacks;
    void dispatch();

    DBusConnection* m_connection = nullptr;
    Filter m_filter;
    std::thread m_reader;
    std::atomic<bool> m_readerStops{false};
    std::function<void()> m_afterDispatch;
    bool m_dispatchQueued = false;
    bool m_lost = false;
};

} // namespace platform
