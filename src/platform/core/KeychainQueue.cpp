/*
 * Keyring work is queued here and run one task after another on a dedicated thread, while prompt
 * events reported during that work drive a small lock state. Tasks, state and the list of purposes
 * sit in `Worker` behind one mutex. Each change that matters to the user is copied into a later
 * GUI turn, where `publish` updates the members that `lock`, `waiting` and `notice` read. At the
 * end `end` stops prompts, lets the queue drain briefly, then joins or detaches the thread.
 */
#include "platform/core/KeychainQueue.h"

#include "foundation/queue/ApplicationEnd.h"
#include "platform/core/Keychain.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>

namespace orvane {

namespace {

// Until the thread stores its id this holds the default id, which equals no running thread's, so
// `isCurrent` answers false.
std::atomic<std::thread::id> g_keychainThread{};

// How long the end waits for what is queued: the keyring answers in milliseconds once no prompt may be shown, and
// the application must not wait on one that hangs.
constexpr auto kEndWait = std::chrono::milliseconds(250);

} // namespace

// `mutex` guards the tasks, the lock state and the end flags; `queue` is set before the thread
// starts and stays as it is.
struct KeychainQueue::Worker {
    struct Task {
        QString purpose;
        std::function<void()> work;
        Ask ask = Ask::ifNotDeclined;
    };

    KeychainQueue* queue = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finishedWake;
    std::deque<Task> tasks;
    // Set from the moment a task leaves `tasks` until its work returns, so a task held up by the
    // prompt still counts as waiting.
    std::optional<QString> running;
    Lock lock = Lock::open;
    // What went without the keyring since the prompt was declined.
    QStringList turnedAway;
    bool ending = false;
    bool finished = false;
    std::thread thread;

    // Under `mutex`.
    QStringList waitingLocked() const
    {
        // While asking, the running task comes before the queued ones: with "buy" running and
        // "sign out", "buy" queued, the result is "buy", "sign out".
        QStringList purposes;
        if (lock == Lock::declined) {
            purposes = turnedAway;
        } else if (lock == Lock::asking) {
            if (running)
                purposes << *running;
            for (const Task& task : tasks)
                purposes << task.purpose;
        }
        purposes.removeDuplicates();
        return purposes;
    }

    // Under `mutex`, so the GUI thread sees the states in the order they came.
    void publishLocked(bool reopen)
    {
        // The state is captured by value now, so the GUI turn needs neither the mutex nor the
        // worker's later state.
        runInLaterGuiTurn(
            [queue = queue, lock = lock, waiting = waitingLocked(), reopen] { queue->publish(lock, waiting, reopen); });
    }

    // Takes the mutex itself, so it must not be called with it held; `run` therefore lets go of it
    // before the work.
    void prompted(Keychain::PromptEvent event)
    {
        std::lock_guard guard(mutex);
        const QString purpose = running.value_or(QString());
        switch (event) {
        case Keychain::PromptEvent::asking:
            lock = Lock::asking;
            publishLocked(false);
            return;
        case Keychain::PromptEvent::declined:
            lock = Lock::declined;
            // A new decline starts the list afresh; later refusals add to it.
            turnedAway = QStringList{purpose};
            publishLocked(false);
            return;
        case Keychain::PromptEvent::turnedAway:
            lock = Lock::declined;
            if (!turnedAway.contains(purpose))
                turnedAway << purpose;
            publishLocked(false);
            return;
        case Keychain::PromptEvent::unlocked:
        case Keychain::PromptEvent::foundOpen: {
            // Read before the list is cleared. A first prompt that is simply accepted leaves it
            // false; one accepted after an earlier decline makes it true, and `reopened` follows.
            const bool wentWithout = !turnedAway.isEmpty();
            lock = Lock::open;
            turnedAway.clear();
            publishLocked(wentWithout);
            return;
        }
        }
    }

    void run()
    {
        g_keychainThread.store(std::this_thread::get_id());
        for (;;) {
            Task task;
            {
                std::unique_lock guard(mutex);
                wake.wait(guard, [this] { return ending || !tasks.empty(); });
                // Awake with no tasks can only mean `ending`, so whatever is queued runs before
                // the thread finishes.
                if (tasks.empty()) {
                    finished = true;
                    finishedWake.notify_all();
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
                running = task.purpose;
                // Something the user just started: the prompt may come back for it.
                if (task.ask == Ask::again && Keychain::promptDeclined())
                    Keychain::askAgain();
            }
            // Outside the mutex, so `post` does not block the GUI thread while a keyring call
            // hangs.
            task.work();
            std::lock_guard guard(mutex);
            running.reset();
        }
    }
};

KeychainQueue& KeychainQueue::shared()
{
    // Never destroyed: a thread left in a hanging keyring call at the end must find its queue.
    static KeychainQueue* const queue = [] {
        auto* made = new KeychainQueue();
        // A thread still running queued work must not see the statics it uses destroyed under it.
        waitBeforeApplicationEnds(
            [made](std::chrono::steady_clock::time_point deadline) { return made->end(deadline); });
        return made;
    }();
    return *queue;
}

KeychainQueue::KeychainQueue()
    : m_worker(std::make_shared<Worker>())
{
    Worker* worker = m_worker.get();
    // The queue pointer and the observer must be in place before the thread starts, since its
    // first task may already report a prompt.
    worker->queue = this;
    Keychain::setPromptObserver([worker](Keychain::PromptEvent event) { worker->prompted(event); });
    worker->thread = std::thread([worker] { worker->run(); });
    pthread_setname_np(worker->thread.native_handle(), "orvane-keyring");
}

KeychainQueue::~KeychainQueue() = default;

void KeychainQueue::post(const QString& purpose, std::function<void()> work, Ask ask)
{
    {
        std::lock_guard guard(m_worker->mutex);
        m_worker->tasks.push_back({purpose, std::move(work), ask});
        // Only while asking does the published list depend on `tasks`; in the other states a new
        // task changes nothing to show.
        if (m_worker->lock == Lock::asking)
            m_worker->publishLocked(false);
    }
    m_worker->wake.notify_one();
}

void KeychainQueue::call(QObject* receiver, const QString& purpose, std::function<void()> work,
                         std::function<void()> then, Ask ask)
{
    // The template stores the answer in a variable, which `void` cannot be, so a dummy `bool` is
    // passed through and dropped.
    call<bool>(
        receiver, purpose,
        [work = std::move(work)] {
            work();
            return true;
        },
        [then = std::move(then)](bool) { then(); }, ask);
}

QObject* KeychainQueue::application()
{
    return QCoreApplication::instance();
}

bool KeychainQueue::isCurrent()
{
    return std::this_thread::get_id() == g_keychainThread.load();
}

QString KeychainQueue::notice() const
{
    return m_lock == Lock::open ? QString() : notice(m_waiting);
}

QString KeychainQueue::notice(const QStringList& purposes)
{
    if (purposes.isEmpty())
        return QStringLiteral("Unlock your keyring so Nembry can reach what it keeps there.");
    QString joined = purposes.first();
    // The last purpose is joined with " and ", those before it with commas: a, b, c gives "a, b
    // and c".
    for (qsizetype i = 1; i < purposes.size(); ++i)
        joined += (i + 1 == purposes.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + purposes[i];
    return QStringLiteral("Unlock your keyring so Nembry can ") + joined + u'.';
}

void KeychainQueue::tryAgain()
{
    Keychain::askAgain();
    std::lock_guard guard(m_worker->mutex);
    // Without a standing decline there is nothing to reopen, and a prompt that is up keeps its
    // state.
    if (m_worker->lock != Lock::declined)
        return;
    m_worker->lock = Lock::open;
    m_worker->turnedAway.clear();
    m_worker->publishLocked(true);
}

bool KeychainQueue::end(std::chrono::steady_clock::time_point deadline)
{
    // Comes before the wait, as a thread held in an unlock prompt would otherwise use up all of
    // it.
    Keychain::endPrompts();
    std::unique_lock guard(m_worker->mutex);
    // The first call has already joined or detached the thread, which must not happen twice.
    if (m_worker->ending)
        return m_worker->finished;
    m_worker->ending = true;
    m_worker->wake.notify_all();
    // The earlier limit wins: a deadline 100 ms away gives 100 ms, one 2 s away gives 250 ms.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kEndWait);
    if (m_worker->finishedWake.wait_until(guard, until, [this] { return m_worker->finished; })) {
        guard.unlock();
        m_worker->thread.join();
        return true;
    }
    // A call that does not end (a keyring that stopped answering, a slow queue): the process ends around it.
    m_worker->thread.detach();
    return false;
}

void KeychainQueue::publish(Lock lock, QStringList waiting, bool open)
{
    // Equal snapshots, such as after the same purpose is posted twice, emit no `changed`. The
    // members are set first, so slots read the new state.
    if (lock != m_lock || waiting != m_waiting) {
        m_lock = lock;
        m_waiting = std::move(waiting);
        emit changed();
    }
    if (open)
        emit reopened();
}

} // namespace orvane
