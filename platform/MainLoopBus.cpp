#include "platform/MainLoopBus.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <dbus/dbus.h>

#include <algorithm>
#include <utility>

#include <sys/ioctl.h>

namespace platform {

QByteArray sessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    char* escaped = dbus_address_escape_value((runtime + "/bus").constData());
    if (!escaped)
        return {};
    QByteArray result = QByteArray("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

namespace {

// About a megabyte read, and 10 ms of messages handled, in one turn of the loop.
constexpr int readRoundsPerTurn = 256;
constexpr qint64 dispatchSliceMs = 10;

struct Watch {
    QPointer<QSocketNotifier> read;
    QPointer<QSocketNotifier> write;
};

} // namespace

struct MainLoopBusCallbacks {
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data)
    {
        auto* self = static_cast<MainLoopBus*>(data);
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            self->m_lost = true;
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        return self->m_filter && self->m_filter(message) ? DBUS_HANDLER_RESULT_HANDLED : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    static void dispatchStatusChanged(DBusConnection*, DBusDispatchStatus status, void* data)
    {
        // Never dispatched from within the library's call.
        if (status == DBUS_DISPATCH_DATA_REMAINS)
            static_cast<MainLoopBus*>(data)->dispatchSoon();
    }

    static dbus_bool_t addWatch(DBusWatch* watch, void* data)
    {
        auto* self = static_cast<MainLoopBus*>(data);
        const int fd = dbus_watch_get_unix_fd(watch);
        const unsigned flags = dbus_watch_get_flags(watch);
        auto* notifiers = new Watch;
        const auto notifier = [&](QSocketNotifier::Type type, unsigned condition) {
            auto* n = new QSocketNotifier(fd, type, self);
            QObject::connect(n, &QSocketNotifier::activated, self, [self, watch, condition, n, fd] {
                // The library reads a few kilobytes a call: it goes on while more waits and reading is on
                // (off past the bound, or once the watch is gone), up to a share of the loop's turn.
                int rounds = 0;
                int waiting = 0;
                do {
                    dbus_watch_handle(watch, condition);
                } while (condition == DBUS_WATCH_READABLE && ++rounds < readRoundsPerTurn && n->isEnabled()
                         && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0);
                self->dispatchSoon();
            });
            return n;
        };
        if (flags & DBUS_WATCH_READABLE)
            notifiers->read = notifier(QSocketNotifier::Read, DBUS_WATCH_READABLE);
        if (flags & DBUS_WATCH_WRITABLE)
            notifiers->write = notifier(QSocketNotifier::Write, DBUS_WATCH_WRITABLE);
        dbus_watch_set_data(watch, notifiers, nullptr);
        toggleWatch(watch, data);
        return TRUE;
    }

    static void removeWatch(DBusWatch* watch, void*)
    {
        auto* notifiers = static_cast<Watch*>(dbus_watch_get_data(watch));
        dbus_watch_set_data(watch, nullptr, nullptr);
        if (!notifiers)
            return;
        // Perhaps from within the notifier's own signal: it goes once that has returned.
        for (QSocketNotifier* n : {notifiers->read.data(), notifiers->write.data()}) {
            if (n) {
                n->setEnabled(false);
                n->disconnect();
                n->deleteLater();
            }
        }
        delete notifiers;
    }

    // The library switches reading off past the bound and on again once enough is freed: while the loop
    // serves the connection, every call into it, and every free of its messages, happens on the loop's
    // thread, so this does too. Once a thread of its own reads it, there are no watches left to switch.
    static void toggleWatch(DBusWatch* watch, void* data)
    {
        const auto* notifiers = static_cast<Watch*>(dbus_watch_get_data(watch));
        if (!notifiers)
            return;
        const bool enabled = dbus_watch_get_enabled(watch);
        for (QSocketNotifier* n : {notifiers->read.data(), notifiers->write.data()})
            if (n)
                n->setEnabled(enabled);
        // Past the bound the library parses what it has read but holds it back; when a free brings it under
        // again it says nothing of what it holds, and the socket may have nothing more to wake the loop.
        if (enabled)
            static_cast<MainLoopBus*>(data)->dispatchSoon();
    }

    static dbus_bool_t addTimeout(DBusTimeout* timeout, void* data)
    {
        auto* self = static_cast<MainLoopBus*>(data);
        auto* timer = new QTimer(self);
        QObject::connect(timer, &QTimer::timeout, self, [self, timeout] {
            dbus_timeout_handle(timeout);
            self->dispatchSoon();
        });
        dbus_timeout_set_data(timeout, timer, nullptr);
        toggleTimeout(timeout, data);
        return TRUE;
    }

    static void removeTimeout(DBusTimeout* timeout, void*)
    {
        auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
        dbus_timeout_set_data(timeout, nullptr, nullptr);
        if (!timer)
            return;
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    }

    static void toggleTimeout(DBusTimeout* timeout, void*)
    {
        auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
        if (!timer)
            return;
        if (dbus_timeout_get_enabled(timeout))
            timer->start(dbus_timeout_get_interval(timeout));
        else
            timer->stop();
    }
};

MainLoopBus::MainLoopBus(QObject* parent) : QObject(parent) {}

MainLoopBus::~MainLoopBus()
{
    close();
}

bool MainLoopBus::open(const QByteArray& address, Filter filter)
{
    close();
    if (address.isEmpty())
        return false;
    // Qt's bus thread uses the library too.
    static const bool threadSafe = dbus_threads_init_default();
    if (!threadSafe)
        return false;
    DBusError error;
    dbus_error_init(&error);
    m_connection = dbus_connection_open_private(address.constData(), &error);
    dbus_error_free(&error);
    if (!m_connection)
        return false;
    m_filter = std::move(filter);
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    if (!dbus_connection_add_filter(m_connection, &MainLoopBusCallbacks::filter, this, nullptr)
        || !dbus_connection_set_watch_functions(m_connection, &MainLoopBusCallbacks::addWatch, &MainLoopBusCallbacks::removeWatch,
                                                &MainLoopBusCallbacks::toggleWatch, this, nullptr)
        || !dbus_connection_set_timeout_functions(m_connection, &MainLoopBusCallbacks::addTimeout, &MainLoopBusCallbacks::removeTimeout,
                                                  &MainLoopBusCallbacks::toggleTimeout, this, nullptr)) {
        close();
        return false;
    }
    dbus_connection_set_dispatch_status_function(m_connection, &MainLoopBusCallbacks::dispatchStatusChanged, this, nullptr);
    dispatchSoon();
    return true;
}

bool MainLoopBus::registerWithBus(QString* error)
{
    if (!m_connection) {
        if (error)
            *error = QStringLiteral("not connected");
        return false;
    }
    DBusError failure;
    dbus_error_init(&failure);
    const bool registered = dbus_bus_register(m_connection, &failure);
    if (!registered && error)
        *error = QString::fromUtf8(dbus_error_is_set(&failure) ? failure.message : "the bus did not take the connection");
    dbus_error_free(&failure);
    // What came in with the answer waits for the loop.
    dispatchSoon();
    return registered;
}

void MainLoopBus::readOnOwnThread(Filter filter)
{
    if (!m_connection || m_reader.joinable())
        return;
    // The notifiers and timers belong to the main thread: the library polls the socket by itself now.
    dbus_connection_set_dispatch_status_function(m_connection, nullptr, nullptr, nullptr);
    dbus_connection_set_watch_functions(m_connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(m_connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_filter = std::move(filter);
    m_readerStops = false;
    m_reader = std::thread([this, connection = m_connection] {
        // A short wait each round, so that `close` is never held up for long.
        while (!m_readerStops && !m_lost && dbus_connection_read_write_dispatch(connection, 50)) {
        }
    });
}

void MainLoopBus::stopOwnThread()
{
    if (!m_reader.joinable())
        return;
    m_readerStops = true;
    m_reader.join();
}

void MainLoopBus::drain(int withinMs)
{
    if (!m_connection || m_reader.joinable())
        return;
    const QDeadlineTimer deadline(withinMs);
    while (!m_lost && !deadline.hasExpired() && dbus_connection_get_is_connected(m_connection)) {
        if (dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS)
            continue;
        if (!dbus_connection_has_messages_to_send(m_connection))
            return;
        // Writes what it can, and reads what came meanwhile, for the next round to dispatch.
        dbus_connection_read_write(m_connection, int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

void MainLoopBus::close()
{
    if (!m_connection)
        return;
    stopOwnThread();
    DBusConnection* connection = std::exchange(m_connection, nullptr);
    // Clearing the functions removes every watch and time-out, and with them their notifiers and timers.
    dbus_connection_set_dispatch_status_function(connection, nullptr, nullptr, nullptr);
    dbus_connection_set_watch_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_remove_filter(connection, &MainLoopBusCallbacks::filter, this);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    m_filter = nullptr;
    m_lost = false;
}

void MainLoopBus::dispatchSoon()
{
    if (std::exchange(m_dispatchQueued, true))
        return;
    QMetaObject::invokeMethod(this, [this] { dispatch(); }, Qt::QueuedConnection);
}

void MainLoopBus::dispatch()
{
    m_dispatchQueued = false;
    // Once a thread of its own reads the connection, it alone dispatches.
    if (m_reader.joinable())
        return;
    const QPointer<MainLoopBus> alive(this);
    // A slice of the loop's turn: whatever else waits on the loop gets its turn between slices.
    QElapsedTimer slice;
    slice.start();
    bool more = false;
    do {
        more = m_connection && dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS;
        if (std::exchange(m_lost, false)) {
            more = false;
            close();
            Q_EMIT disconnected();
        }
        if (alive && m_afterDispatch)
            m_afterDispatch();
        // A quit from within `afterDispatch` gives the connection to a thread of its own.
    } while (more && alive && !m_reader.joinable() && !slice.hasExpired(dispatchSliceMs));
    if (more && alive)
        dispatchSoon();
}

} // namespace platform
