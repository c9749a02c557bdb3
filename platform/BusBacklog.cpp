#include "platform/BusBacklog.h"

#include <QDBusConnection>

#include <dbus/dbus.h>

#include <limits>

namespace platform {

void keepReadingUnderBacklog(const QDBusConnection& connection)
{
    if (auto* bus = static_cast<DBusConnection*>(connection.internalPointer()))
        dbus_connection_set_max_received_size(bus, std::numeric_limits<long>::max());
}

} // namespace platform
