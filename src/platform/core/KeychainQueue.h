#pragma once

#include "foundation/queue/GuiTurn.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvane {

// What waits for the keyring, as the user reads it after "Unlock your keyring so Nembry can …".
namespace KeychainPurpose {
inline constexpr const char* checkOutInChrome = "check out in Chrome";
inline constexpr const char* followPurchases = "follow the purchases you approved";
inline constexpr const char* buy = "buy on this computer";
inline constexpr const char* linkWallet = "check its Link connection";
inline constexpr const char* signOut = "finish signing out";
inline constexpr const char* tidyUp = "remove what it no longer needs";
} // namespace KeychainPurpose

// Where every keyring call of the application runs: one thread of its own, one call at a time, in the order they
// were asked for. A locked keyring's unlock prompt then holds that thread alone; the windows go on, and what waits is
// said (`waiting`). The keyring library is never entered from two threads at once. Answers come back to the GUI
// thread in a later turn, to a receiver that still exists then.
//
// A declined prompt is an answer: the calls that needed the keyring fail (userCanceled) and none asks again until the
// user asks to try again (`tryAgain`) or starts something that needs the keyring (`Ask::again`); the keyring found
// open meanwhile ends the wait as well. Made on first use on the GUI thread; lives with the process.
class KeychainQueue final : public QObject {
    Q_OBJECT
public:
    enum class Lock {
        open,     // nothing waits for the user
        asking,   // the unlock prompt is up
        declined, // the user turned it away; `waiting` says what went without the keyring
    };
    // Whether a call may bring the prompt back after the user declined it: only for what the user just asked for.
    enum class Ask { ifNotDeclined, again };

    static KeychainQueue& shared();

    // Runs `work` on the keychain thread after everything asked for before it. `purpose` is one of KeychainPurpose.
    void post(const QString& purpose, std::function<void()> work, Ask ask = Ask::ifNotDeclined);

    // Runs `work` there and hands its answer to `then` in a later turn of the GUI thread, while `receiver` lives (none:
    // while the application does).
    template <class Result>
    void call(QObject* receiver, const QString& purpose, std::type_identity_t<std::function<Result()>> work,
              std::type_identity_t<std::function<void(Result)>> then, Ask ask = Ask::ifNotDeclined)
    {
        QPointer<QObject> owner(receiver ? receiver : application());
        post(
            purpose,
            [owner, work = std::move(work), then = std::move(then)]() mutable {
                Result result = work();
                runInLaterGuiTurn(owner, [then = std::move(then), result = std::move(result)]() mutable {
                    then(std::move(result));
                });
            },
            ask);
    }

    // The same for work that answers nothing: `then` runs once it is done.
    void call(QObject* receiver, const QString& purpose, std::function<void()> work, std::function<void()> then,
              Ask ask = Ask::ifNotDeclined);

    // Whether the caller runs on the keychain thread.
    static bool isCurrent();

    Lock lock() const { return m_lock; }
    // While the prompt is up: what waits for it; after a decline: what went without the keyring. Each purpose once,
    // first asked first.
    const QStringList& waiting() const { return m_waiting; }
    // "Unlock your keyring so Nembry can check out in Chrome and follow the purchases you approved."; empty while
    // the keyring is not in the way.
    QString notice() const;
    static QString notice(const QStringList& purposes);

    // After a declined prompt: the next call that needs the keyring asks again, and what went without it is told to
    // try again (`reopened`).
    void tryAgain();

    // The application ends: the wait on an unlock prompt under way is given up (the prompt stays for the user), none
    // is asked any more, and what is queued runs (a locked keyring then refuses at once) for a short while at most, and
    // never past `deadline`. Answers whether the keychain thread is done; when it is not, it still runs queued work, so
    // the process must end without destroying what that work may use. Idempotent.
    bool end(std::chrono::steady_clock::time_point deadline);

signals:
    void changed();
    // The keyring may be used again after a declined prompt (the user asked to try again, or it was found open):
    // whatever went without it may run again.
    void reopened();

private:
    struct Worker;
    KeychainQueue();
    ~KeychainQueue() override;

    void publish(Lock lock, QStringList waiting, bool open);
    static QObject* application();

    std::shared_ptr<Worker> m_worker;
    Lock m_lock = Lock::open;
    QStringList m_waiting;
};

} // namespace orvane
