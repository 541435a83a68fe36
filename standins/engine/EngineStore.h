#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace orvane::engine {

struct StoreError {
    QString message;
};

struct UserRow {
    QString id; // UUID, lower case
    QString email;
};

struct SignInCodeRow {
    QString email;
    QByteArray codeHash;
    qint64 expiresAt = 0; // seconds since 1970
    int attempts = 0;
};

struct SessionRow {
    QString id;
    QString userId;
    bool revoked = false;
};

struct RefreshTokenRow {
    QString sessionId;
    bool used = false;
};

// What one ingestion source's health reports beyond its message totals, as the seed sets it.
struct SourceStateRow {
    QString source;
    QJsonObject state;
};

// The message totals of one relationship channel; the stamps are empty when no row has them.
struct ChannelMessages {
    qint64 count = 0;
    QString oldest;
    QString newest;
};

// One account's marketplace outreach settings; `noListingsQueries` (lower case) are searches that find nothing.
struct OutreachSettingsRow {
    QString craigslistRegion;
    QString inferredRegion;
    QStringList noListingsQueries;
};

// One account's purchase sharing choice.
struct SharingSettingsRow {
    bool optedIn = false;
    QStringList excludedSectors;
};

// One account's time-zone setting: the pinned zone (absent when following the device) and the device's last report.
struct TimezoneRow {
    std::optional<QString> timezone;
    bool automatic = true;
    QString deviceZone; // empty until the device has reported
};

// A page of purchase history, newest first, and how many purchases the account has in all.
struct PurchasePage {
    QJsonArray purchases;
    qint64 total = 0;
};

// A rack jot: the card and whether an open card with the same text was there already.
struct RackJotRow {
    QJsonObject card;
    bool duplicate = false;
};

// One commerce record with the account and key it is stored under.
struct CommerceRecordRow {
    QString userId;
    QString key;
    QJsonObject record;
};

// One buying card as stored, whatever its state: its kind ("rack", "ask", "restock") and its record.
struct CardRow {
    QString kind;
    QJsonObject record;
};

// The Link wallet of one account as the server tracks it.
struct LinkWalletRow {
    bool enabled = false;
    bool connected = false;
    QString deviceId;      // empty: none
    QString lastRequestId; // of the latest connection attempt; empty: none yet
};

// A question Link puts to its user on one of its pages: whether a device may use the wallet (asked once the user has
// entered the device's phrase) or whether a spend may go ahead. It is answered once, or lapses unanswered.
struct LinkApprovalRow {
    enum class Kind { device, spend };
    QString id; // random; names the question on Link's pages
    QString userId;
    Kind kind = Kind::device;
    QString subject;      // the device id, or the run id of the spend
    QString phrase;       // what the user enters for a device; empty for a spend
    QString answer;       // empty while nobody answered, else "approved" or "refused"
    qint64 expiresAt = 0; // seconds since 1970; unanswered by then, the question has lapsed
    QJsonObject detail;   // what the page shows of a spend: product, store and amount
};

// A connected Gmail address is listed among the account's sources as this prefix and the address.
inline const QString kGmailSourcePrefix = QStringLiteral("gmail:");

// A JSON object or array as the compact text the store keeps.
QString compactJson(const QJsonValue& value);
// A null QString binds as SQL NULL; the text columns take it as the empty text.
QString notNull(const QString& text);

// The use switches of one connected Gmail address.
struct GmailAccountRow {
    QString email;
    bool syncEnabled = true;
    bool useForContext = true;
    bool useForCommerce = false;

    // As the account status and the export show it.
    QJsonObject json() const;
};

// One Gmail hand-off, from the URL request to the code exchange.
struct GmailHandoffRow {
    QString state;
    QString userId;
    QString codeChallenge;
    QString email;
    QByteArray codeHash; // empty until the consent step issued a code
    qint64 expiresAt = 0;
};

// A phone number waiting for its verification code.
struct PhoneCodeRow {
    QString phone;
    QByteArray codeHash;
    qint64 expiresAt = 0; // seconds since 1970
    int attempts = 0;
};

struct DeletionJobRow {
    QString id;
    QString userId;
    QString status; // "running", "done" or "failed"
};

// One outcome the app reported for a feature.
struct FeatureReport {
    QString featureKey;
    std::optional<QString> status;
    std::optional<QString> error;
    QJsonObject summary;
};

// A registered purchase key.
struct DeviceKeyRow {
    QString userId;
    QString publicKey; // base64, as registered
    bool retired = false;
};

// One of an account's features, as the feature routes keep it.
struct FeatureRow {
    QJsonObject record; // the pending list's entry, without `feature_key` and `attempt_count`
    qint64 attemptCount = 0;
    bool done = false;
    std::optional<QString> openLease; // "L<n>" while a local run holds the feature
};

// One account's beliefs reply as the service keeps it.
struct BeliefsRow {
    bool ready = false;
    std::optional<QString> generatedAt;
    QList<QJsonObject> headlines;
    QList<QJsonObject> beliefs;
};

// The engine's SQLite database: accounts, sign-in codes, sessions, refresh tokens, and the account
// data that the routes serve. Every statement binds its values.
class EngineStore {
public:
    static std::expected<std::unique_ptr<EngineStore>, StoreError> open(const QString& path);
    ~EngineStore();

    EngineStore(const EngineStore&) = delete;
    EngineStore& operator=(const EngineStore&) = delete;

    // The tables each schema step creates, in step order (step i takes version i to i + 1); tests use it to make a
    // database of an older version.
    static QList<QStringList> schemaStepTables();

    // Per-database secrets, created with the database.
    const QByteArray& tokenSecret() const { return m_tokenSecret; }
    const QString& anonKey() const { return m_anonKey; }

    // Runs `body` in one transaction; a false result or a failed commit rolls it back.
    bool transaction(const std::function<bool()>& body);

    std::expected<std::optional<UserRow>, StoreError> userByEmail(const QString& email);
    std::expected<std::optional<UserRow>, StoreError> userById(const QString& id);
    // Whether any account was made, by a seed or a sign-in.
    std::expected<bool, StoreError> hasAccounts();
    // A new account; `id` (a UUID) is generated when empty.
    std::expected<UserRow, StoreError> createUser(const QString& email, qint64 now, const QString& id = {});

    std::expected<void, StoreError> putSignInCode(const SignInCodeRow& code);
    std::expected<std::optional<SignInCodeRow>, StoreError> signInCode(const QString& email);
    std::expected<void, StoreError> countCodeAttempt(const QString& email);
    std::expected<void, StoreError> deleteSignInCode(const QString& email);

    std::expected<void, StoreError> createSession(const QString& id, const QString& userId, qint64 now);
    std::expected<std::optional<SessionRow>, StoreError> session(const QString& id);
    std::expected<void, StoreError> revokeSession(const QString& id, qint64 now);

    std::expected<void, StoreError> putRefreshToken(const QByteArray& tokenHash, const QString& sessionId, qint64 now);
    std::expected<std::optional<RefreshTokenRow>, StoreError> refreshToken(const QByteArray& tokenHash);
    // Marks the token used; false when it was already used (single use, decided by the database).
    std::expected<bool, StoreError> consumeRefreshToken(const QByteArray& tokenHash, qint64 now);

    std::expected<QStringList, StoreError> sourcesConnected(const QString& userId);
    std::expected<void, StoreError> setSourcesConnected(const QString& userId, const QStringList& sources);
    std::expected<qint64, StoreError> lifetimeMessageCount(const QString& userId);
    std::expected<QJsonArray, StoreError> relationships(const QString& userId);
    std::expected<void, StoreError> replaceRelationships(const QString& userId, const QJsonArray& records);
    // In the order they were stored.
    std::expected<QList<SourceStateRow>, StoreError> sourceStates(const QString& userId);
    std::expected<void, StoreError> replaceSourceStates(const QString& userId, const QList<SourceStateRow>& states);
    // Keyed by channel.
    std::expected<QHash<QString, ChannelMessages>, StoreError> channelMessages(const QString& userId);
    // The source ("gmail:<address>") whose mail the "gmail" channel was read from: the first connected Gmail
    // account that has synced (has a stored state); none before one has. An account connected later has read
    // nothing yet, so it holds no messages and no sync.
    std::expected<std::optional<QString>, StoreError> syncedGmailSource(const QString& userId);
    // The account's network score reply, absent for an account the service does not score.
    std::expected<std::optional<QJsonObject>, StoreError> networkScore(const QString& userId);
    // Stores the reply, or with none forgets it.
    std::expected<void, StoreError> setNetworkScore(const QString& userId, const std::optional<QJsonObject>& score);

    // The shopping agent's status reply for the account; absent when none was set.
    std::expected<std::optional<QJsonObject>, StoreError> shoppingAgentStatus(const QString& userId);
    std::expected<void, StoreError> setShoppingAgentStatus(const QString& userId, const QJsonObject& status);
    // Outreach records, newest first (equal times by id).
    std::expected<QList<QJsonObject>, StoreError> outreachRecords(const QString& userId);
    std::expected<std::optional<QJsonObject>, StoreError> outreachRecord(const QString& userId, const QString& id);
    // Adds or replaces the record under its "outreach_id".
    std::expected<void, StoreError> putOutreachRecord(const QString& userId, const QJsonObject& record);
    // False when there was no such record.
    std::expected<bool, StoreError> deleteOutreachRecord(const QString& userId, const QString& id);
    std::expected<void, StoreError> replaceOutreachRecords(const QString& userId, const QList<QJsonObject>& records);
    // Empty settings when none were stored.
    std::expected<OutreachSettingsRow, StoreError> outreachSettings(const QString& userId);
    std::expected<void, StoreError> setOutreachSettings(const QString& userId, const OutreachSettingsRow& settings);

    // --- Buying cards (EngineStoreCards.cpp): "rack", "ask" and "restock" records as the polls send them. ---
    // Replaces the account's cards of `kind`; dismissed cards and muted products stay as they are.
    std::expected<void, StoreError> replaceCards(const QString& userId, const QString& kind, const QJsonArray& records);
    // The cards of `kind` still open, in stored order: never a closed card, nor a restock card of a muted product.
    std::expected<QJsonArray, StoreError> openCards(const QString& userId, const QString& kind);
    // Closes a card for good (a dismissal, or an ask marked complete); false when the account has no such card.
    std::expected<bool, StoreError> closeCard(const QString& userId, const QString& suggestionId, qint64 now);
    // The account's card with this id, open or closed; absent when there is none.
    std::expected<std::optional<CardRow>, StoreError> cardRecord(const QString& userId, const QString& suggestionId);
    // Replaces the record of the account's card with this id, keeping its kind and place; false when there is none.
    std::expected<bool, StoreError> updateCardRecord(const QString& userId, const QString& suggestionId,
                                                     const QJsonObject& record);
    std::expected<void, StoreError> setProductMuted(const QString& userId, const QString& productKey,
                                                    const QString& productName, bool muted, qint64 now);

    // --- Account settings, purchase history and rack jots (EngineStoreSettings.cpp). ---
    // The saved shipping profile, absent when none is saved.
    std::expected<std::optional<QJsonObject>, StoreError> shippingProfile(const QString& userId);
    std::expected<void, StoreError> setShippingProfile(const QString& userId, const QJsonObject& profile);
    // False when there was no profile.
    std::expected<bool, StoreError> clearShippingProfile(const QString& userId);
    // Not opted in, nothing excluded, when none was stored.
    std::expected<SharingSettingsRow, StoreError> sharingSettings(const QString& userId);
    std::expected<void, StoreError> setSharingSettings(const QString& userId, const SharingSettingsRow& settings);
    // The switches the account saved, absent before its first save.
    std::expected<std::optional<QJsonObject>, StoreError> sourceSettings(const QString& userId);
    std::expected<void, StoreError> setSourceSettings(const QString& userId, const QJsonObject& sources);
    // Following the device, which has not reported, when none was stored.
    std::expected<TimezoneRow, StoreError> timezoneSettings(const QString& userId);
    std::expected<void, StoreError> setTimezoneSettings(const QString& userId, const TimezoneRow& settings);
    std::expected<bool, StoreError> discoverable(const QString& userId);
    std::expected<void, StoreError> setDiscoverable(const QString& userId, bool enabled);
    // At most `limit` purchases, newest first (undated ones last, equal times by id).
    std::expected<PurchasePage, StoreError> purchases(const QString& userId, int limit);
    // Each record carries its "id".
    std::expected<void, StoreError> replacePurchases(const QString& userId, const QList<QJsonObject>& records);
    // One more purchase, or the same one again (by its "id") replaced.
    std::expected<void, StoreError> addPurchase(const QString& userId, const QJsonObject& record);
    // Adds a rack card for `text` after the account's rack cards, unless an open one has the same text.
    std::expected<RackJotRow, StoreError> jotRackCard(const QString& userId, const QString& text, const QString& source,
                                                      qint64 nowMs);

    // --- Commerce (EngineStoreCommerce.cpp): JSON records of one kind per account, keyed within the kind. ---
    std::expected<std::optional<QJsonObject>, StoreError> commerceRecord(const QString& userId, const QString& kind,
                                                                         const QString& key);
    std::expected<void, StoreError> putCommerceRecord(const QString& userId, const QString& kind, const QString& key,
                                                      const QJsonObject& record);
    // Replaces every record of `kind`, keyed by the text under `keyField`.
    std::expected<void, StoreError> replaceCommerceRecords(const QString& userId, const QString& kind,
                                                           const QString& keyField, const QList<QJsonObject>& records);
    // Reads of a page that stays pending for its first reads, per account: the count so far, one more read (giving
    // the new count), and forgetting them all, as a new seed does.
    // Every record of `kind`, whoever's, keyed by account and key; for the engine's own background work.
    std::expected<QList<CommerceRecordRow>, StoreError> commerceRecordsOfKind(const QString& kind);
    // The account's records of `kind`, by key.
    std::expected<QList<QJsonObject>, StoreError> commerceRecords(const QString& userId, const QString& kind);
    std::expected<qint64, StoreError> readCount(const QString& userId, const QString& kind, const QString& key);
    std::expected<qint64, StoreError> countRead(const QString& userId, const QString& kind, const QString& key);
    std::expected<void, StoreError> clearReadCounts(const QString& userId);

    // --- Link wallet, Gmail, deletion and export (EngineStoreAccount.cpp). ---
    // Link wallet (a default row when none is stored).
    std::expected<LinkWalletRow, StoreError> linkWallet(const QString& userId);
    std::expected<void, StoreError> putLinkWallet(const QString& userId, const LinkWalletRow& row);
    std::expected<void, StoreError> addLinkRevocation(const QString& userId, const QString& deviceId);
    // False when no revocation of that device was waiting.
    std::expected<bool, StoreError> takeLinkRevocation(const QString& userId, const QString& deviceId);
    std::expected<qint64, StoreError> linkRevocationCount(const QString& userId);
    // The devices whose connection the user approved in Link, until the connection ends.
    std::expected<void, StoreError> grantLinkDevice(const QString& userId, const QString& deviceId, qint64 now);
    std::expected<bool, StoreError> linkDeviceGranted(const QString& userId, const QString& deviceId);
    std::expected<void, StoreError> dropLinkDeviceGrant(const QString& userId, const QString& deviceId);
    // Link's questions to the user. A new question on the same subject replaces one not yet answered.
    std::expected<void, StoreError> askLinkApproval(const LinkApprovalRow& row);
    std::expected<std::optional<LinkApprovalRow>, StoreError> linkApproval(const QString& id);
    // The latest question on a subject of the account.
    std::expected<std::optional<LinkApprovalRow>, StoreError> latestLinkApproval(const QString& userId,
                                                                                 LinkApprovalRow::Kind kind,
                                                                                 const QString& subject);
    // The unanswered device question whose phrase this is, while it has not lapsed at `now`.
    std::expected<std::optional<LinkApprovalRow>, StoreError> waitingDeviceApproval(const QString& phrase, qint64 now);
    // Records the answer; false when the question was answered already.
    std::expected<bool, StoreError> answerLinkApproval(const QString& id, const QString& answer);

    // Gmail: stored switches of connected addresses, and hand-offs in flight.
    std::expected<std::optional<GmailAccountRow>, StoreError> gmailAccount(const QString& userId, const QString& email);
    // The connected addresses (the "gmail:" sources, in their order) with their switches, defaults where none are
    // stored.
    std::expected<QList<GmailAccountRow>, StoreError> connectedGmailAccounts(const QString& userId);
    std::expected<void, StoreError> putGmailAccount(const QString& userId, const GmailAccountRow& row);
    std::expected<void, StoreError> removeGmailAccount(const QString& userId, const QString& email);
    std::expected<void, StoreError> putGmailHandoff(const GmailHandoffRow& row);
    std::expected<std::optional<GmailHandoffRow>, StoreError> gmailHandoff(const QString& state);
    std::expected<void, StoreError> deleteGmailHandoff(const QString& state);

    // Account deletion and export.
    std::expected<void, StoreError> putDeletionJob(const DeletionJobRow& job, qint64 now);
    std::expected<std::optional<DeletionJobRow>, StoreError> deletionJob(const QString& id);
    std::expected<QList<DeletionJobRow>, StoreError> deletionJobs(const QString& status);
    // The account and everything kept for it, its pending sign-in code included.
    std::expected<void, StoreError> deleteUser(const QString& userId);
    // When the account was created, in seconds since 1970; none for an unknown account.
    std::expected<std::optional<qint64>, StoreError> userCreatedAt(const QString& userId);
    // The stored relationship records as one JSON array text, never parsed (an export can be large).
    std::expected<QByteArray, StoreError> relationshipsText(const QString& userId);

    // --- People (EngineStorePeople.cpp): JSON records of one kind per account, keyed within the kind, in the order
    // they were first stored. ---
    std::expected<QList<QJsonObject>, StoreError> peopleRecords(const QString& userId, const QString& kind);
    std::expected<std::optional<QJsonObject>, StoreError> peopleRecord(const QString& userId, const QString& kind,
                                                                       const QString& key);
    // Replaces the record in its place, or adds it after the others.
    std::expected<void, StoreError> putPeopleRecord(const QString& userId, const QString& kind, const QString& key,
                                                    const QJsonObject& record);
    std::expected<bool, StoreError> deletePeopleRecord(const QString& userId, const QString& kind, const QString& key);
    // Replaces every record of `kind`, keyed by the text under `keyField`.
    std::expected<void, StoreError> replacePeopleRecords(const QString& userId, const QString& kind,
                                                         const QString& keyField, const QList<QJsonObject>& records);
    // Replaces one relationship row, found by its "peer_id" and "channel".
    std::expected<void, StoreError> putRelationship(const QString& userId, const QJsonObject& record);

    std::expected<void, StoreError> putPhoneCode(const QString& userId, const PhoneCodeRow& row);
    std::expected<std::optional<PhoneCodeRow>, StoreError> phoneCode(const QString& userId);
    std::expected<void, StoreError> countPhoneCodeAttempt(const QString& userId);
    std::expected<void, StoreError> deletePhoneCode(const QString& userId);

    // Stores one feedback under its key; false when the key was stored before (nothing changes then).
    std::expected<bool, StoreError> addFeedback(const QString& userId, const QString& key, const QString& kind,
                                                const QString& subject, const QJsonObject& body, qint64 now);
    // How many feedbacks the account sent at `since` or later.
    std::expected<qint64, StoreError> feedbackSince(const QString& userId, qint64 since);
    // --- Features and device keys (EngineStoreFeatures.cpp). ---
    // Replaces the account's features with `records` (each with its "feature_key"), in order, none done.
    std::expected<void, StoreError> replaceFeatures(const QString& userId, const QList<QJsonObject>& records);
    // The features not done yet, in order, each with its "feature_key" and "attempt_count".
    std::expected<QList<QJsonObject>, StoreError> pendingFeatures(const QString& userId);
    std::expected<std::optional<FeatureRow>, StoreError> feature(const QString& userId, const QString& featureKey);
    std::expected<void, StoreError> markFeatureDone(const QString& userId, const QString& featureKey);
    // Makes the feature pending again (its attempts kept), or adds it with `record` at the end of the list.
    std::expected<void, StoreError> reopenFeature(const QString& userId, const QString& featureKey,
                                                  const QJsonObject& record);
    std::expected<void, StoreError> countFeatureAttempt(const QString& userId, const QString& featureKey);
    std::expected<void, StoreError> recordFeatureReport(const QString& userId, const FeatureReport& report, qint64 now);
    // The account's reports, oldest first.
    std::expected<QList<FeatureReport>, StoreError> featureReports(const QString& userId);
    // A new open lease on the feature: "L" and a number never handed out before.
    std::expected<QString, StoreError> openFeatureLease(const QString& userId, const QString& featureKey);
    // Closes the account's open lease on the feature; false when there is no such open lease.
    std::expected<bool, StoreError> closeFeatureLease(const QString& userId, const QString& featureKey,
                                                      const QString& leaseId, qint64 now);
    // Closes every open lease on the feature (a newer attempt took its place); how many were open.
    std::expected<qint64, StoreError> closeOpenFeatureLeases(const QString& userId, const QString& featureKey,
                                                             qint64 now);
    // The registered key of this device id, by any account; none when it was never registered.
    std::expected<std::optional<DeviceKeyRow>, StoreError> deviceKey(const QString& deviceId);
    // Registers the key through the sign-in `sessionId` (or binds an already registered one to it) and retires the
    // account's keys it replaces: those named, and the others of this sign-in or of one that has ended. Keys of the
    // account's other live sign-ins (other computers) stay.
    std::expected<void, StoreError> registerDeviceKey(const QString& userId, const QString& deviceId,
                                                      const QString& publicKey, const QStringList& replaces,
                                                      const QString& sessionId, qint64 now);
    // The account's keys that are not retired, oldest first.
    std::expected<QStringList, StoreError> activeDeviceKeys(const QString& userId);
    // The device id that replaced this one; empty while it is current, none for an unknown one.
    std::expected<std::optional<QString>, StoreError> deviceKeyReplacement(const QString& deviceId);
    // --- The feedback vocabulary, one for every account (EngineStoreFeedback.cpp). ---
    // The vocabulary the seed set; none when it set none.
    std::expected<std::optional<QJsonObject>, StoreError> feedbackVocabularies();
    // None removes it.
    std::expected<void, StoreError> setFeedbackVocabularies(const std::optional<QJsonObject>& vocabularies);
    // --- The first graph set-up (EngineStoreGraphSetup.cpp). ---
    // Replaces the account's set-up stages (each {"reads", "setup"}) and starts it again from the first.
    std::expected<void, StoreError> replaceGraphSetup(const QString& userId, const QJsonArray& stages);
    // The set-up reply of this read, counting it: each stage serves its number of reads, the last one every read after.
    // None for an account without stages.
    std::expected<std::optional<QJsonObject>, StoreError> readGraphSetup(const QString& userId);
    // --- Discovery consent (EngineStoreConsent.cpp). ---
    struct DiscoveryConsent {
        qint64 consentedAt = 0; // seconds since 1970, of the first request
        qint64 requests = 0;    // how many requests recorded it
    };
    // Records the account's consent: the first time with `now`, later ones only counted.
    std::expected<DiscoveryConsent, StoreError> recordDiscoveryConsent(const QString& userId, qint64 now);
    // None while the account never consented.
    std::expected<std::optional<DiscoveryConsent>, StoreError> discoveryConsent(const QString& userId);
    // --- Person context (EngineStorePersonContext.cpp). ---
    // Replaces the account's person contexts, each keyed by its "person_id".
    std::expected<void, StoreError> replacePersonContexts(const QString& userId, const QList<QJsonObject>& records);
    // None for a person without one.
    std::expected<std::optional<QJsonObject>, StoreError> personContext(const QString& userId, const QString& personId);
    // Every person context of the account, by person id.
    std::expected<QList<QJsonObject>, StoreError> personContexts(const QString& userId);
    // Whether the person is one of the account's: a relationship row or a context of theirs names them.
    std::expected<bool, StoreError> hasPerson(const QString& userId, const QString& personId);
    // --- The account's own expertise (EngineStoreExpertise.cpp). ---
    // Replaces the account's expertise reply; none removes it.
    std::expected<void, StoreError> replaceUserExpertise(const QString& userId,
                                                         const std::optional<QJsonObject>& reply);
    // None for an account without one.
    std::expected<std::optional<QJsonObject>, StoreError> userExpertise(const QString& userId);

    // --- Beliefs and learned facts (EngineStoreBeliefs.cpp). ---
    // None for an account whose beliefs were never stored.
    std::expected<std::optional<BeliefsRow>, StoreError> beliefs(const QString& userId);
    std::expected<void, StoreError> replaceBeliefs(const QString& userId, const BeliefsRow& row);
    // The account's facts in stored order; the expired ones (status "expired") only with `includeExpired`.
    std::expected<QList<QJsonObject>, StoreError> commerceFacts(const QString& userId, bool includeExpired);
    std::expected<void, StoreError> replaceCommerceFacts(const QString& userId, const QList<QJsonObject>& facts);

private:
    explicit EngineStore(QString connectionName);
    std::expected<void, StoreError> migrate();
    std::expected<void, StoreError> loadSecrets();
    std::expected<QSqlQuery, StoreError> run(const QString& sql, const QVariantList& values = {});

    QString m_connectionName;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
    QByteArray m_tokenSecret;
    QString m_anonKey;
};

} // namespace orvane::engine
