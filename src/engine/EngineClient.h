#pragma once

#include "commerce/CommerceCards.h"
#include "commerce/OutreachRecord.h"
#include "commerce/PendingCardActions.h"
#include "commerce/PurchaseHistory.h"
#include "engine/EngineClientEnvironment.h"
#include "engine/EngineStatus.h"
#include "engine/LocalAgentState.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "mandate/MandateError.h"
#include "mandate/PurchaseKeyEnrollment.h"
#include "mandate/SignedPurchaseMandate.h"
#include "session/ReplyDecoding.h"
#include "session/RequestOutcome.h"
#include "session/RequestPipeline.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvane {

// The records of the calls below, each in its own header: a change to one rebuilds its users only.
struct ApplyFeatureResponse;
struct BuyerPickDetail;
struct BuyerPriceHistory;
struct BuyerRefineResponse;
struct CoChannelEdge;
struct CommerceBasketLinksResponse;
struct CommerceIntentPicks;
struct CommerceIntentResponse;
struct CommercePrepareResponse;
struct CommerceRunConfirmResponse;
struct CommerceRunResponse;
struct CommerceRunStatusResponse;
struct CommerceRunStatusReply;
struct CommerceRunStepResponse;
struct CommerceUntoldRuns;
struct CommerceSharingSettings;
struct CommerceShippingProfile;
struct CrossTenantConnection;
enum class FlagOutcome;
enum class GmailCallbackOutcome;
struct LinkWalletStatus;
struct MergesListResponse;
struct NameSuggestion;
struct OAuthHealth;
struct PeerMonthlyResponse;
struct PendingFeature;
struct PendingMerge;
struct PersonDetail;
struct PersonMergeSide;
struct Relationship;
struct ShoppingAgentStatus;
struct SourceSettings;
struct Suggestion;
struct TextConsentStatus;
class TimeZoneServerReply;
struct UserTimezoneSettings;

class CommercePrepareTracker;
class Defaults;
class EmailCodeSignInClient;
class UserNotificationCenter;
class UserNotificationCenterDelegate;
struct UserNotificationCategory;

// What the buyer window shows while the user refines: its screen, the picks shown and the pick the user is on.
struct BuyerPageContext {
    QString screen;
    QStringList pickIDs;
    std::optional<QString> selectedPick; // sent when given, also when empty
};

// One chat turn of a refine: a typed message (possibly without text) or the index of an offered answer.
struct BuyerMessageTurn {
    std::optional<QString> text;
};
struct BuyerAnswerTurn {
    qint64 option = 0;
};
using BuyerRefineTurn = std::variant<BuyerMessageTurn, BuyerAnswerTurn>;

// How a device-key enrolment fails: a request's error or the key library's.
using DeviceKeyEnrollmentError = std::variant<EngineAPIError, AuthSessionError, FileHandlingError, MandateError>;
using DeviceKeyEnrollmentResult = std::expected<PurchaseKeyEnrollment, DeviceKeyEnrollmentError>;

// The application's client of the cloud API. Every cloud call is one of its methods; each runs
// through the request pipeline and ends in exactly one completion on the GUI thread.
class EngineClient : public QObject {
    Q_OBJECT
public:
    // A client that stays in its initial state: no log line, no session read, no timer, no request
    // of its own (tests and previews; the request methods still work).
    explicit EngineClient(QString baseURL, QObject* parent = nullptr);
    // Unless `passive`: logs the base URL, reads the session and, with `autostart`, starts the
    // health, status and merge checks and their timers, card polling and the login-code watcher.
    EngineClient(QString baseURL, bool autostart, bool passive, EngineClientEnvironment environment,
                 QObject* parent = nullptr);
    ~EngineClient() override;

    // The application's one client, created on first use on the GUI thread: the configured base
    // URL, started, passive when the bundle runs from a disk image or a translocated path.
    static EngineClient& shared();

    // --- Published state; `changed()` follows every real change. ---
    bool isConnected() const { return m_isConnected; }
    const std::optional<EngineStatus>& status() const { return m_status; }
    const std::optional<QString>& error() const { return m_error; }
    const EngineState& engineState() const { return m_engineState; }
    bool demoModeEnabled() const { return false; }
    const std::optional<QDateTime>& lastHealthCheckTime() const { return m_lastHealthCheckTime; }
    const QList<SourceStatus>& connectedSources() const { return m_connectedSources; }
    const std::optional<QString>& featureMigrationStatus() const { return m_featureMigrationStatus; }
    void setFeatureMigrationStatus(const std::optional<QString>& status);
    bool isAuthenticated() const { return m_isAuthenticated; }
    // While signed out: why (the user signed out, the servers refused the session, its file could not be read, a
    // sign-out cut short was finished). `signedOut` while signed in.
    SessionEnd signedOutReason() const { return m_signedOutReason; }
    const std::optional<QString>& signedInEmail() const { return m_signedInEmail; }
    const QSet<QString>& selfLabels() const { return m_selfLabels; }
    bool contactSellerAvailable() const { return m_contactSellerAvailable; }
    void setContactSellerAvailable(bool available);
    bool marketplaceAvailable() const { return m_marketplaceAvailable; }
    void setMarketplaceAvailable(bool available);
    const std::optional<QString>& outreachActionError() const { return m_outreachActionError; }
    void setOutreachActionError(const std::optional<QString>& error);
    const QList<OutreachRecord>& pendingOutreach() const { return m_pendingOutreach; }
    void setPendingOutreach(const QList<OutreachRecord>& records);
    const PurchaseHistoryLoad& purchaseHistory() const { return m_purchaseHistory; }
    void setPurchaseHistory(const PurchaseHistoryLoad& load);

    // --- State of the card, merge and outreach work; reset on a session change. ---
    std::optional<QString> lastAuthUserID() const { return m_lastAuthUserID; }
    PendingCardActions<OutreachRecord>& outreachActions() { return m_outreachActions; }
    const PendingCardActions<OutreachRecord>& outreachActions() const { return m_outreachActions; }
    TimerHandle outreachTimer; // the outreach list poll, while one runs
    bool outreachPollInFlight = false;
    qint64 outreachEdits = 0; // keeps counting across sessions
    TimerHandle restockTimer; // card polling's timers
    TimerHandle cardTimer;
    QSet<QString> lastNotifiedMerges;
    QHash<QString, QDateTime> notifiedRestock;
    bool didInitialRestockKick = false;
    const std::optional<CacheEntry<QJsonObject>>& healthCache() const { return m_healthCache; }

    // Re-reads the session file and brings the sign-in mirror up to date; posts
    // "Orvane.authStateChanged". Call on the GUI thread.
    void loadAuthState();
    // Reloads the sign-in state when the stored session is no longer the one shown (ended by the servers, by
    // another process, or signed in elsewhere); nothing otherwise.
    void noticeSessionChange();
    // One health request unless the last reply is younger than its cache time.
    void checkHealth();
    // The latest kSilentChecksShown health checks or more in a row got no answer in time: the servers are silent.
    // Polls that need no one's action wait for an answer meanwhile; the health timer's checks back off.
    bool serversSilent() const { return m_silentHealthChecks >= kSilentChecksShown; }
    static constexpr int kSilentChecksShown = 3;
    // The decoded status request, only while connected and signed in.
    void checkStatus();
    // The same without the connection test.
    void fetchStatus();
    // Rebuilds `connectedSources` from a status reply.
    void updateConnectedSources(const QJsonObject& reply);

    static QSet<QString> makeSelfLabels(const std::optional<QString>& email, const QString& fullName);
    // The restock memory of `userID` ("notifiedRestock." + id, seconds since 1970 per key).
    static QHash<QString, QDateTime> loadNotifiedRestock(const std::optional<QString>& userID,
                                                         const Defaults& defaults);

    static constexpr std::chrono::seconds kHealthInterval{5};
    static constexpr std::chrono::seconds kStatusInterval{30};
    static constexpr std::chrono::seconds kMergeInterval{60};
    static constexpr double kHealthCacheTTL = 5.0;
    static constexpr const char* kCannotReachServer = "Cannot reach cloud server";

    // The e-mail code sign-in, made on first use with this client's base URL and the standard session file; the
    // same object afterwards.
    EmailCodeSignInClient& emailCodeSignIn();

    // Every request path is appended to it as plain text.
    const QString& baseURL() const { return m_baseURL; }
    void setBaseURL(const QString& baseURL) { m_baseURL = baseURL; }

    const RequestPipelineSettings& pipelineSettings() const { return m_pipeline; }
    void setPipelineSettings(RequestPipelineSettings settings) { m_pipeline = std::move(settings); }

    using JSONCompletion = std::function<void(RequestOutcome<QJsonObject>)>;
    // `path` begins with "/" and may carry a query. `headers` can never replace the identity
    // headers, "Content-Type" or "Authorization".
    void requestJSON(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                     RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                     JSONCompletion completion);

    // The typed twin of `requestJSON`: the reply body is decoded into T (a type with a JSON decoder; an optional
    // type takes a body of null; a map of strings takes an object of strings). A body that does not decode reaches
    // the completion as `invalidResponse("<redacted>")`. Both roads parse a large body on a worker of the global pool.
    template <class T>
    void request(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                 RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                 std::function<void(RequestOutcome<T>)> completion)
    {
        const auto session = loadSessionSnapshot();
        sendForReply(method, path, body, timeout, retryOnTimeout, headers, session,
                     [session, path, completion = std::move(completion)](ReplyResult result) {
                         decodeOffMainThread(std::move(result), [session, path, completion](const ReplyResult& result) {
                             decodeReply<T>(result, path, [&](RequestOutcome<T> outcome) {
                                 deliverOnMainQueue<T>(std::move(outcome), session,
                                                       givingMemoryBackAfter(result, completion));
                             });
                         });
                     });
    }

    // Receives the reply into a temporary file that exists while `handleFile` runs, on a worker thread
    // before the completion. No body, no extra headers, no resend after a time-out. The handler's own
    // error reaches the completion unchanged.
    using FileHandler = DownloadFileHandler;
    using DownloadCompletion = std::function<void(RequestOutcome<void>)>;
    void download(const QString& method, const QString& path, RequestTimeout timeout, FileHandler handleFile,
                  DownloadCompletion completion);

    // Absent when the base URL and the path do not form a URL.
    std::optional<APIRequest> makeRequest(const QString& method, const QString& path,
                                          const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                          const QMap<QString, QString>& headers) const;

    // The path as it goes on the wire: "/api/v1" before the route families, others unchanged.
    static QString apiPath(const QString& path);

    // --- Account and Link wallet. ---
    // The server's view of the Link wallet; with a device id (an empty one too) also whether that device is connected.
    void fetchLinkWalletStatus(const std::optional<QString>& deviceID,
                               std::function<void(RequestOutcome<LinkWalletStatus>)> completion);
    // Announces a new connection attempt under a fresh request id, stored before it is sent and rolled back
    // when the attempt fails while it is still the stored one. No session: `AuthSessionError::changed`.
    void connectLinkWallet(JSONCompletion completion);
    void disconnectLinkWallet(const std::optional<QString>& deviceID, JSONCompletion completion);
    // The server's `confirmed`.
    void confirmLinkWalletRevocation(const QString& deviceID, std::function<void(RequestOutcome<bool>)> completion);
    // The request id of the signed-in account's latest connection attempt, if one is stored.
    std::optional<QString> linkWalletRequestID() const;
    // The user id ("sub") of the stored session; none when signed out or without a subject.
    std::optional<QString> sessionUserID() const;
    // The defaults this client keeps its per-account values in.
    std::shared_ptr<Defaults> defaults() const;
    static const QString kLinkWalletRequestIDPrefix; // "linkWalletRequestID:"

    // Starts the server-side deletion: a job id to poll, or none when the account is already gone.
    void deleteAccount(std::function<void(RequestOutcome<std::optional<QString>>)> completion);
    // The job's status text ("done" and "failed" are final).
    void fetchAccountDeletionJob(const QString& jobID, std::function<void(RequestOutcome<QString>)> completion);
    // Downloads the account's archive over `destinationPath`, which is replaced in one step and only by an
    // archive that passes the check.
    void exportAccountData(const QString& destinationPath, DownloadCompletion completion);

    // --- Features the server announces, and this computer's purchase key (EngineClientFeatures.cpp). A failure
    // becomes the neutral value after its log line. ---
    static const QString kLinkWalletConnectFeature; // "commerce_link_wallet_connect_v1"
    static const QString kDeviceKeyFeature;         // "commerce_executor_device_key_v1"
    static const QString kLinkWalletRequestHeader;  // "X-Orvane-Link-Wallet-Request"
    // The account's pending features in the server's order; empty on failure.
    void fetchPendingFeatures(std::function<void(QList<PendingFeature>)> completion);
    // Applies in the cloud or leases for a local run; none on failure.
    void applyFeature(const QString& featureKey, std::function<void(std::optional<ApplyFeatureResponse>)> completion);
    // Reports a feature's outcome; the optional keys are sent only when given. True on success.
    void markFeatureComplete(const QString& featureKey, bool success, const std::optional<QString>& status,
                             const std::optional<QString>& leaseID, const QMap<QString, QString>& summary,
                             const std::optional<QString>& error, std::function<void(bool)> completion);
    // Makes a new purchase key, registers it with the server under the device-key feature and confirms it locally.
    // Ends with `AuthSessionError::changed` as soon as the session is not the one it started in. Without a session
    // the completion runs at once, inside the call; otherwise always in a later turn of the GUI thread.
    void enrollPurchaseDeviceKey(std::function<void(DeviceKeyEnrollmentResult)> completion);
    // The API origin as the purchase key names it: the base URL without any "/" at either end.
    QString signingAudience() const;
    // The signed-in account's purchase key for this client's origin, made as enrolment makes it; none when signed
    // out or when the account id is no UUID.
    std::optional<PurchaseSigningKey> purchaseSigningKey() const;
    // The registration request's body.
    static QJsonObject deviceKeyBody(const PurchaseKeyRegistration& registration);

    // --- Gmail and sign-in. ---
    // "/auth/gmail/url?handoff=app&code_challenge=…[&email=…]".
    static QString gmailHandoffPath(const std::optional<QString>& email, const QString& codeChallenge);
    // The hand-off URL, or none.
    void fetchGmailHandoffURL(const std::optional<QString>& email, const QString& codeChallenge,
                              std::function<void(std::optional<QString>)> completion);
    // Sent once: a code is never resent after a time-out.
    void completeGmailOAuth(const QString& code, const QString& state, const QString& codeVerifier,
                            std::function<void(GmailCallbackOutcome)> completion);
    // Only the given switches are sent. True on success.
    void updateGmailAccountSettings(const QString& accountEmail, std::optional<bool> syncEnabled,
                                    std::optional<bool> useForContext, std::optional<bool> useForCommerce,
                                    std::function<void(bool)> completion);
    void disconnectGmailAccount(const QString& accountEmail, std::function<void(bool)> completion);
    // None on failure, after a log line.
    void fetchOAuthHealth(std::function<void(std::optional<OAuthHealth>)> completion);
    void fetchAuthStatus(std::function<void(std::optional<QJsonObject>)> completion);
    // Ends the session on the server; true on success.
    void signOutOnServer(std::function<void(bool)> completion);
    // The e-mail code sign-in; a success reloads the sign-in state before `completion` hears of it.
    void verifyEmailCode(const QString& email, const QString& code,
                         std::function<void(std::expected<void, QString>)> completion);

    // What the agent supervisor last reported about the local agent daemon (GUI thread).
    const LocalAgentState& localAgentState() const { return m_localAgentState; }
    void setLocalAgentState(const LocalAgentState& state);

    // Ask cards, restock cards and the ask-card actions. Changed only on the GUI thread.
    // The cards kept of a poll, of each kind, in the server's order: the purchases drawer lists every kind in full,
    // and a hundred rows is some ten drawer heights.
    static constexpr qsizetype kMaxCardsKept = 100;
    // The purchases kept of the history: the newest 100, as many as it asks for; the drawer says how many there are.
    static constexpr qsizetype kMaxPurchasesKept = 100;

    const QList<AskCard>& pendingAskCards() const { return m_pendingAskCards; }
    void setPendingAskCards(QList<AskCard> cards);
    const QList<RestockCard>& pendingRestockCards() const { return m_pendingRestockCards; }
    void setPendingRestockCards(QList<RestockCard> cards);
    const QList<RackCard>& pendingRackCards() const { return m_pendingRackCards; }
    void setPendingRackCards(QList<RackCard> cards);
    PendingCardActions<AskCard>& askActions() { return m_askActions; }
    const PendingCardActions<AskCard>& askActions() const { return m_askActions; }
    // The message shown after a failed ask-card action.
    const std::optional<QString>& askActionError() const { return m_askActionError; }
    void setAskActionError(std::optional<QString> message);

    static const QString kDismissFailed;  // "Couldn't dismiss that — try again."
    static const QString kMarkDoneFailed; // "Couldn't mark that done — try again."

    // Both actions take the card off the list at once and post; the reply settles them in `finishAskAction`.
    void dismissCard(const AskCard& card, const QString& failureMessage);
    void postInteraction(const AskCard& card, const QJsonObject& body, const QString& failureMessage);
    // Takes every pending rack card with the card's id off the list and posts its dismissal; the card stays off
    // whatever the reply (a later poll brings it back if the server still holds it).
    void dismissRackCard(const RackCard& card);
    // "Done" on an ask card.
    void markAskCardDone(const AskCard& card);
    // A basket line's removal: `dismissCard` with `kDismissFailed`.
    void dismissAskCardFromBasket(const AskCard& card);
    // Settles an ask-card action on the GUI thread, unless the client is gone by then.
    static void finishAskAction(RequestOutcome<QJsonObject> outcome, QPointer<EngineClient> client, QString cardID,
                                QString failureMessage);

    // Whether new ask and rack cards are announced; absent or not a Bool reads as on.
    bool askNotificationsEnabled() const;
    static const QString kNotifiedAskIds;  // "notifiedAskIds"
    static const QString kNotifiedRackIds; // "notifiedRackIds"
    // The ids already announced under the current session; absent when nothing valid is stored for it.
    std::optional<QSet<QString>> loadNotifiedIDs(const QString& key) const;
    // Stores `ids`, or `replacement` once `ids` holds more than 300, for the current session (none: nothing).
    void saveNotifiedIDs(const QSet<QString>& ids, const QStringList& replacement, const QString& key);
    void clearNotifiedIDs();
    // Removes one account's record of delivered restock notifications.
    static void clearNotifiedRestock(const std::optional<QString>& userID, Defaults& defaults);

    // --- Marketplace outreach (src/commerce/EngineClientOutreach.cpp); GUI thread only. Replies for another session
    // than the one they belong to, or for a client that is gone, are dropped without a trace. ---
    // While connected and signed in: asks for the shopping agent's abilities and, without waiting, for the list.
    void refreshOutreach();
    // The list, while connected and signed in and no list request is out.
    void fetchOutreach();
    using OutreachRecordCompletion = std::function<void(RequestOutcome<OutreachRecord>)>;
    // `priceCap` is sent only within 1…1,000,000. The completion runs once the list or the error text changed.
    void startOutreach(const QString& query, const QString& platform, std::optional<double> priceCap,
                       OutreachRecordCompletion completion = {});
    void contactOutreachListing(const OutreachRecord& record, const QString& listingURL);
    void stopOutreach(const OutreachRecord& record);
    // Takes the record off the list at once; a failed close puts it back with an error text.
    void dismissOutreach(const OutreachRecord& record);
    // Contacts the picked listing again, or starts the same search anew and then dismisses the old record.
    void retryOutreach(const OutreachRecord& record);
    // The settings, or nothing on any failure.
    void loadOutreachSettings(std::function<void(std::optional<OutreachSettings>)> completion);
    void saveOutreachRegion(const QString& region, std::function<void(RequestOutcome<OutreachSettings>)> completion);
    // A record an action returned: replaces the listed one in place, or joins the list in order.
    void applyOutreachRecord(const OutreachRecord& record);
    // Runs the list poll exactly while some listed record is active and fresh.
    void updateOutreachPolling();
    // Shows `message` as the outreach action error until it is replaced or `kOutreachErrorShown` has passed.
    void showOutreachActionError(const QString& message);
    // The two availability flags from a shopping-agent status; an absent ability counts as off.
    void applyShoppingAgentStatus(const ShoppingAgentStatus& status);

    static constexpr std::chrono::seconds kOutreachPollInterval{4};
    static constexpr std::chrono::seconds kOutreachErrorShown{4};

    // --- Commerce intents and checkout runs (src/commerce/EngineClientCheckout.cpp); GUI thread only. The buyer
    // calls (picks, refine, not-this, pick detail, price history) complete inside the pipeline's delivery; the run
    // calls complete in a later GUI-thread turn, always once; when the signed-in session changed in between, with no
    // value (`changed` where the completion takes an outcome) and no failure line. ---
    template <class T>
    using ReplyCompletion = std::function<void(std::optional<T>)>;
    // The tracker the prepare calls keep; `CommercePrepareTracker::shared()` unless set.
    CommercePrepareTracker& prepareTracker() const;
    void setPrepareTracker(CommercePrepareTracker* tracker) { m_prepareTracker = tracker; }

    void createIntent(const Suggestion& suggestion, ReplyCompletion<CommerceIntentResponse> completion);
    void prepareIntent(const QString& intentID, bool executorAvailable,
                       const std::optional<QString>& selectedProductCandidateID,
                       const std::optional<QString>& selectedMerchantDomain,
                       ReplyCompletion<CommercePrepareResponse> completion);
    void fetchIntentPicks(const QString& intentID, ReplyCompletion<CommerceIntentPicks> completion);
    void refineIntent(const QString& intentID, const BuyerRefineTurn& turn, const BuyerPageContext& page,
                      ReplyCompletion<BuyerRefineResponse> completion);
    void refineNotThis(const QString& intentID, const QString& pickID, const QString& reason, bool undo,
                       const BuyerPageContext& page,
                       std::function<void(RequestOutcome<BuyerRefineResponse>)> completion);
    // Only a path under "/api/v1/commerce/picks/" without dot segments or encoded separators is fetched; any other
    // completes at once with nothing.
    void fetchPickDetail(const QString& path, ReplyCompletion<BuyerPickDetail> completion);
    void fetchPriceHistory(const QString& productKey, ReplyCompletion<BuyerPriceHistory> completion);
    // A refusal because the intent was prepared for another pick goes to `onPreparedForAnotherPick` instead, when
    // one is given.
    void startCommerceRun(const QString& intentID, bool useSavedAddress, bool preferShopPay,
                          const QStringList& discountCodes, const QString& completionIntent, bool executorAvailable,
                          const std::optional<QString>& expectedCandidateID,
                          std::function<void()> onPreparedForAnotherPick,
                          ReplyCompletion<CommerceRunResponse> completion);
    void stepCommerceRun(const QString& runID, const QJsonObject& body,
                         ReplyCompletion<CommerceRunStepResponse> completion);
    // Steps the run asking for a purchase link for the user's phone, sent to `purchaseLinkHandles`.
    void stepCommerceRun(const QString& runID, const QStringList& purchaseLinkHandles,
                         ReplyCompletion<CommerceRunStepResponse> completion);
    // Either status request also notes a placed order: the purchase history, once read, is read again to show it.
    // The reply tells silence from the servers' word that they hold no such run (for now).
    void fetchCommerceRunStatus(const QString& runID, std::function<void(CommerceRunStatusReply)> completion);
    // The same request, answering with the outcome itself, so a follower can tell an unreachable server from a
    // refusal; failures are logged as above.
    void fetchCommerceRunStatusOutcome(const QString& runID,
                                       std::function<void(RequestOutcome<CommerceRunStatusResponse>)> completion);
    // Passes the failure itself on and logs nothing; see `confirmOutcome`.
    void confirmCommerceRun(const QString& runID, const std::optional<QString>& linkDeviceID,
                            const std::optional<SignedPurchaseMandate>& mandate,
                            std::function<void(RequestOutcome<CommerceRunConfirmResponse>)> completion);
    // A confirm's outcome as the order-placing path takes it: a failure is logged and becomes nothing.
    static void confirmOutcome(const RequestOutcome<CommerceRunConfirmResponse>& outcome,
                               const ReplyCompletion<CommerceRunConfirmResponse>& completion);
    static QJsonObject confirmBody(const QString& runID, const std::optional<QString>& linkDeviceID,
                                   const std::optional<SignedPurchaseMandate>& mandate);
    void fetchBasketLinks(const QStringList& runIDs, bool wantGoLink,
                          ReplyCompletion<CommerceBasketLinksResponse> completion);
    // The runs approved from this computer (its purchase key's `deviceID`) whose end the server has not heard was told;
    // none on any failure.
    void fetchUntoldCommerceRuns(const QString& deviceID, ReplyCompletion<CommerceUntoldRuns> completion);
    // The run's end was told to the user, or shown: the server lists it as untold no more. Best effort, logged.
    void markCommerceRunTold(const QString& runID);
    // Completes with the number of devices reached.
    void pushReadyToPay(const QString& runID, std::function<void(std::optional<qint64>)> completion);
    // A validation refusal whose message names "prepared_for_another_pick".
    static bool isPreparedForAnotherPick(const RequestError& error);

    // --- Card notifications (CardNotifications.cpp) and when they are announced (CardAnnouncements.cpp) ---
    static const QString kRestockNotificationsEnabled; // "restockNotificationsEnabled"
    static const QString kAskNotificationsEnabled;     // "askNotificationsEnabled"
    // The six categories of the application's notifications: the client's own four and the purchases' two (the
    // shell, which knows both, defines it).
    static QList<UserNotificationCategory> notificationCategories();
    // The restock and ask cards' categories, and the person merge's.
    static QList<UserNotificationCategory> cardNotificationCategories();
    // What answers the actions of the card notifications (the shell defines it).
    static std::shared_ptr<UserNotificationCenterDelegate> cardNotificationDelegate();
    // With a bundle identifier: the delegate, the categories, and the one permission request of an onboarded user
    // with restock notifications on. The first step of card polling.
    void setUpNotifications();
    // Add the cards-to-buy or the restock notification when `granted`.
    static void postAskNotification(bool granted, UserNotificationCenter& center, const QStringList& texts,
                                    const QString& firstID);
    static void postRestockNotification(bool granted, const QList<RestockCard>& cards, UserNotificationCenter& center);
    // One reply's cards as (suggestion id, text), under the id store `key`.
    using CardText = std::pair<QString, QString>;
    void notifyNewCards(const QList<CardText>& cards, const QString& key);
    void notifyRestockCards(const QList<RestockCard>& cards);
    static bool restockNotificationDue(const RestockCard& card, const QHash<QString, QDateTime>& memory,
                                       const QDateTime& now);
    // Writes `memory` as the account's restock memory.
    static void saveNotifiedRestock(const QString& userID, const QHash<QString, QDateTime>& memory, Defaults& defaults);

    // --- Card polling (EngineClientPolling.cpp) ---
    static constexpr std::chrono::seconds kFirstCardPollDelay{20};
    static constexpr std::chrono::seconds kFullCardPollInterval{900};
    static constexpr std::chrono::seconds kCardPollInterval{90};
    // Once, at start: the notification set-up, the first full poll after 20 s, then a full poll every 900 s and
    // the rack and ask polls every 90 s.
    void setUpCardPolling();
    // Rack, ask, outreach and restock. `completion` runs once the restock reply is applied, or at once when
    // the client is offline or signed out.
    void pollCards(std::function<void()> completion = {});
    void pollRackCards();
    void pollAskCards();
    // Stops tracking a product: dismisses its first card, drops all its cards and tells the server.
    void muteRestock(const QString& productKey, const QString& productName);
    // POST "/dismiss/<id>"; the reply and any failure are ignored.
    void sendRestockDismiss(const QString& suggestionId);
    // What a rack jot produced, for its caller.
    struct RackJot {
        QList<RackCard> cards;
        bool duplicate = false;
    };
    using RackJotCompletion = std::function<void(RequestOutcome<RackJot>)>;
    // The jot reply, as it arrives: the jotted cards are never announced back to the user.
    void finishRackJot(RequestOutcome<RackJotResponse> outcome, RackJotCompletion completion);

    // --- Account settings, shipping and purchase history (EngineClientSettings.cpp). One request each; a failure
    // becomes the neutral value after its log line, except where the completion takes the outcome. ---
    // The completion gets `enabled` (false on failure) at once; the two availability flags follow in a task of
    // their own, only in the session of the reply.
    void fetchShoppingAgentStatus(std::function<void(bool)> completion);
    // `enabled`, or absent on failure; no flag, no log line.
    void fetchShoppingAgentEnabled(std::function<void(std::optional<bool>)> completion);
    // None when no profile is saved; a failure is logged, then handed on.
    using ShippingProfileCompletion = std::function<void(RequestOutcome<std::optional<CommerceShippingProfile>>)>;
    void fetchShippingProfile(ShippingProfileCompletion completion);
    void saveShippingProfile(const CommerceShippingProfile& profile, std::function<void(bool)> completion);
    // The same save, handing on the profile of the reply (none after the log line).
    void saveShippingProfileReply(const CommerceShippingProfile& profile,
                                  std::function<void(std::optional<CommerceShippingProfile>)> completion);
    // Whether a profile was removed.
    void clearShippingProfile(std::function<void(bool)> completion);
    using SharingSettingsCompletion = std::function<void(std::optional<CommerceSharingSettings>)>;
    void fetchSharingSettings(SharingSettingsCompletion completion);
    void updateSharingSettings(bool optedIn, const QStringList& excludedSectors, SharingSettingsCompletion completion);
    using SourceSettingsCompletion = std::function<void(std::optional<SourceSettings>)>;
    void fetchSourceSettings(SourceSettingsCompletion completion);
    void updateSourceSettings(const QMap<QString, bool>& sources, SourceSettingsCompletion completion);
    using TimezoneSettingsCompletion = std::function<void(std::optional<UserTimezoneSettings>)>;
    void fetchTimezoneSettings(TimezoneSettingsCompletion completion);
    // Hands on the settings, or none after "timezone settings error: …".
    static void handleTimezoneSettingsResult(const RequestOutcome<UserTimezoneSettings>& outcome,
                                             const TimezoneSettingsCompletion& completion);
    // `timezone` is sent only when given.
    using TimeZoneReplyCompletion = std::function<void(TimeZoneServerReply)>;
    void updateTimezoneSettings(const std::optional<QString>& timezone, bool automatic,
                                TimeZoneReplyCompletion completion);
    // This computer's zone, on the short time-out class; nothing is logged.
    void reportDeviceTimezone(const QString& timezone, TimeZoneReplyCompletion completion);
    // True exactly when the request succeeded.
    void setDiscoverability(bool enabled, std::function<void(bool)> completion);
    // While signed in: one request whose reply becomes `purchaseHistory` in its session. A failure never replaces a
    // loaded list; there is no loading state. `then` gets the reply's purchases, or none when there was no reply for
    // the session that asked (signed out, a failure, another account by then).
    void loadPurchaseHistory(std::function<void(std::optional<QList<PurchaseHistoryItem>>)> then = {});
    // The menu bar's buy prompt; the reply goes through `finishRackJot`.
    void jotRackItem(const QString& text, const QString& source, RackJotCompletion completion);

    // --- Feedback, relationships, people and merges (EngineClientRelationships.cpp). ---
    // Each feedback send carries `idempotencyKey` as "Idempotency-Key"; the caller only learns the outcome.
    using FlagCompletion = std::function<void(FlagOutcome)>;
    void sendTierFeedback(const QString& peerID, const std::optional<QString>& reason,
                          const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                          const QString& idempotencyKey, FlagCompletion completion);
    void sendPersonSummaryFeedback(const QString& personID, const QString& reason, const std::optional<QString>& note,
                                   const std::optional<QJsonObject>& displayed, const QString& idempotencyKey,
                                   FlagCompletion completion);
    void sendExpertiseFeedback(const QString& expertiseID, const QString& reason, const std::optional<QString>& note,
                               const std::optional<QString>& domain, const QString& idempotencyKey,
                               FlagCompletion completion);
    void sendRecommendationFeedback(const QString& recommendationID, const QString& reason,
                                    const std::optional<QString>& note, const std::optional<QString>& item,
                                    const QString& idempotencyKey, FlagCompletion completion);
    void sendFactFeedback(const QString& factID, const std::optional<QString>& reason,
                          const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                          const QString& idempotencyKey, FlagCompletion completion);
    static FlagOutcome flagOutcome(const RequestOutcome<QJsonObject>& outcome);

    // The relationship reads hand none on any failure and log nothing.
    void fetchRelationships(std::optional<qint64> minTier, std::optional<qint64> maxTier,
                            const std::optional<QString>& channel, const std::optional<QString>& context,
                            bool includeNoise, bool includeHidden, bool onlyHidden, bool onlyDormant,
                            std::optional<qint64> limit,
                            std::function<void(std::optional<QList<Relationship>>)> completion);
    void fetchPeerMonthly(const QString& peerID, qint64 months,
                          std::function<void(std::optional<PeerMonthlyResponse>)> completion);
    void fetchCoChannels(qint64 minShared, std::optional<qint64> limit,
                         std::function<void(std::optional<QList<CoChannelEdge>>)> completion);
    // `tierChange`: absent leaves the override tier alone; an inner none clears it. Optional switches left absent
    // are left alone. True on success.
    void overrideRelationship(const QString& peerID, const std::optional<QString>& channel,
                              std::optional<std::optional<qint64>> tierChange, std::optional<bool> pinned,
                              std::optional<bool> muted, std::optional<bool> hidden,
                              const std::optional<QString>& notes, const std::optional<QString>& overrideReason,
                              bool clearOverrides, std::function<void(bool)> completion);
    void fetchPersonDetail(const QString& personID, std::function<void(std::optional<PersonDetail>)> completion);
    void fetchMerges(const QString& status, qint64 limit, qint64 offset,
                     std::function<void(RequestOutcome<MergesListResponse>)> completion);

    // --- People, merges and the contact card (EngineClientPersons.cpp). ---
    // While connected and signed in: asks for the pending merges and posts one suggestion per merge not yet
    // notified.
    void checkPendingMerges();
    // "Is Mom (sms) …": the side's cleaned name or identifier, else "someone", with its platform when it has one.
    static QString mergeSideLabel(const PersonMergeSide& side);
    // The "Same person?" notification of one merge; nothing without a bundle identifier.
    void postMergeSuggestion(const PendingMerge& merge);
    void fetchPendingMerges(std::function<void(RequestOutcome<QList<PendingMerge>>)> completion);
    // A 404 is an empty list: the server has no suggestions for this account.
    void fetchNameSuggestions(std::function<void(RequestOutcome<QList<NameSuggestion>>)> completion);
    void acceptMerge(const QString& mergeID, bool accept, std::function<void(bool)> completion);
    void reconsiderMerge(const QString& mergeID, std::function<void(bool)> completion);
    void acceptNameSuggestion(const QString& suggestionID, bool accept, std::function<void(bool)> completion);
    // The phone the server accepted; never resent after a time-out.
    using PhoneCompletion = std::function<void(RequestOutcome<QString>)>;
    void startPhoneMessaging(const QString& phone, PhoneCompletion completion);
    void confirmPhoneMessaging(const QString& phone, const QString& code, PhoneCompletion completion);
    // Whether it was removed, and a message for the user when it was not.
    using RemovalCompletion = std::function<void(bool removed, std::optional<QString> message)>;
    void unlinkPhoneMessaging(const QString& phone, RemovalCompletion completion);
    void textConsent(bool consent, const QString& source,
                     std::function<void(RequestOutcome<TextConsentStatus>)> completion);
    void removeEmail(const QString& email, RemovalCompletion completion);
    void fetchContactCard(std::function<void(std::optional<ContactCard>)> completion);
    // An empty list on failure, after a log line.
    void fetchCrossTenantConnections(std::function<void(QList<CrossTenantConnection>)> completion);
    // `reason` is sent only when it is not empty.
    void removeCrossTenantConnection(const QString& peerUserID, const std::optional<QString>& reason,
                                     std::function<void(bool)> completion);
    static constexpr const char* kSmsConsentVersion = "sms-code-2026-10-29b";
    static constexpr const char* kTextSuggestionsConsentVersion = "text-suggestions-2026-10-29";

    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_scheduler = std::move(scheduler); }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }

signals:
    void localAgentStateChanged();
    void changed();

private:
    // One call from its entry (refresh first when the token is about to expire) to the final outcome of the send
    // step: the body of a success reply or the failure, handed to `handleReply` on whichever thread found it.
    void sendForReply(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                      RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                      const std::optional<AuthSessionSnapshot>& session, std::function<void(ReplyResult)> handleReply);

    // A JSON completion that only tells whether the request succeeded.
    static JSONCompletion succeeded(std::function<void(bool)> completion);

    // The centre card notifications go to; none without a bundle identifier.
    std::shared_ptr<UserNotificationCenter> cardNotificationCenter() const;
    // Asks for permission and hands the answer to `post`; nothing without a centre.
    void postWhenAuthorized(std::function<void(bool granted, UserNotificationCenter& center)> post) const;

    // Both gates of a card poll, in this order.
    bool cardPollGateOpen() const { return m_isConnected && m_isAuthenticated; }
    // A run's status as it arrived in its session: the first that shows the run's order placed reads the purchase
    // history again, when it was read before.
    void noteRunStatus(const QString& runID, const RequestOutcome<CommerceRunStatusResponse>& outcome);
    // "/dismiss/" and the id as one encoded path segment.
    static QString dismissPath(const QString& suggestionId);
    // A reply's session check: the session is read now, as the reply arrives, and again in the GUI-thread task
    // that runs `apply`, once; after a change in between `apply` gets `changed` in place of the reply. It gets a
    // null client when the client is gone by then.
    template <class T>
    static void applyInArrivalSession(QPointer<EngineClient> client, SessionLoader loadSession,
                                      RequestOutcome<T> outcome,
                                      std::function<void(EngineClient*, RequestOutcome<T>)> apply)
    {
        auto atArrival = loadSession();
        deliverInSession<T>(std::move(outcome), std::move(atArrival), std::move(loadSession),
                            [client, apply = std::move(apply)](RequestOutcome<T> checked) {
                                apply(client.data(), std::move(checked));
                            });
    }
    void applyRestockCards(const QList<RestockCard>& cards);
    void markJottedCardNotified(const QString& suggestionID);

    void beginAskAction(const AskCard& card);
    void sendAskAction(const AskCard& card, const QString& path, const std::optional<QJsonObject>& body,
                       const QString& failureMessage);
    void settleAskAction(const RequestOutcome<QJsonObject>& outcome, const QString& cardID,
                         const QString& failureMessage);

    // The Link wallet request header, while the signed-in account has a stored request id.
    QMap<QString, QString> linkWalletRequestHeaders() const;
    struct DeviceKeyEnrollment;
    // The purchase key of `account` for this origin; none unless the account id is a UUID.
    std::optional<PurchaseSigningKey> signingKey(const std::optional<QString>& account) const;
    void registerDeviceKey(std::shared_ptr<DeviceKeyEnrollment> run, ApplyFeatureResponse applied);
    void settleDeviceKey(std::shared_ptr<DeviceKeyEnrollment> run, const ApplyFeatureResponse& applied,
                         const RequestOutcome<QMap<QString, QString>>& registered);
    // After the key's record took the server's answer: the feature's lease is closed.
    void closeDeviceKeyLease(std::shared_ptr<DeviceKeyEnrollment> run, const ApplyFeatureResponse& applied);
    void finishDeviceKey(std::shared_ptr<DeviceKeyEnrollment> run, bool reported);

    // `makeRequest` with the session as the caller read it.
    std::optional<APIRequest> buildRequest(const QString& method, const QString& path,
                                           const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                           const QMap<QString, QString>& headers,
                                           const std::optional<AuthSessionSnapshot>& session) const;

    void publishAuthState(bool authenticated, std::optional<QString> userID, std::optional<QString> email,
                          SessionEnd reason);
    void setSignedInEmail(const std::optional<QString>& email);
    void handleHealthReply(const RequestOutcome<QJsonObject>& outcome);
    // The health timer's check is due: not while one is under way or a run of silent checks backs off.
    bool healthCheckDue() const;
    void setSilentHealthChecks(int count);
    template <class T>
    void publish(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    QString m_baseURL;
    RequestPipelineSettings m_pipeline;
    LocalAgentState m_localAgentState = LocalAgentState::notAuthenticated();
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::live();
    std::shared_ptr<Clock> m_clock = Clock::live();

    QList<AskCard> m_pendingAskCards;
    QList<RestockCard> m_pendingRestockCards;
    QList<RackCard> m_pendingRackCards;
    PendingCardActions<AskCard> m_askActions;
    std::optional<QString> m_askActionError;
    EngineClientEnvironment m_env;

    bool m_isConnected = false;
    std::optional<EngineStatus> m_status;
    std::optional<QString> m_error;
    EngineState m_engineState = EngineState::offline();
    std::optional<QDateTime> m_lastHealthCheckTime;
    QList<SourceStatus> m_connectedSources;
    std::optional<QString> m_featureMigrationStatus;
    bool m_isAuthenticated = false;
    SessionEnd m_signedOutReason = SessionEnd::signedOut;
    std::optional<QString> m_signedInEmail;
    QSet<QString> m_selfLabels;
    std::optional<QString> m_lastAuthUserID;
    std::optional<QString> m_displayedSessionID;
    bool m_contactSellerAvailable = false;
    bool m_marketplaceAvailable = false;
    std::optional<QString> m_outreachActionError;
    QList<OutreachRecord> m_pendingOutreach;
    PendingCardActions<OutreachRecord> m_outreachActions;
    PurchaseHistoryLoad m_purchaseHistory = PurchaseHistoryLoad::idle();
    // Runs whose placed order a status reply showed: each new one reads the purchase history again once.
    QSet<QString> m_runsWithOrder;
    CommercePrepareTracker* m_prepareTracker = nullptr;
    std::unique_ptr<EmailCodeSignInClient> m_emailCodeSignIn;
    std::optional<CacheEntry<QJsonObject>> m_healthCache;
    // Health checks under way; health checks in a row without an answer, and the uptime before which the timer sends
    // no other.
    int m_healthChecksOut = 0;
    int m_silentHealthChecks = 0;
    std::chrono::milliseconds m_nextHealthCheck{0};
    TimerHandle m_healthTimer;
    TimerHandle m_statusTimer;
    TimerHandle m_mergeTimer;
};

// Removes the account's restock memory ("notifiedRestock." + account, only for a non-empty account)
// and, always, "notifiedRestockIds".
void forgetRestockNotifications(const std::optional<QString>& account, Defaults& defaults);

} // namespace orvane
