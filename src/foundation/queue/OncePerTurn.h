#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace orvane {

// Runs `work` once in a later turn of the event loop, however often it is asked for before then: a view
// redraws once for a burst of change signals. Keep it as a member of `context`; a pending run goes with it.
class OncePerTurn {
public:
    OncePerTurn(QObject* context, std::function<void()> work)
        : m_context(context)
        , m_work(std::move(work))
    {
    }
    OncePerTurn(const OncePerTurn&) = delete;
    OncePerTurn& operator=(const OncePerTurn&) = delete;

    void request()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_pending = false;
                m_work();
            },
            Qt::QueuedConnection);
    }
    bool pending() const { return m_pending; }

private:
    QObject* m_context;
    std::function<void()> m_work;
    bool m_pending = false;
};

} // namespace orvane
