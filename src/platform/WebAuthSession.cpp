#include "platform/WebAuthSession.h"

#include "foundation/text/UrlEncoding.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>

namespace orvane {

namespace {

// The sessions waiting for their callback, oldest first.
QList<QPointer<WebAuthSession>>& waitingSessions()
{
    static QList<QPointer<WebAuthSession>> sessions;
    return sessions;
}

// A page of the web: https, or plain http on this computer's loopback address (a sign-in service running here).
bool isWebPage(const QUrl& url)
{
    if (url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http")
           && (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}

} // namespace

WebAuthSession::WebAuthSession(QUrl url, QString callbackScheme, QString expectedState, Opener open,
                               std::shared_ptr<Scheduler> scheduler, Completion completion, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_callbackScheme(std::move(callbackScheme).toLower())
    , m_expectedState(std::move(expectedState))
    , m_open(std::move(open))
    , m_scheduler(std::move(scheduler))
    , m_completion(std::move(completion))
{
}

WebAuthSession::~WebAuthSession()
{
    waitingSessions().removeAll(QPointer<WebAuthSession>(this));
}

bool WebAuthSession::start()
{
    // xdg-open would start any handler (files, desktop entries, other schemes); only a web page goes out.
    if (m_started || !isWebPage(m_url) || m_expectedState.isEmpty())
        return false;
    m_started = true;
    if (!m_open || !m_open(m_url))
        return false;
    m_waiting = true;
    waitingSessions().append(QPointer<WebAuthSession>(this));
    m_timeout = m_scheduler->after(kTimeout, this, [this] {
        finish(std::nullopt, Error{Error::Kind::canceledLogin, QStringLiteral("The sign-in was not completed.")});
    });
    return true;
}

bool WebAuthSession::deliver(const QUrl& url)
{
    const std::optional<QString> state = firstQueryValue(url, QStringLiteral("state"));
    if (!state)
        return false;
    for (const QPointer<WebAuthSession>& session : QList(waitingSessions())) {
        if (session && session->m_waiting && url.scheme().toLower() == session->m_callbackScheme
            && *state == session->m_expectedState) {
            session->finish(url, std::nullopt);
            return true;
        }
    }
    return false;
}

void WebAuthSession::finish(std::optional<QUrl> callback, std::optional<Error> error)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_timeout.cancel();
    waitingSessions().removeAll(QPointer<WebAuthSession>(this));
    // The completion may drop the last reference to this session; keep it alive until it returns.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(callback), std::move(error));
}

} // namespace orvane
