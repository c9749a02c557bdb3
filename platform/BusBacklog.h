#pragma once

class QDBusConnection;

namespace platform {

// Keeps a Qt bus connection reading however many requests wait unhandled. Qt reads a connection on a
// thread of its own while the messages it hands over are freed on the thread that handles them. Once the
// unhandled messages pass the bus library's size limit (63 MB), the library stops reading; the free that
// brings them back under it restarts reading from the handling thread, where Qt cannot switch its socket
// notifier back on, and the connection never reads again. Without the limit reading never stops. Call it
// before the connection serves anything.
void keepReadingUnderBacklog(const QDBusConnection& connection);

} // namespace platform
