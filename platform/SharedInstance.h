#pragma once

#include <atomic>

namespace platform {

// The process-wide instance of a service, made on first use and kept for the life of the process.
// Tests may install a stand-in (a subclass) for a while.
template <typename T>
class SharedInstance {
public:
    static T& get()
    {
        if (T* stand = standIn().load())
            return *stand;
        static T* instance = remember(new T());
        return *instance;
    }
    // The instance in use when one was made (or stands in); never makes one. For the quit teardown, which
    // finishes the work of services that exist and has no reason to start any.
    static T* ifMade()
    {
        if (T* stand = standIn().load())
            return stand;
        return made().load();
    }
    // nullptr restores the real instance. The caller keeps ownership of `instance`.
    static void setStandIn(T* instance) { standIn().store(instance); }

private:
    static T* remember(T* instance)
    {
        made().store(instance);
        return instance;
    }
    static std::atomic<T*>& made()
    {
        static std::atomic<T*> value{nullptr};
        return value;
    }
    static std::atomic<T*>& standIn()
    {
        static std::atomic<T*> value{nullptr};
        return value;
    }
};

} // namespace platform
