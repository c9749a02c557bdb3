#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A labelled serial queue: one worker thread runs the submitted work in order.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // finishes the queued work, then stops the worker
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // Queues `fn` and returns at once.
    void async(std::function<void()> fn);
    // Queues `fn` and waits until it has run; from work on this queue it runs at once.
    void sync(const std::function<void()>& fn);
    // True when called from work running on this queue.
    bool isCurrent() const;

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform
