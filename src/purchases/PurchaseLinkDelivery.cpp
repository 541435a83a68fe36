/*
 * Tells the user that a purchase link is ready, by notification and, where the account allows it,
 * by a text to the user's own phone. deliver is the automatic path: it notifies, checks the
 * settings, compares handles with the Me card and then sends, while textLink is the path the user
 * asks for and goes almost straight to send. Both end in sendAttempt, which works on a
 * single-threaded queue and reports back on the GUI thread. Pending and sent keys stop deliver
 * from texting the same link twice. The free functions pass their calls to one shared service or
 * are pure helpers.
 */
#include "purchases/PurchaseLinkDelivery.h"

#include "agent/SafeURLOpener.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "foundation/text/CurrencyText.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Scheduler.h"
#include "platform/Contacts.h"
#include "platform/MessagesAutomation.h"
#include "platform/core/Bundle.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace orvane::PurchaseLinkDelivery {

namespace {

// The account is appended to these prefixes, so each account has its own switch and handle.
// Changing a prefix would lose sight of the values already saved.
const QString kEnabledPrefix = QStringLiteral("textPurchaseLinksEnabled:");
const QString kHandlePrefix = QStringLiteral("textPurchaseLinksHandle:");
const QString kTextPrefix = QStringLiteral("Nembry purchase link: ");
const QString kProtocolCheckout = QStringLiteral("protocol_checkout");
constexpr auto kRetryDelay = std::chrono::seconds(5);

// An absent account and an empty one count alike as none, so no setting is ever read or written
// under a bare prefix.
bool hasAccount(const std::optional<QString>& account)
{
    return account && !account->isEmpty();
}

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString linkText(const QString& title, const QString& goLink)
{
    return kTextPrefix + title + u'\n' + goLink;
}

// Runs `fn` on the GUI thread while `receiver` lives.
void onGuiThread(QPointer<QObject> receiver, std::function<void()> fn)
{
    // Posted to the application object rather than to the receiver, which may be gone by then. The
    // receiver is tested inside the queued call, right before `fn` runs, and a dead one drops the
    // call silently.
    QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff([receiver, fn = std::move(fn)] {
                                  if (receiver)
                                      fn();
                              }),
                              Qt::QueuedConnection);
}

// A phone number as compared: whether it starts with "+", and its characters that are numbers.
struct PhoneDigits {
    bool plus = false;
    QStringList digits;
};

// Spaces, brackets and dashes fall away because only number characters are kept: "+1 (23) 45"
// gives plus and 1, 2, 3, 4, 5. Without a plus a leading zero is dropped, so "0123" gives 1, 2, 3;
// after a plus zeros stay.
PhoneDigits phoneDigits(const QString& normalized)
{
    PhoneDigits phone;
    phone.plus = normalized.startsWith(u'+');
    for (const QString& character : graphemes(normalized)) {
        if (isNumberCharacter(character))
            phone.digits.append(character);
    }
    // One trunk zero only.
    if (!phone.plus && !phone.digits.isEmpty() && phone.digits.first() == QLatin1String("0"))
        phone.digits.removeFirst();
    return phone;
}

bool endsWith(const QStringList& whole, const QStringList& tail)
{
    // The sizes are compared first, so the start of the tail is never negative. An empty tail
    // matches everything; sameHandle rules that out by its minimum length.
    return tail.size() <= whole.size() && whole.mid(whole.size() - tail.size()) == tail;
}

} // namespace

// --- Service ---

Service::Deps Service::Deps::live()
{
    Deps deps;
    // Most dependencies are functions and not values, so each use sees the account, settings and
    // services as they are at that moment.
    deps.defaults = [] { return Defaults::standard(); };
    deps.signedInAccount = [] { return currentSessionAccount(); };
    deps.contacts = [] { return Contacts::current(); };
    deps.messages = [] { return MessagesAutomation::current(); };
    deps.notificationCenter = [] { return UserNotificationCenter::current(); };
    deps.bundleIdentifier = [] { return Bundle::main().bundleIdentifier(); };
    deps.bundlePath = [] { return Bundle::main().bundlePath(); };
    deps.scheduler = Scheduler::live();
    return deps;
}

Service::Service(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    m_sendQueue.setObjectName(QStringLiteral("PurchaseLinkDelivery.send"));
    // One thread makes texts go out one after another. Availability questions have a queue of
    // their own, so a slow answer there does not hold up a send.
    m_sendQueue.setMaxThreadCount(1);
    m_textingQueue.setObjectName(QStringLiteral("PurchaseLinkDelivery.texting"));
    m_textingQueue.setMaxThreadCount(1);
}

Service::~Service()
{
    // Waits for the work still on the queues, which can block for as long as a send takes. Results
    // posted by it go through onGuiThread and are dropped once the service is gone.
    m_sendQueue.waitForDone();
    m_textingQueue.waitForDone();
}

bool Service::isEnabled(const std::optional<QString>& account) const
{
    if (!hasAccount(account))
        return false;
    // An account that never chose has no value, which counts as off.
    return m_deps.defaults()->boolValue(kEnabledPrefix + *account).value_or(false);
}

QString Service::handle(const std::optional<QString>& account) const
{
    if (!hasAccount(account))
        return {};
    return m_deps.defaults()->stringValue(kHandlePrefix + *account).value_or(QString());
}

void Service::setEnabled(bool on, const std::optional<QString>& account)
{
    if (hasAccount(account))
        m_deps.defaults()->setBool(kEnabledPrefix + *account, on);
}

void Service::setHandle(const QString& handle, const std::optional<QString>& account)
{
    // Stored trimmed. deliver later compares the saved handle character by character, so stray
    // spaces would matter.
    if (hasAccount(account))
        m_deps.defaults()->setString(kHandlePrefix + *account, trimmed(handle));
}

void Service::forget(const QString& account)
{
    if (account.isEmpty())
        return;
    const auto defaults = m_deps.defaults();
    defaults->remove(kEnabledPrefix + account);
    defaults->remove(kHandlePrefix + account);
}

// Answers at once from the last known value and refreshes it in the background when it is too old.
// A caller may therefore get an outdated answer, and learns of a change through
// textingAvailabilityChanged.
bool Service::textingAvailable()
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_textingAskedAt || now - *m_textingAskedAt >= m_deps.textingFresh) {
        // While a question is out, its answer may predate this look: ask again once it comes.
        if (m_askingTexting) {
            // Several looks during one question lead to just one more question.
            m_askTextingAgain = true;
        } else {
            // Set when the question starts, so further calls within the fresh period do not ask
            // again.
            m_textingAskedAt = now;
            askTexting();
        }
    }
    return m_textingAvailable;
}

void Service::askTexting()
{
    // With no texting service to ask, the answer is no and is taken before this call returns, so
    // textingAvailable already returns the updated value.
    const std::shared_ptr<MessagesAutomation> messages = m_deps.messages ? m_deps.messages() : nullptr;
    if (!messages) {
        takeTextingAnswer(false);
        return;
    }
    m_askingTexting = true;
    QPointer<QObject> self = this;
    // The texting service answers over the session bus and may take its whole time-out to do so.
    m_textingQueue.start(handedOff([self, messages] {
        // The worker holds a shared pointer to the texting object and touches no member of the
        // service; the flags change back on the GUI thread.
        const bool available = messages->available();
        onGuiThread(self, [self, available] {
            auto* service = static_cast<Service*>(self.data());
            service->m_askingTexting = false;
            service->takeTextingAnswer(available);
            // The flag is cleared before asking again, so the second question does not cause a
            // third by itself. The time is set here because askTexting leaves it alone.
            if (std::exchange(service->m_askTextingAgain, false)) {
                service->m_textingAskedAt = std::chrono::steady_clock::now();
                service->askTexting();
            }
        });
    }));
}

void Service::takeTextingAnswer(bool available)
{
    if (m_textingAvailable == available)
        return;
    // Changed before the signal, so a slot that calls textingAvailable sees the new value. An
    // unchanged answer emits nothing.
    m_textingAvailable = available;
    emit textingAvailabilityChanged();
}

bool Service::canText(const std::optional<QString>& account)
{
    // The saved settings are checked first, so an account with texting off or without a phone
    // number never causes a question to the texting service.
    return isEnabled(account) && isPhoneHandle(handle(account)) && textingAvailable();
}

// The notification and the text are independent: the notification goes out first and does not
// depend on texting being set up, and `silent` holds back the notification alone. `key` identifies
// the link for the text only, so a repeated key can still notify again.
void Service::deliver(const CommerceRunStepResponse& run, const QString& title, bool silent, const QString& key)
{
    if (!run.openUrl || run.mechanism == kProtocolCheckout)
        return;
    if (!silent)
        postReadyNotification(title, run.runId);
    const std::optional<QString> account = m_deps.signedInAccount();
    if (!canText(account))
        return;
    // A pending key covers the time from here until the send reports back, a sent key the rest of
    // the service's life.
    if (m_sentKeys.contains(key) || m_pendingKeys.contains(key))
        return;
    if (!nonEmpty(run.selfChatChannel) || !nonEmpty(run.goLink))
        return;
    const QString text = linkText(title, *run.goLink);
    // The handle is kept as it is now, so the callback can tell whether the user changed it while
    // the Me card was being read.
    const QString savedHandle = handle(account);
    const QString target = *run.selfChatChannel;
    const QString goLink = *run.goLink;
    m_pendingKeys.insert(key);
    refreshMeCardHandles([this, key, text, savedHandle, target, goLink](const QStringList& handles) {
        // The account and its settings are read again, because either may have changed during the
        // lookup. Switching texting off in the meantime cancels the text.
        const std::optional<QString> now = m_deps.signedInAccount();
        const auto isOwn = [&handles](const QString& candidate) {
            return std::any_of(handles.cbegin(), handles.cend(),
                               [&candidate](const QString& own) { return sameHandle(candidate, own); });
        };
        // The link goes only to a handle that is the user's own by the Me card and that the user still has saved.
        const bool send = isEnabled(now) && !savedHandle.isEmpty() && !goLink.isEmpty() && !handles.isEmpty()
                          && isOwn(target) && isOwn(savedHandle) && handle(now) == savedHandle;
        if (!send) {
            // Freed without being marked as sent, so a later deliver with this key may try again.
            m_pendingKeys.remove(key);
            return;
        }
        this->send(text, savedHandle, [this, key](int code, bool succeeded) {
            m_pendingKeys.remove(key);
            // No answer leaves open whether the text went out, so it counts as sent and is not
            // repeated. After other failures the key is free for another try.
            if (succeeded || code == kNoAnswer)
                m_sentKeys.insert(key);
        });
    });
}

// A refusal calls `completion` before this returns; an actual send calls it later on the GUI
// thread. Callers must cope with both.
void Service::textLink(const std::optional<CommerceRunStepResponse>& run, const QString& title,
                       const std::optional<QString>& account, const QString& handle,
                       std::function<std::optional<QString>()> currentAccount, TextCompletion completion)
{
    if (!run) {
        completion(TextResult::notSent());
        return;
    }
    // The caller's own account source wins when given. The text is refused if the account changed
    // since the user asked; two absent accounts pass here but fail the enabled check below.
    const std::optional<QString> current = currentAccount ? currentAccount() : m_deps.signedInAccount();
    if (current != account) {
        completion(TextResult::notSent());
        return;
    }
    if (!isEnabled(account)) {
        completion(TextResult::notSent());
        return;
    }
    if (!isPhoneHandle(handle) || !nonEmpty(run->goLink)) {
        // The run's blockers go back with the refusal, so the caller can say why there is no link.
        completion(TextResult::notSent(run->blockers.value_or(QStringList())));
        return;
    }
    // The user asked for this text and chose the handle, so it goes without the Me-card check.
    send(linkText(title, *run->goLink), handle, [completion = std::move(completion)](int code, bool succeeded) {
        if (succeeded)
            completion({TextResult::Kind::sent, {}});
        else if (code == kNotAvailable)
            completion({TextResult::Kind::automationDenied, {}});
        else
            completion({TextResult::Kind::sendFailed, {}});
    });
}

void Service::send(const QString& text, const QString& handle, SendCompletion completion)
{
    sendAttempt(text, handle, true, std::move(completion));
}

// Makes at most two attempts, the second with `mayRetry` false. `completion` hears only the final
// outcome, so deliver's key stays pending through the delay as well.
void Service::sendAttempt(const QString& text, const QString& handle, bool mayRetry, SendCompletion completion)
{
    // Fetched for every attempt, so the retry uses the texting service as it is then. It may be
    // null, which sendThrough reports as not available.
    const std::shared_ptr<MessagesAutomation> messages = m_deps.messages();
    QPointer<QObject> self = this;
    m_sendQueue.start(handedOff([self, messages, text, handle, mayRetry, completion = std::move(completion)] {
        const std::pair<int, bool> result = sendThrough(messages.get(), handle, text);
        const int code = result.first;
        const bool succeeded = result.second;
        onGuiThread(self, [self, text, handle, mayRetry, completion, code, succeeded] {
            auto* service = static_cast<Service*>(self.data());
            // Of the codes sendThrough returns, this leaves only kSendFailed to retry. Repeating
            // after no answer could deliver the same text twice.
            if (!succeeded && mayRetry && code != kNotAvailable && code != kNoAnswer) {
                service->m_deps.scheduler
                    ->after(kRetryDelay, service,
                            [service, text, handle, completion] {
                                service->sendAttempt(text, handle, false, completion);
                            })
                    .detach();
                return;
            }
            if (completion)
                completion(code, succeeded);
        });
    }));
}

void Service::postReadyNotification(const QString& body, const QString& runID)
{
    if (!m_deps.bundleIdentifier())
        return;
    // Remembered at the start and compared twice below, since each step waits for a callback
    // during which the user may sign out or switch.
    const std::optional<QString> account = m_deps.signedInAccount();
    if (!account)
        return;
    const auto center = m_deps.notificationCenter();
    if (!center)
        return;
    QPointer<Service> self = this;
    // Each callback checks `self` again, as the service may be destroyed between any two of them.
    center->getAuthorizationStatus([self, center, account, body, runID](UserNotificationAuthorizationStatus status) {
        if (!self || status != UserNotificationAuthorizationStatus::authorized)
            return;
        center->getNotificationCategories(
            [self, center, account, body, runID](QList<UserNotificationCategory> categories) {
                if (!self)
                    return;
                // The existing categories are read, this one is replaced and the whole list is
                // written back. Other categories survive, and repeated posts do not pile up copies
                // of this one.
                categories.removeIf([](const UserNotificationCategory& category) {
                    return category.identifier == QLatin1String(kCategoryIdentifier);
                });
                categories.append(purchaseLinkCategory());
                center->setNotificationCategories(categories);
                if (self->m_deps.signedInAccount() != account)
                    return;
                const UserNotificationRequest request = readyNotificationContent(body, runID);
                center->add(request, [self, center, account, identifier = request.identifier] {
                    if (!self)
                        return;
                    // Signed out or switched while it was on its way: it is not this account's to show.
                    const std::optional<QString> now = self->m_deps.signedInAccount();
                    if (now && now == account)
                        return;
                    // By now the notification may be showing or still waiting, so it is withdrawn
                    // from both lists.
                    center->removeDeliveredNotifications({identifier});
                    center->removePendingNotificationRequests({identifier});
                });
            });
    });
}

void Service::removeNotifications()
{
    // Stricter than posting: the program must also run from a path ending in ".app".
    if (!m_deps.bundleIdentifier() || !m_deps.bundlePath().endsWith(QLatin1String(".app")))
        return;
    const auto center = m_deps.notificationCenter();
    if (!center)
        return;
    const QString category = QLatin1String(kCategoryIdentifier);
    // Delivered and pending notifications are kept apart and need a pass each. Both pick by
    // category, so other notifications stay, and the callbacks hold the center rather than the
    // service.
    center->getDeliveredNotifications([center, category](const QList<UserNotificationDelivered>& delivered) {
        QStringList identifiers;
        for (const UserNotificationDelivered& notification : delivered) {
            if (notification.categoryIdentifier == category)
                identifiers.append(notification.identifier);
        }
        if (!identifiers.isEmpty())
            center->removeDeliveredNotifications(identifiers);
    });
    center->getPendingNotificationRequests([center, category](const QList<UserNotificationRequest>& pending) {
        QStringList identifiers;
        for (const UserNotificationRequest& request : pending) {
            if (request.content.categoryIdentifier == category)
                identifiers.append(request.identifier);
        }
        if (!identifiers.isEmpty())
            center->removePendingNotificationRequests(identifiers);
    });
}

// --- Shared service ---

Service& shared()
{
    // The application object owns the service and deletes it at its own end. The first call
    // therefore needs an existing application, and the reference must not be used after it is
    // gone.
    static Service* const service = new Service(Service::Deps::live(), QCoreApplication::instance());
    return *service;
}

bool isEnabled(const std::optional<QString>& account)
{
    return shared().isEnabled(account);
}

QString handle(const std::optional<QString>& account)
{
    return shared().handle(account);
}

void setEnabled(bool on, const std::optional<QString>& account)
{
    shared().setEnabled(on, account);
}

void setHandle(const QString& handle, const std::optional<QString>& account)
{
    shared().setHandle(handle, account);
}

void forget(const QString& account)
{
    shared().forget(account);
}

bool textingAvailable()
{
    return shared().textingAvailable();
}

bool canText(const std::optional<QString>& account)
{
    return shared().canText(account);
}

void deliver(const CommerceRunStepResponse& run, const QString& title, bool silent, const QString& key)
{
    shared().deliver(run, title, silent, key);
}

void textLink(const std::optional<CommerceRunStepResponse>& run, const QString& title,
              const std::optional<QString>& account, const QString& handle,
              std::function<std::optional<QString>()> currentAccount, TextCompletion completion)
{
    shared().textLink(run, title, account, handle, std::move(currentAccount), std::move(completion));
}

void send(const QString& text, const QString& handle, SendCompletion completion)
{
    shared().send(text, handle, std::move(completion));
}

void removeNotifications()
{
    shared().removeNotifications();
}

void openStepURL(const std::optional<CommerceRunStepResponse>& reply)
{
    if (!reply || !reply->openUrl)
        return;
    // Strict parsing turns away malformed text instead of repairing it. The parsed URL serves only
    // for this check; the opener receives the original text.
    const QUrl url(*reply->openUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return;
    SafeURLOpener::open(*reply->openUrl);
}

// --- Pure functions ---

QString maskedHandle(const QString& handle)
{
    // Works on whole visible characters, so an accented letter or emoji is not cut in half.
    const QStringList characters = graphemes(trimmed(handle));
    if (characters.isEmpty())
        return {};
    const qsizetype at = characters.indexOf(QStringLiteral("@"));
    if (at > 0)
        return characters.first() + QStringLiteral("\u2022\u2022\u2022") + characters.mid(at).join(QString());
    return QStringLiteral("\u2022\u2022") + characters.mid(qMax<qsizetype>(0, characters.size() - 4)).join(QString());
}

// Only rules out empty text and mail addresses; it does not check for digits, so "abc" passes too.
bool isPhoneHandle(const QString& handle)
{
    const QString trimmedHandle = trimmed(handle);
    return !trimmedHandle.isEmpty() && !trimmedHandle.contains(u'@');
}

bool sameHandle(const QString& first, const QString& second)
{
    const QString a = lowercased(trimmed(first));
    const QString b = lowercased(trimmed(second));
    // If either one is a mail address, both must be equal apart from case and outer spaces. A
    // phone number therefore never matches an address.
    if (a.contains(u'@') || b.contains(u'@'))
        return !a.isEmpty() && a == b;
    const PhoneDigits x = phoneDigits(a);
    const PhoneDigits y = phoneDigits(b);
    // Short numbers never match, not even themselves: "12345" against "12345" is false.
    if (x.digits.size() < 7 || y.digits.size() < 7)
        return false;
    // When both or neither have a plus, no country code can be missing on one side, so the digits
    // must be identical.
    if (x.plus == y.plus)
        return x.digits == y.digits;
    const PhoneDigits& withPlus = x.plus ? x : y;
    const PhoneDigits& without = x.plus ? y : x;
    // Up to three extra leading digits: the country code the other one leaves out.
    return without.digits.size() > 8 && endsWith(withPlus.digits, without.digits)
           && withPlus.digits.size() - without.digits.size() < 4;
}

QString itemLine(const QString& title, std::optional<double> amount, const QString& currency, const QString& merchant,
                 const QLocale& locale)
{
    QStringList parts{trimmed(title)};
    if (amount) {
        // A missing currency is taken as US dollars. If no price text can be made, the price is
        // left out and the line goes on without it.
        if (const auto price = currencyText(*amount, currency.isEmpty() ? QStringLiteral("USD") : currency, locale))
            parts.append(*price);
    }
    // Removes an empty title, which would otherwise put a separator in front of the price.
    parts.removeAll(QString());
    QString line = parts.join(QStringLiteral(" \u00B7 "));
    const QString shop = trimmed(merchant);
    if (!shop.isEmpty())
        line += QStringLiteral(" at ") + shop;
    return line;
}

// Built once and shared. Its identifier is the one readyNotificationContent sets and
// removeNotifications looks for, so the three must stay in step.
const UserNotificationCategory& purchaseLinkCategory()
{
    static const UserNotificationCategory category{
        QLatin1String(kCategoryIdentifier),
        {
            {QLatin1String(kOpenAction), QStringLiteral("Open"), true},
            {QLatin1String(kNotNowAction), QStringLiteral("Not now"), false},
        },
    };
    return category;
}

UserNotificationRequest readyNotificationContent(const QString& body, const QString& runID)
{
    UserNotificationRequest request;
    // Derived from the run alone, so the same run always gets the same identifier, and
    // postReadyNotification can withdraw exactly this notification.
    request.identifier = QStringLiteral("purchase-link-") + runID;
    request.content.title = QStringLiteral("Your purchase link is ready");
    request.content.body = body;
    request.content.defaultSound = true;
    request.content.userInfo = {{QLatin1String(kRunIDKey), runID}};
    request.content.categoryIdentifier = QLatin1String(kCategoryIdentifier);
    return request;
}

// Runs on the send queue and blocks until the texting service answers, so it takes what it needs
// as arguments and uses no service state. The code says what went wrong, and the flag whether the
// text was sent.
std::pair<int, bool> sendThrough(const MessagesAutomation* messages, const QString& handle, const QString& text)
{
    if (!messages)
        return {kNotAvailable, false};
    const std::expected<void, TextingFailure> sent = messages->sendText(handle, text);
    if (sent)
        return {0, true};
    // The failure's detail is the service's error, never the text or the handle.
    systemLog(QStringLiteral("PurchaseLinkDelivery: text send failed (%1)").arg(sent.error().detail));
    // The kind steers what follows: not available and no answer end the attempt at once, while a
    // refusal becomes kSendFailed and may be retried once.
    switch (sent.error().kind) {
    case TextingFailure::Kind::notAvailable:
        return {kNotAvailable, false};
    case TextingFailure::Kind::noAnswer:
        return {kNoAnswer, false};
    case TextingFailure::Kind::refused:
        break;
    }
    return {kSendFailed, false};
}

} // namespace orvane::PurchaseLinkDelivery
