/*
 * Runs posted tasks in order on one worker thread, which sleeps on a condition variable while the
 * queue is empty. A synchronous post is an ordinary one whose task signals the waiting caller.
 */
#include "foundation/queue/SerialQueue.h"

#include <QtGlobal>

#include <pthread.h>

namespace orvane {

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_worker = std::thread([this] { run(); });
    // Thread names are capped at 15 bytes; the tail of a reverse-DNS label says the most.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(m_worker.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::postSync(const std::function<void()>& task)
{
    if (isCurrent())
        qFatal("SerialQueue %s: postSync from its own queue would never return", qPrintable(m_label));
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    post([&] {
        task();
        // Notifying under the lock keeps the caller from returning, and destroying these locals,
        // before the notify is finished.
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_worker.get_id();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // An empty queue here means the worker is stopping. While tasks remain it goes on, so
            // the destructor's join waits for them all.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run without the lock, so a task can post to this queue.
        task();
    }
}

} // namespace orvane
