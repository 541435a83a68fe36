#pragma once

#include "platform/MessagesAutomation.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane {

// A texting layer that records every text asked of it (with its start and end, as sends run off the GUI thread) and
// answers with the outcome the test sets. `reachable` false plays a computer with no phone to text through.
class FakeMessagesAutomation final : public MessagesAutomation {
public:
    struct Call {
        QString handle;
        QString text;
        bool operator==(const Call&) const = default;
    };

    std::atomic<bool> reachable{true};

    // While held, a question about the phone asked off the GUI thread waits for `releaseAvailability`, as a daemon
    // that never answers holds its caller. One asked on the GUI thread never waits (so a caller that blocks fails its
    // test rather than hanging it) and is noted in `askedOnGuiThread`.
    bool available() const override
    {
        ++m_availabilityQuestions;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            askedOnGuiThread = true;
            return reachable;
        }
        std::unique_lock lock(m_mutex);
        ++m_availabilityWaiting;
        m_released.wait(lock, [this] { return !m_holdAvailability; });
        --m_availabilityWaiting;
        return reachable;
    }
    void holdAvailability()
    {
        std::lock_guard lock(m_mutex);
        m_holdAvailability = true;
    }
    void releaseAvailability()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holdAvailability = false;
        }
        m_released.notify_all();
    }
    // How often the phone was asked for, and how many of those questions are held now.
    int availabilityQuestions() const { return m_availabilityQuestions; }
    int availabilityWaiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_availabilityWaiting;
    }
    mutable std::atomic<bool> askedOnGuiThread{false};

    std::expected<void, TextingFailure> sendText(const QString& handle, const QString& text) const override
    {
        std::chrono::milliseconds pause;
        int n = 0;
        {
            std::lock_guard lock(m_mutex);
            m_calls.append({handle, text});
            n = int(m_calls.size());
            m_log.append(QStringLiteral("start %1").arg(n));
            pause = m_pause;
        }
        std::this_thread::sleep_for(pause);
        std::lock_guard lock(m_mutex);
        m_log.append(QStringLiteral("end %1").arg(n));
        if (m_failure)
            return std::unexpected(TextingFailure{*m_failure, QStringLiteral("fake")});
        return {};
    }

    // How the following calls end: sent, or failed in that way.
    void answer(std::optional<TextingFailure::Kind> failure = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_failure = failure;
    }
    // Each following call takes this long.
    void pauseEachCall(std::chrono::milliseconds pause)
    {
        std::lock_guard lock(m_mutex);
        m_pause = pause;
    }

    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_calls.size());
    }
    // Call `n`, from 1.
    Call call(int n) const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.value(n - 1);
    }
    // "start N" and "end N" lines in the order they happened.
    QStringList log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    // Installs a fake as the process-wide layer for one test; restores the previous one when it goes.
    struct Installed {
        std::shared_ptr<FakeMessagesAutomation> fake = std::make_shared<FakeMessagesAutomation>();
        std::shared_ptr<MessagesAutomation> previous = MessagesAutomation::setCurrent(fake);
        ~Installed() { MessagesAutomation::setCurrent(previous); }
    };

private:
    mutable std::mutex m_mutex;
    mutable QList<Call> m_calls;
    mutable QStringList m_log;
    std::optional<TextingFailure::Kind> m_failure;
    std::chrono::milliseconds m_pause{0};
    bool m_holdAvailability = false;
    mutable int m_availabilityWaiting = 0;
    mutable std::condition_variable m_released;
    mutable std::atomic<int> m_availabilityQuestions{0};
};

} // namespace orvane
