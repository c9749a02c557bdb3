// A connection to the session bus in a process of its own, which a test may run as another user.
// Usage: bus_peer            prints its unique name and stays until its standard input closes.
//        bus_peer forge <destination> <uid>
//                           the same, and meanwhile sends <destination> replies nobody asked for, each
//                           saying <uid>, with the reply serials of the last line read from standard
//                           input (a first serial; four from it), over and over.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

// Reads what standard input has; false once it has closed.
bool readInput(std::string& pending, dbus_uint32_t& firstSerial, int waitMs)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, waitMs) <= 0)
        return true;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    pending.append(buffer, size_t(n));
    for (std::string::size_type end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        firstSerial = dbus_uint32_t(std::strtoul(pending.substr(0, end).c_str(), nullptr, 10));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool forge = argc == 4 && std::strcmp(argv[1], "forge") == 0;
    if (argc != 1 && !forge) {
        std::fprintf(stderr, "usage: bus_peer [forge <destination> <uid>]\n");
        return 2;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "bus_peer: %s\n", error.message);
        return 1;
    }
    std::printf("%s\n", dbus_bus_get_unique_name(bus));
    std::fflush(stdout);

    std::string pending;
    dbus_uint32_t firstSerial = 0;
    const dbus_uint32_t uid = dbus_uint32_t(forge ? std::strtoul(argv[3], nullptr, 10) : 0);
    for (;;) {
        if (!readInput(pending, firstSerial, !forge ? -1 : firstSerial ? 0 : 10))
            break;
        if (!forge || firstSerial == 0)
            continue;
        for (dbus_uint32_t serial = firstSerial; serial < firstSerial + 4; ++serial) {
            DBusMessage* reply = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
            dbus_message_set_destination(reply, argv[2]);
            dbus_message_set_reply_serial(reply, serial);
            dbus_message_set_no_reply(reply, TRUE);
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, reply, nullptr);
            dbus_message_unref(reply);
        }
        dbus_connection_flush(bus);
        ::usleep(250); // fast enough to meet every question, slow enough for the reader to keep up
        // Whatever comes back (errors for replies the bus refused) is read and dropped.
        while (dbus_connection_read_write(bus, 0) && dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS) {
            if (DBusMessage* message = dbus_connection_pop_message(bus))
                dbus_message_unref(message);
        }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
