/*
 * Runs submitted functions one at a time, in submission order, on a single thread that the
 * constructor starts. async appends to a mutex-guarded deque and wakes the thread; run pops each
 * function and executes it outside the lock. The destructor drains the remaining work before
 * joining.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

#include <future>

namespace platform {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; the tail of a reverse-DNS label says most.
    QByteArray name = m_label.toUtf8();
    // pthread_setname_np rejects names over 15 bytes; an 18-byte label keeps its last 15.
    if (name.size() > 15)
        name = name.right(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(fn));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn)
{
    // Queueing from the worker itself would wait forever behind the job that is running.
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    async([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            // The deque is empty here only when stopping, so work queued before destruction still
            // runs.
            if (m_work.empty())
                return;
            next = std::move(m_work.front());
            m_work.pop_front();
        }
        // Called outside the lock, so work may queue more work.
        next();
    }
}

} // namespace platform
