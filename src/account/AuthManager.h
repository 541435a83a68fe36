#pragma once

#include "engine/GmailCallbackOutcome.h"
#include "foundation/time/Scheduler.h"
#include "platform/WebAuthSession.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;

// One connected Gmail account as the server reports it.
struct GmailAccountState {
    QString email; // never empty; the record's identity
    bool connected = true;
    bool syncEnabled = true;
    bool useForContext = true;
    bool useForCommerce = false;
    qint64 messageCount = 0;
    std::optional<QString> lastError;
    bool needsReconnect = false;

    bool operator==(const GmailAccountState&) const = default;
};

// Which data sources the cloud service can use for the signed-in account, as "/auth/status" last said,
// plus the user's per-account Gmail changes and the Gmail sign-in. Every published property emits
// `changed()` when it is written. Main thread only.
class AuthManager final : public QObject {
    Q_OBJECT
public:
    // Stands in for the status request: calls its argument with the reply object, or none.
    using StatusFetch = std::function<void(std::function<void(std::optional<QJsonObject>)>)>;

    explicit AuthManager(StatusFetch fetchStatus = {}, QObject* parent = nullptr);
    ~AuthManager() override;

    static AuthManager& shared();

    // --- The sign-in in progress. ---
    WebAuthSession* gmailHandoffSession() const { return m_gmailHandoffSession; }
    bool gmailHandoffInFlight() const { return m_gmailHandoffInFlight; }

    // --- Published. ---
    bool gmailConnected() const { return m_gmailConnected; }
    std::optional<QString> gmailEmail() const { return m_gmailEmail; }
    const QList<GmailAccountState>& gmailAccounts() const { return m_gmailAccounts; }
    bool gmailAccountsRead() const { return m_gmailAccountsRead; }
    bool gmailConnectAvailable() const { return m_gmailConnectAvailable; }
    int accountSession() const { return m_accountSession; }
    bool imessageAvailable() const { return m_imessageAvailable; }
    bool whatsappAvailable() const { return m_whatsappAvailable; }
    bool safariAvailable() const { return m_safariAvailable; }
    bool chromeAvailable() const { return m_chromeAvailable; }
    bool chromeExtAvailable() const { return m_chromeExtAvailable; }
    bool tabsAvailable() const { return m_tabsAvailable; }
    bool iosCallsAvailable() const { return m_iosCallsAvailable; }
    bool whatsappCallsAvailable() const { return m_whatsappCallsAvailable; }
    bool contactsAvailable() const { return m_contactsAvailable; }
    bool iosCallsStatusUnknown() const { return m_iosCallsStatusUnknown; }
    bool whatsappCallsStatusUnknown() const { return m_whatsappCallsStatusUnknown; }
    bool contactsStatusUnknown() const { return m_contactsStatusUnknown; }
    std::optional<QString> contactsLastSynced() const { return m_contactsLastSynced; }

    // The API client; the shared one unless set before first use.
    EngineClient& engine();
    void setEngine(EngineClient* engine) { m_engine = engine; }
    // Times the sign-in's wait for its callback.
    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_scheduler = std::move(scheduler); }

    // Asks for the status and applies it unless the account changed meanwhile; the completion hears
    // whether a reply was applied.
    void refreshStatus(std::function<void(bool)> completion = {});
    void applyStatus(const QJsonObject& reply);
    // A new account generation: replies still on their way are dropped, the Gmail state starts over.
    void resetForAccountChange();
    // None until an accounts list was read; then whether one account is connected and syncing.
    std::optional<bool> anyGmailSyncing() const;

    // Changes the given switches at once (when the address is listed), sends them, then refreshes.
    void updateGmailAccount(const QString& email, std::optional<bool> syncEnabled, std::optional<bool> useForContext,
                            std::optional<bool> useForCommerce);
    // Sends only the sync switch; refreshes, then tells whether the server accepted it.
    void setGmailSync(const QString& email, bool enabled, std::function<void(bool)> completion = {});
    void disconnectGmail(const QString& email);
    void openFullDiskAccessPane();

    // Connects a Gmail account in the browser; `email`, when not empty, is the account to sign in to.
    // Every outcome is logged or shown.
    void startGmailHandoff(const std::optional<QString>& email = std::nullopt);

    // Lines of the sign-in that tests look for.
    static constexpr const char* kSignInFailedTitle = "Gmail wasn’t connected";
    static constexpr const char* kUnconfirmedTitle = "Couldn’t confirm the Gmail connection";
    // The one notice the Gmail sign-in says how it ended in.
    static constexpr const char* kGmailNoticeKey = "gmail-sign-in";

signals:
    void changed();

private:
    void startHandoffSession(const QUrl& url, const QString& expectedState, const QString& verifier);
    void handoffSessionEnded(WebAuthSession* session, const std::optional<QUrl>& callback, bool cancelled,
                             const std::optional<QString>& error, const QString& expectedState,
                             const QString& verifier);
    void codeExchangeEnded(GmailCallbackOutcome outcome);
    static void showFailureAlert();

    QPointer<WebAuthSession> m_gmailHandoffSession;
    bool m_gmailHandoffInFlight = false;
    bool m_gmailConnected = false;
    std::optional<QString> m_gmailEmail;
    QList<GmailAccountState> m_gmailAccounts;
    bool m_gmailAccountsRead = false;
    bool m_gmailConnectAvailable = false;
    int m_accountSession = 0;
    bool m_imessageAvailable = false;
    bool m_whatsappAvailable = false;
    bool m_safariAvailable = false;
    bool m_chromeAvailable = false;
    bool m_chromeExtAvailable = false;
    bool m_tabsAvailable = false;
    bool m_iosCallsAvailable = false;
    bool m_whatsappCallsAvailable = false;
    bool m_contactsAvailable = false;
    bool m_iosCallsStatusUnknown = false;
    bool m_whatsappCallsStatusUnknown = false;
    bool m_contactsStatusUnknown = false;
    std::optional<QString> m_contactsLastSynced;
    EngineClient* m_engine = nullptr;
    StatusFetch m_fetchStatus;
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::live();
};

} // namespace orvane
