#pragma once

#include "commerce/CommerceRunStepResponse.h"
#include "commerce/PurchaseLinkFields.h"
#include "platform/UserNotificationCenter.h"

#include <QJsonObject>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Contacts;
class Defaults;
class MessagesAutomation;
class Scheduler;

// Texting checkout links to the user's own phone (through the texting layer, KDE Connect here), the per-account switch
// and handle, the user's own handles from the Me card, and the "purchase link is ready" notification. The free
// functions work on the shared `Service`; tests build their own.
namespace PurchaseLinkDelivery {

inline constexpr const char* kCategoryIdentifier = "PURCHASE_LINK";
inline constexpr const char* kOpenAction = "PURCHASE_LINK_OPEN";
inline constexpr const char* kNotNowAction = "PURCHASE_LINK_NOT_NOW";
inline constexpr const char* kRunIDKey = "purchase_link_run_id";
// How a send ended, as its completion hears it: 0 when the text went out.
inline constexpr int kSendFailed = -1;
// The texting service did not answer in time: the text may still have gone out.
inline constexpr int kNoAnswer = -2;
// Nothing can text from this computer now: no texting service, or no phone it reaches.
inline constexpr int kNotAvailable = -3;

// What the Sources settings edit.
struct SettingsState {
    std::optional<QString> account;
    bool enabled = false;
    QString handle;

    bool operator==(const SettingsState&) const = default;
};

// How a text asked for from the buyer window went.
struct TextResult {
    // `automationDenied`: nothing on this computer may text now (no reachable phone).
    enum class Kind { sent, automationDenied, sendFailed, notSent };
    Kind kind = Kind::notSent;
    QStringList reasons; // notSent only: the step's blockers, possibly none

    static TextResult notSent(QStringList reasons = {}) { return {Kind::notSent, std::move(reasons)}; }
    bool operator==(const TextResult&) const = default;
};

// Whoever of a Me-card reading and its time-out sets `done` first answers the request.
struct Once {
    bool done = false;
};

using HandlesCompletion = std::function<void(const QStringList& handles)>;
using SendCompletion = std::function<void(int code, bool succeeded)>;
using TextCompletion = std::function<void(const TextResult& result)>;

class Service final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<std::shared_ptr<Defaults>()> defaults;
        // The user id of the signed-in session; absent when signed out.
        std::function<std::optional<QString>()> signedInAccount;
        std::function<std::shared_ptr<Contacts>()> contacts;
        std::function<std::shared_ptr<MessagesAutomation>()> messages;
        std::function<std::shared_ptr<UserNotificationCenter>()> notificationCenter;
        std::function<std::optional<QString>()> bundleIdentifier;
        std::function<QString()> bundlePath;
        std::shared_ptr<Scheduler> scheduler;
        // How long an answer of the texting service is reused before it is asked again.
        std::chrono::milliseconds textingFresh = std::chrono::seconds(2);

        static Deps live();
    };

    explicit Service(Deps deps, QObject* parent = nullptr);
    ~Service() override;

    // Settings, per account; nothing is read or written without a non-empty account.
    bool isEnabled(const std::optional<QString>& account) const;
    QString handle(const std::optional<QString>& account) const;
    void setEnabled(bool on, const std::optional<QString>& account);
    void setHandle(const QString& handle, const std::optional<QString>& account);
    void forget(const QString& account);
    // Whether the texting service reached a phone when last asked (false until it first answers). Never waits: an
    // answer older than `textingFresh` is asked for again off the GUI thread (after the question still out, if one
    // is), and `textingAvailabilityChanged` says when a new one differs.
    bool textingAvailable();
    // Whether a text can go out for the account now: its switch is on, its handle is a phone number and the texting
    // service reaches a phone. What the send buttons and the checkout's link request follow.
    bool canText(const std::optional<QString>& account);

    // Delivery.
    void deliver(const CommerceRunStepResponse& run, const QString& title, bool silent, const QString& key);
    // An empty `currentAccount` reads the signed-in session.
    void textLink(const std::optional<CommerceRunStepResponse>& run, const QString& title,
                  const std::optional<QString>& account, const QString& handle,
                  std::function<std::optional<QString>()> currentAccount, TextCompletion completion);
    void send(const QString& text, const QString& handle, SendCompletion completion);
    void removeNotifications();

    // Me card.
    QStringList readMeCardHandles() const;
    void refreshMeCardHandles(HandlesCompletion then);
    // An empty `authorized` test asks whether Contacts access is granted.
    void meCardHandles(std::function<bool()> authorized, double timeoutSeconds, HandlesCompletion completion);
    void meCardHandles(bool granted, HandlesCompletion completion);
    void clearMeCardCache();

signals:
    void textingAvailabilityChanged();

public:
    const std::optional<QStringList>& meCardCache() const { return m_meCardCache; }
    quint64 meCardGeneration() const { return m_meCardGeneration; }
    const QSet<QString>& sentKeys() const { return m_sentKeys; }
    const QSet<QString>& pendingKeys() const { return m_pendingKeys; }

private:
    void postReadyNotification(const QString& body, const QString& runID);
    void sendAttempt(const QString& text, const QString& handle, bool mayRetry, SendCompletion completion);
    bool contactsAuthorized() const;
    void askTexting();
    void takeTextingAnswer(bool available);

    Deps m_deps;
    QSet<QString> m_sentKeys;
    QSet<QString> m_pendingKeys;
    std::optional<QStringList> m_meCardCache;
    quint64 m_meCardGeneration = 0;
    // One send at a time, in the order queued.
    QThreadPool m_sendQueue;
    // The texting service's last answer, when it was asked for, and whether a question is out.
    bool m_textingAvailable = false;
    std::optional<std::chrono::steady_clock::time_point> m_textingAskedAt;
    bool m_askingTexting = false;
    // A look came while the question was out: the next question follows its answer.
    bool m_askTextingAgain = false;
    // Its own thread: a service that never answers holds up nothing else.
    QThreadPool m_textingQueue;
};

// The application's one service, made on first use on the GUI thread with the live dependencies.
Service& shared();

// Settings of the shared service.
bool isEnabled(const std::optional<QString>& account);
QString handle(const std::optional<QString>& account);
void setEnabled(bool on, const std::optional<QString>& account);
void setHandle(const QString& handle, const std::optional<QString>& account);
void forget(const QString& account);
bool textingAvailable();
bool canText(const std::optional<QString>& account);

// Whether a handle can take a text: a phone number, not an e-mail address.
bool isPhoneHandle(const QString& handle);
// "a•••@home" for an e-mail address, "••" and the last four characters for anything else, "" for a blank handle.
QString maskedHandle(const QString& handle);
// Whether two handles name the same e-mail address (case and surrounding blanks aside) or phone number (digits
// compared, a trunk zero and up to three country-code digits allowed for).
bool sameHandle(const QString& first, const QString& second);
// "Milk · $4.99 at Corner Shop": the title and the amount in `currency` (US dollars when empty) as `locale` writes
// money, then the merchant.
QString itemLine(const QString& title, std::optional<double> amount, const QString& currency, const QString& merchant,
                 const QLocale& locale);

// PURCHASE_LINK: a checkout link is ready to open. Built once.
const UserNotificationCategory& purchaseLinkCategory();
UserNotificationRequest readyNotificationContent(const QString& body, const QString& runID);

// Sends once through `messages`, blocking: code 0 and true on success, else the code of the failure and false
// (kNotAvailable without a layer).
std::pair<int, bool> sendThrough(const MessagesAutomation* messages, const QString& handle, const QString& text);

// Shared-service delivery, for the application's callers.
void deliver(const CommerceRunStepResponse& run, const QString& title, bool silent, const QString& key);
// An empty `currentAccount` reads the signed-in session.
void textLink(const std::optional<CommerceRunStepResponse>& run, const QString& title,
              const std::optional<QString>& account, const QString& handle,
              std::function<std::optional<QString>()> currentAccount, TextCompletion completion);
void send(const QString& text, const QString& handle, SendCompletion completion);
void removeNotifications();
// Opens a stepped run's `open_url` through the safe opener; nothing without a reply, a link or a valid URL.
void openStepURL(const std::optional<CommerceRunStepResponse>& reply);

// Shared-service Me card.
QStringList readMeCardHandles();
void refreshMeCardHandles(HandlesCompletion then);
// An empty `authorized` test asks whether Contacts access is granted.
void meCardHandles(std::function<bool()> authorized, double timeoutSeconds, HandlesCompletion completion);
void meCardHandles(bool granted, HandlesCompletion completion);
void clearMeCardCache();

} // namespace PurchaseLinkDelivery

} // namespace orvane
