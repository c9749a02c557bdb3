#pragma once

class QDBusConnection;

namespace platform {

// Bounds what a Qt bus connection holds of messages read and not yet handled. Past `bound` bytes the bus
// library stops reading, and further requests wait on the bus until handled ones are freed.
//
// Qt reads a connection on a thread of its own while the messages it hands over are freed on the thread
// that handles them. The free that brings them back under the bound switches reading on again from the
// handling thread, where Qt cannot switch its socket notifier back on: the connection would never read
// again. So after requests are handled, the notifier is switched on again from Qt's own thread where the
// library wants it on. Where that thread or its notifier cannot be found, the library's limit is lifted
// instead (never deaf, but unbounded) and `boundBacklog` returns false.
//
// A burst leaves the allocator holding what its messages took: once a burst has been handled and the
// connection is quiet for a moment, the unused memory goes back to the system.
class BusBacklog {
public:
    static constexpr long defaultBound = 16L * 1024 * 1024;

    // Call on the main thread before the connection serves anything.
    static bool boundBacklog(const QDBusConnection& connection, long bound = defaultBound);
    // Call on the main thread once a request of the connection is answered and let go.
    static void handled();
};

} // namespace platform
