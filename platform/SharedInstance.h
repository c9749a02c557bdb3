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
        static T* instance = new T();
        return *instance;
    }
    // nullptr restores the real instance. The caller keeps ownership of `instance`.
    static void setStandIn(T* instance) { standIn().store(instance); }

private:
    static std::atomic<T*>& standIn()
    {
        static std::atomic<T*> value{nullptr};
        return value;
    }
};

} // namespace platform
