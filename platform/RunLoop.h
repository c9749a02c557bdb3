#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// A thread's own loop of work: it runs the blocks handed to it, in order, until it is stopped.
// Every member is safe from any thread.
class RunLoop {
public:
    // The calling thread's loop, made on first use.
    static std::shared_ptr<RunLoop> current();

    // Queues a block for the loop's thread; false (and the block never runs) once the loop is stopped.
    bool perform(std::function<void()> block);
    // Runs queued blocks on the calling thread until stop(); returns at once when already stopped.
    void run();
    // Makes run() return; blocks not yet run are dropped. Wakes every waitUntil().
    void stop();
    bool isStopped() const;

    // Waits until `ready` answers true (checked after each signal()) or the loop is stopped; true when ready.
    bool waitUntil(const std::function<bool()>& ready);
    // Wakes waitUntil() to check again.
    void signal();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_blocks;
    bool m_stopped = false;
};

} // namespace platform
