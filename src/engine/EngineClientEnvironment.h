#pragma once

#include "authorization/PurchaseSigningKey.h"
#include "commerce/CommerceCards.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "session/AuthSessionStore.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class DateFormatter;
class EngineClient;
class UserNotificationCenter;

// Work of other parts of the application that the client starts. Each slot is filled by the part
// that owns the work; an empty slot does nothing.
struct EngineClientHooks {
    std::function<void(EngineClient&)> checkPendingMerges;
    std::function<void(EngineClient&)> setUpCardPolling;
    // After the first healthy reply of each displayed session.
    std::function<void(EngineClient&)> pollCards;
    // After every healthy health reply.
    std::function<void()> reportTimeZoneIfNeeded;
    std::function<void(const QString& userID)> identifyAnalyticsUser;
    std::function<void()> loadSurveys;
    // Refreshes the "Me" card handles when purchase links are on for the account.
    std::function<void(const std::optional<QString>& userID)> refreshMeCardHandles;
    // The 1-second login-code offer watcher (it checks the QA-sidecar mode and the bundle itself).
    std::function<void()> startOtpOfferWatcher;
    // The restock cards whose product the user has not snoozed, in list order; an empty slot keeps them all.
    std::function<QList<RestockCard>(const QList<RestockCard>& cards, const QDateTime& now)> removeSnoozedRestock;
    // The marketplace outreach refresh of a full card poll.
    std::function<void(EngineClient&)> refreshOutreach;
    // The sentence shown for a failed phone-messaging request; an empty slot shows the error's own description.
    std::function<QString(const RequestError& error)> mobileVerificationMessage;
    // Hands a newly registered purchase key to the shopping agent's host state; the answer is not used.
    std::function<bool(const std::optional<QString>& accountID, const PurchaseKeyEnrollment& enrollment)>
        updateEnrollment;
};

// Makes an account's purchase signing key for an audience, which may be a loopback http origin where `loopback`
// accepts it.
using SigningKeyFactory =
    std::function<PurchaseSigningKey(const QUuid& userID, const QString& audience, LoopbackAudience loopback)>;

// What the client reads and runs on; `live()` for the application, fakes in tests.
struct EngineClientEnvironment {
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<Clock> clock;
    std::function<std::optional<AuthSessionSnapshot>()> loadSession;
    // Why no session is stored; an empty slot reads every absence as a sign-out.
    std::function<SessionEnd()> sessionEnd;
    std::function<std::shared_ptr<Defaults>()> defaults;
    NotificationBus* notifications = nullptr;
    QString fullName;
    EngineClientHooks hooks;
    // The bundle's identifier; without one the client shows no notifications.
    std::function<std::optional<QString>()> bundleIdentifier;
    std::function<std::shared_ptr<UserNotificationCenter>()> notificationCenter;
    // Card announcements keep quiet hours by the system's zone but count days by the app's effective zone, the
    // zone of `dateFormatter`.
    std::function<QTimeZone()> systemTimeZone;
    std::function<std::shared_ptr<const DateFormatter>(const QString& format, bool posix)> dateFormatter;
    // The live key when empty.
    SigningKeyFactory signingKey;

    static EngineClientEnvironment live();
};

} // namespace orvane
