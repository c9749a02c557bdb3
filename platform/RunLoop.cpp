/*
 * A mutex-guarded queue and one condition variable. perform pushes a block and wakes waiters; run
 * pops one block at a time and runs it with the lock released; stop sets the flag and empties the
 * queue. waitUntil and signal share the same condition variable, so stop wakes them as well.
 */
#include "platform/RunLoop.h"

namespace platform {

std::shared_ptr<RunLoop> RunLoop::current()
{
    // Each thread gets its own loop; other threads keep it alive through the shared_ptr copies
    // they hold.
    thread_local std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
    return loop;
}

bool RunLoop::perform(std::function<void()> block)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_all();
    return true;
}

void RunLoop::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (m_blocks.empty()) {
            m_wake.wait(lock);
            continue;
        }
        std::function<void()> block = std::move(m_blocks.front());
        m_blocks.pop_front();
        // Runs unlocked so the block may call perform or stop on this same loop without deadlock.
        lock.unlock();
        block();
        block = nullptr; // what it holds goes on this thread, outside the lock
        lock.lock();
    }
}

void RunLoop::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // The dropped blocks are destroyed at return, after the lock is released, so their
        // destructors may call back into the loop.
        dropped.swap(m_blocks);
    }
    m_wake.notify_all();
}

bool RunLoop::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

bool RunLoop::waitUntil(const std::function<bool()>& ready)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_stopped || ready(); });
    // Checks `ready` again, so a loop that is stopped but also ready still answers true.
    return ready();
}

void RunLoop::signal()
{
    { std::lock_guard lock(m_mutex); }
    m_wake.notify_all();
}

} // namespace platform
