#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane {

// Runs tasks one at a time, in the order posted, on one worker thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Runs what is still queued, then stops the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // Queues `task` and returns at once.
    void post(std::function<void()> task);
    // Queues `task` and returns once it has run, after everything queued before it. Called from a
    // task of this queue it would wait for itself: that aborts.
    void postSync(const std::function<void()>& task);
    // Whether the caller is running on this queue's worker.
    bool isCurrent() const;

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace orvane
