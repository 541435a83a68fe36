#pragma once

#include "foundation/time/Scheduler.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// A sign-in in the user's browser that comes back to the app through its URL scheme. The page opens in
// the system browser (https, or http on the loopback address); the browser hands the callback URL to the app, whose URL
// handler passes it to `deliver`, and the waiting session whose expected state the callback names takes it. A tab the
// user closes is never seen here, so a session that hears nothing for ten minutes ends as a cancelled login. Main
// thread only.
class WebAuthSession final : public QObject {
    Q_OBJECT
public:
    struct Error {
        enum class Kind { canceledLogin, failed };
        Kind kind = Kind::failed;
        QString description;
    };
    // Exactly one of the two when the session ends (both none: it ended with nothing to say).
    using Completion = std::function<void(std::optional<QUrl> callback, std::optional<Error> error)>;
    // Hands the page to the browser; true when it was taken.
    using Opener = std::function<bool(const QUrl&)>;

    static constexpr std::chrono::minutes kTimeout{10};

    WebAuthSession(QUrl url, QString callbackScheme, QString expectedState, Opener open,
                   std::shared_ptr<Scheduler> scheduler, Completion completion, QObject* parent = nullptr);
    ~WebAuthSession() override;

    // Opens the page and starts waiting. False, with nothing opened, when the URL is not a web page, the
    // session already started, or the browser did not take the page.
    bool start();
    bool isWaiting() const { return m_waiting; }

    // Gives `url` to the waiting session whose callback scheme it has and whose expected state equals its
    // "state" item; true when one took it. Anything else leaves every session waiting.
    static bool deliver(const QUrl& url);

private:
    void finish(std::optional<QUrl> callback, std::optional<Error> error);

    QUrl m_url;
    QString m_callbackScheme;
    QString m_expectedState;
    Opener m_open;
    std::shared_ptr<Scheduler> m_scheduler;
    Completion m_completion;
    TimerHandle m_timeout;
    bool m_started = false;
    bool m_waiting = false;
};

} // namespace orvane
