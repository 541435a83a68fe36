/*
 * Keeps the availability of the message, browser, call and contact sources and the state of the
 * Gmail accounts, as last reported by the engine, and runs the Gmail sign-in. Status replies pass
 * through refreshStatus into applyStatus, which copies them into the members and emits changed; a
 * session counter discards replies that were requested before an account change. Sign-in goes from
 * the disclosure to a handoff URL, a web session, its callback and finally a code exchange, with
 * one in-flight flag held from consent until the web session ends. Changes to a Gmail account go
 * to the engine and are followed by a new refresh, so the server's answer replaces local guesses.
 * Callbacks hold a QPointer to the manager because they may arrive after it is gone.
 */
#include "account/AuthManager.h"

#include "account/GmailDisclosure.h"
#include "engine/EngineClient.h"
#include "engine/GmailCallbackOutcome.h"
#include "foundation/json/Json.h"
#include "foundation/log/Log.h"
#include "foundation/text/UrlEncoding.h"
#include "platform/WebAuthSession.h"
#include "platform/gui/AlertPresenter.h"
#include "platform/gui/Workspace.h"

#include <QJsonArray>

#include <algorithm>

namespace orvane {

namespace {

// A value of a present object: absent or of another type gives the fallback.
bool flag(const QJsonObject& object, const char* key, bool fallback = false)
{
    return json::Decoder<bool>::decode(object.value(QLatin1String(key))).value_or(fallback);
}

std::optional<QString> text(const QJsonObject& object, const char* key)
{
    const auto value = json::Decoder<QString>::decode(object.value(QLatin1String(key)));
    return value ? std::optional(*value) : std::nullopt;
}

// The accounts of a "gmail" object: none unless the value is a list of objects only. Entries without an
// address are dropped.
std::optional<QList<GmailAccountState>> accountsOf(const QJsonValue& value)
{
    // None and an empty list mean different things to applyStatus: none keeps the accounts it has,
    // an empty list replaces them.
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray entries = value.toArray();
    QList<GmailAccountState> accounts;
    for (const QJsonValue& entry : entries) {
        // A single element that is not an object rejects the whole list, while an object without
        // an address is merely skipped below.
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject object = entry.toObject();
        const std::optional<QString> email = text(object, "email");
        if (!email || email->isEmpty())
            continue;
        GmailAccountState account;
        account.email = *email;
        // Missing flags lean towards a working account: an entry with nothing but an email counts
        // as connected, synced and usable for context. Commerce use is the exception and has to be
        // stated as true.
        account.connected = flag(object, "connected", true);
        account.syncEnabled = flag(object, "sync_enabled", true);
        account.useForContext = flag(object, "use_for_context", true);
        account.useForCommerce = flag(object, "use_for_commerce", false);
        account.messageCount = json::Decoder<qint64>::decode(object.value(QLatin1String("message_count"))).value_or(0);
        account.lastError = text(object, "last_error");
        account.needsReconnect = flag(object, "needs_reconnect", false);
        accounts.append(account);
    }
    return accounts;
}

// The object under `key`, or none when absent or not an object (its properties then stay as they are).
std::optional<QJsonObject> section(const QJsonObject& reply, const char* key)
{
    const QJsonValue value = reply.value(QLatin1String(key));
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

void logLine(const char* line)
{
    systemLog(QString::fromUtf8(line));
}

} // namespace

AuthManager::AuthManager(StatusFetch fetchStatus, QObject* parent)
    : QObject(parent)
    , m_fetchStatus(std::move(fetchStatus))
{
}

AuthManager::~AuthManager() = default;

AuthManager& AuthManager::shared()
{
    // Created on first use and never deleted, so its destructor does not run during static
    // teardown at exit.
    static AuthManager* manager = new AuthManager();
    return *manager;
}

EngineClient& AuthManager::engine()
{
    // Looked up when first needed, so a manager given its own status fetch can refresh without
    // touching the shared engine.
    if (!m_engine)
        m_engine = &EngineClient::shared();
    return *m_engine;
}

void AuthManager::refreshStatus(std::function<void(bool)> completion)
{
    // The session number at the time of the request. If resetForAccountChange raises it from 3 to
    // 4 before the reply comes, that reply belongs to the previous account and is dropped.
    const int session = m_accountSession;
    const QPointer<AuthManager> self(this);
    auto arrived = [self, session, completion = std::move(completion)](std::optional<QJsonObject> reply) {
        // The pointer is tested first because the last condition reads a member through it.
        if (self && reply && self->m_accountSession == session) {
            self->applyStatus(*reply);
            // Runs after applyStatus, so the caller already sees the new values.
            if (completion)
                completion(true);
            return;
        }
        // A failed fetch, an outdated reply and a deleted manager all end here, so the caller is
        // told false rather than left waiting.
        if (completion)
            completion(false);
    };
    if (m_fetchStatus)
        m_fetchStatus(std::move(arrived));
    else
        engine().fetchAuthStatus(std::move(arrived));
}

void AuthManager::applyStatus(const QJsonObject& reply)
{
    if (const auto gmail = section(reply, "gmail")) {
        // Within a present section a missing field resets its member to false or none, whereas a
        // missing section leaves its members alone.
        m_gmailConnected = flag(*gmail, "connected");
        m_gmailEmail = text(*gmail, "email");
        m_gmailConnectAvailable = flag(*gmail, "connect_available");
        // An unusable list keeps the previous accounts. A valid empty list still sets the read
        // flag, which turns the answer of anyGmailSyncing from unknown to false.
        if (auto accounts = accountsOf(gmail->value(QLatin1String("accounts")))) {
            m_gmailAccounts = std::move(*accounts);
            m_gmailAccountsRead = true;
        }
    }
    // Sources that report nothing but availability. Each key is paired with the member it fills,
    // so another such source needs just a row here.
    const std::pair<const char*, bool*> available[] = {
        {"imessage", &m_imessageAvailable}, {"whatsapp", &m_whatsappAvailable},    {"safari", &m_safariAvailable},
        {"chrome", &m_chromeAvailable},     {"chrome_ext", &m_chromeExtAvailable}, {"tabs", &m_tabsAvailable},
    };
    for (const auto& [key, property] : available) {
        if (const auto source = section(reply, key))
            *property = flag(*source, "available");
    }
    if (const auto calls = section(reply, "ios_calls")) {
        m_iosCallsAvailable = flag(*calls, "available");
        // Kept apart from availability, so that a status that could not be told is not mistaken
        // for a plain no.
        m_iosCallsStatusUnknown = flag(*calls, "unknown");
    }
    if (const auto calls = section(reply, "whatsapp_calls")) {
        m_whatsappCallsAvailable = flag(*calls, "available");
        m_whatsappCallsStatusUnknown = flag(*calls, "unknown");
    }
    if (const auto contacts = section(reply, "contacts")) {
        m_contactsAvailable = flag(*contacts, "available");
        m_contactsStatusUnknown = flag(*contacts, "unknown");
        m_contactsLastSynced = text(*contacts, "last_synced_at");
    }
    // Emitted once, after all sections are copied, so listeners never see half of a reply. It is
    // emitted even when no value changed.
    emit changed();
}

void AuthManager::resetForAccountChange()
{
    // Makes status replies still under way outdated, so they cannot bring the previous account's
    // Gmail data back. The other sources keep their values.
    ++m_accountSession;
    m_gmailConnected = false;
    m_gmailEmail.reset();
    m_gmailAccounts.clear();
    m_gmailAccountsRead = false;
    m_gmailConnectAvailable = false;
    emit changed();
}

std::optional<bool> AuthManager::anyGmailSyncing() const
{
    // No account list has been read since the start or the last account change, so the answer is
    // unknown rather than no.
    if (!m_gmailAccountsRead)
        return std::nullopt;
    return std::any_of(m_gmailAccounts.cbegin(), m_gmailAccounts.cend(),
                       [](const GmailAccountState& account) { return account.connected && account.syncEnabled; });
}

// An absent option means no change: the local value stays, and the engine is handed the absent
// option as it is. An address that is not in the list changes nothing locally, but the request is
// still sent.
void AuthManager::updateGmailAccount(const QString& email, std::optional<bool> syncEnabled,
                                     std::optional<bool> useForContext, std::optional<bool> useForCommerce)
{
    const auto found = std::find_if(m_gmailAccounts.begin(), m_gmailAccounts.end(),
                                    [&](const GmailAccountState& account) { return account.email == email; });
    if (found != m_gmailAccounts.end()) {
        // Shown at once; the refresh after the call puts back what the server kept.
        found->syncEnabled = syncEnabled.value_or(found->syncEnabled);
        found->useForContext = useForContext.value_or(found->useForContext);
        found->useForCommerce = useForCommerce.value_or(found->useForCommerce);
        emit changed();
    }
    const QPointer<AuthManager> self(this);
    // The result is ignored because both outcomes need the refresh: after a refusal it is what
    // undoes the value shown early.
    engine().updateGmailAccountSettings(email, syncEnabled, useForContext, useForCommerce, [self](bool) {
        if (self)
            self->refreshStatus();
    });
}

// Unlike updateGmailAccount, this changes nothing locally before the server answers. The
// completion reports whether the request was accepted; the refresh has been requested by then, but
// its reply may still be on the way.
void AuthManager::setGmailSync(const QString& email, bool enabled, std::function<void(bool)> completion)
{
    const QPointer<AuthManager> self(this);
    engine().updateGmailAccountSettings(email, enabled, std::nullopt, std::nullopt,
                                        [self, completion = std::move(completion)](bool accepted) {
                                            if (self)
                                                self->refreshStatus();
                                            // Called even when the manager is gone, since the
                                            // caller's wait does not depend on it.
                                            if (completion)
                                                completion(accepted);
                                        });
}

void AuthManager::disconnectGmail(const QString& email)
{
    const QPointer<AuthManager> self(this);
    engine().disconnectGmailAccount(email, [self, email](bool succeeded) {
        if (!self)
            return;
        if (succeeded) {
            // Dropped from the list without waiting for the refresh. After a failure the account
            // stays listed, and the refresh below runs in both cases.
            self->m_gmailAccounts.removeIf([&](const GmailAccountState& account) { return account.email == email; });
            emit self->changed();
        }
        self->refreshStatus();
    });
}

void AuthManager::openFullDiskAccessPane()
{
    // Linux has no settings page that grants this; say so once and open nothing.
    static bool said = false;
    if (!said) {
        said = true;
        logLine("[Orvane] Full Disk Access has no settings page on this system");
    }
}

// MARK: Gmail sign-in

void AuthManager::showFailureAlert()
{
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = QString::fromUtf8(kSignInFailedTitle);
    alert.informativeText = QStringLiteral("Nothing was saved. Try connecting again from Settings.");
    // A notice: it may come from the browser's callback link or the server's reply, where nothing may wait.
    AlertPresenter::current()->showNotice(QString::fromLatin1(kGmailNoticeKey), alert);
}

void AuthManager::startGmailHandoff(const std::optional<QString>& email)
{
    if (!m_gmailConnectAvailable) {
        logLine("[Orvane] Gmail sign-in is not offered (QKT-910)");
        return;
    }
    // One sign-in at a time: a second start is refused until the web session of the first has
    // ended or failed to open.
    if (m_gmailHandoffInFlight) {
        logLine("[Orvane] Gmail sign-in already open");
        return;
    }
    // Asked before the flag is set, so declining leaves nothing to undo.
    if (!GmailDisclosure::confirm())
        return;
    // From here on each way out has to clear this flag, or later attempts would be refused as
    // already open.
    m_gmailHandoffInFlight = true;
    const std::optional<GmailPKCE> pkce = GmailDisclosure::makePKCE();
    if (!pkce) {
        logLine("[Orvane] Gmail sign-in: no secure random bytes for the verifier");
        m_gmailHandoffInFlight = false;
        showFailureAlert();
        return;
    }
    const QPointer<AuthManager> self(this);
    // Only the challenge goes out with this request. The verifier stays in the callback until
    // completeGmailOAuth, where the exchange can prove that it comes from whoever started the
    // sign-in.
    engine().fetchGmailHandoffURL(email, pkce->challenge,
                                  [self, verifier = pkce->verifier](std::optional<QString> urlText) {
                                      if (!self)
                                          return;
                                      // Strict mode rejects a malformed address instead of
                                      // repairing it. A missing reply becomes an empty QUrl, which
                                      // is invalid too, so both end in the same failure branch.
                                      const QUrl url = urlText ? QUrl(*urlText, QUrl::StrictMode) : QUrl();
                                      // The state inside the sign-in address becomes the value the
                                      // callback has to repeat, so an address without one is
                                      // unusable.
                                      const auto state = firstQueryValue(url, QStringLiteral("state"));
                                      if (!url.isValid() || !state) {
                                          logLine("[Orvane] Gmail sign-in: no auth URL");
                                          self->m_gmailHandoffInFlight = false;
                                          showFailureAlert();
                                          return;
                                      }
                                      self->startHandoffSession(url, *state, verifier);
                                  });
}

void AuthManager::startHandoffSession(const QUrl& url, const QString& expectedState, const QString& verifier)
{
    const QPointer<AuthManager> self(this);
    // The completion names its own session; the pointer is filled in once the session exists.
    auto sessionOf = std::make_shared<QPointer<WebAuthSession>>();
    auto* session = new WebAuthSession(
        // The session lets only a web page through (https, or http on this computer's loopback address).
        url, QStringLiteral("orvane"), expectedState,
        [](const QUrl& page) { return Workspace::current()->openUrl(page); }, m_scheduler,
        [self, sessionOf, expectedState, verifier](std::optional<QUrl> callback,
                                                   std::optional<WebAuthSession::Error> error) {
            // Read through the shared pointer because the session did not exist when this lambda
            // was built. It is null if the session has already been destroyed.
            WebAuthSession* ended = sessionOf->data();
            if (ended)
                ended->deleteLater();
            if (!self)
                return;
            // A cancelled login also arrives as an error. It is split off here so that its
            // description is not reported as a failure.
            const bool cancelled = error && error->kind == WebAuthSession::Error::Kind::canceledLogin;
            const std::optional<QString> failure = error && !cancelled ? std::optional(error->description)
                                                                       : std::nullopt;
            self->handoffSessionEnded(ended, callback, cancelled, failure, expectedState, verifier);
        },
        this);
    *sessionOf = session;
    // Both pointers are set before start(), so a completion that comes during the start already
    // finds its session.
    m_gmailHandoffSession = session;
    if (!session->start()) {
        // A session that did not start is taken down here: pointer, object and in-flight flag, so
        // the next attempt begins fresh.
        m_gmailHandoffSession = nullptr;
        session->deleteLater();
        m_gmailHandoffInFlight = false;
        logLine("[Orvane] Gmail sign-in session did not start");
        showFailureAlert();
    }
}

void AuthManager::handoffSessionEnded(WebAuthSession* session, const std::optional<QUrl>& callback, bool cancelled,
                                      const std::optional<QString>& error, const QString& expectedState,
                                      const QString& verifier)
{
    // Cleared only when it still names the session that ended, so a different session stays
    // registered.
    if (m_gmailHandoffSession.data() == session)
        m_gmailHandoffSession = nullptr;
    // Cleared before the outcome is looked at, so every return below allows a new attempt. The
    // code exchange further down therefore runs without the flag.
    m_gmailHandoffInFlight = false;
    if (cancelled)
        return;
    if (error) {
        systemLog(QStringLiteral("[Orvane] Gmail sign-in session failed: ") + *error);
        showFailureAlert();
        return;
    }
    if (!callback)
        return;
    const GmailCallback parsed = GmailDisclosure::parseCallback(*callback);
    // A denial is an answer, not a failure, so it ends as quietly as a cancelled login.
    if (parsed.kind == GmailCallback::Kind::denied)
        return;
    // A callback whose state differs belongs to some other sign-in, so its code is not sent on.
    if (parsed.kind != GmailCallback::Kind::code || parsed.state != expectedState) {
        logLine("[Orvane] Gmail sign-in: the callback has no code for this session");
        showFailureAlert();
        return;
    }
    const QPointer<AuthManager> self(this);
    engine().completeGmailOAuth(parsed.code, expectedState, verifier, [self](GmailCallbackOutcome outcome) {
        if (self)
            self->codeExchangeEnded(outcome);
    });
}

void AuthManager::codeExchangeEnded(GmailCallbackOutcome outcome)
{
    // Done for every outcome: even without a clear answer the account may have been connected, and
    // the refresh would show it.
    refreshStatus();
    switch (outcome) {
    case GmailCallbackOutcome::connected:
        return;
    case GmailCallbackOutcome::refused:
        logLine("[Orvane] Gmail sign-in: the server refused the code");
        showFailureAlert();
        return;
    // Has its own text because the failure alert says that nothing was saved, which is not known
    // here.
    case GmailCallbackOutcome::unconfirmed: {
        logLine("[Orvane] Gmail sign-in: no answer from the server");
        Alert alert;
        alert.style = Alert::Style::informational;
        alert.messageText = QString::fromUtf8(kUnconfirmedTitle);
        alert.informativeText = QStringLiteral(
            "Check Gmail in Settings › Sources in a moment. If it isn’t listed there, connect again.");
        // Uses the same notice key as the failure alert.
        AlertPresenter::current()->showNotice(QString::fromLatin1(kGmailNoticeKey), alert);
        return;
    }
    }
}

} // namespace orvane
