// The feature protocol (pending list, apply, completion report) and the registration of this computer's purchase key,
// which travels under one of those features.
#include "engine/EngineClient.h"

#include "engine/PendingFeature.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/strict/Strict.h"
#include "mandate/MandateFormat.h"
#include "platform/core/KeychainQueue.h"
#include "session/ApiLogger.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace orvane {

namespace {

// Feature calls reduce a request's outcome to a plain value, with the failure logged and an empty
// list, nothing or false handed on. Enrolling the purchase key is a chain built on them:
// enrollPurchaseDeviceKey makes the key and applies the feature, registerDeviceKey posts the key,
// settleDeviceKey brings the keyring record into line with the answer, closeDeviceKeyLease reports
// the feature done and finishDeviceKey gives the result. One shared DeviceKeyEnrollment carries
// the state from step to step and can outlive the client. The order matters, because the later
// steps dereference the registration that the first one stores.
const QString kRevokedOrRegistered = QStringLiteral("device key revoked or already registered");

// Each alternative of RequestError must convert to DeviceKeyEnrollmentError, so a new request
// error that the wider type can't hold stops the build here.
DeviceKeyEnrollmentError enrollmentError(const RequestError& error)
{
    return std::visit([](const auto& e) -> DeviceKeyEnrollmentError { return e; }, error);
}

// The account is the subject claim of the access token, so it belongs to the very session passed
// in and not to whichever one is stored by now.
std::optional<QString> accountOf(const std::optional<AuthSessionSnapshot>& session)
{
    return jwtSubject(session ? std::optional(session->accessToken) : std::nullopt);
}

} // namespace

const QString EngineClient::kLinkWalletConnectFeature = QStringLiteral("commerce_link_wallet_connect_v1");
// Sent both when the feature is applied and when it is reported complete; the two calls must name
// the same key, or the lease would be reported under another feature.
const QString EngineClient::kDeviceKeyFeature = QStringLiteral("commerce_executor_device_key_v1");
const QString EngineClient::kLinkWalletRequestHeader = QStringLiteral("X-Orvane-Link-Wallet-Request");

// Without a current request ID the map is empty, so the header is left out altogether and not sent
// with an empty value.
QMap<QString, QString> EngineClient::linkWalletRequestHeaders() const
{
    if (const auto requestID = linkWalletRequestID())
        return {{kLinkWalletRequestHeader, *requestID}};
    return {};
}

// A failed request gives an empty list, so the caller can't tell it from an account with nothing
// pending; only the log shows the difference.
void EngineClient::fetchPendingFeatures(std::function<void(QList<PendingFeature>)> completion)
{
    request<PendingFeaturesResponse>(
        QStringLiteral("GET"), QStringLiteral("/user/pending_features"), std::nullopt, RequestTimeout::s10, true,
        linkWalletRequestHeaders(),
        [completion = std::move(completion)](RequestOutcome<PendingFeaturesResponse> outcome) {
            if (!outcome) {
                logRequestFailure(QStringLiteral("pending_features error: "), outcome.error());
                completion({});
                return;
            }
            completion(std::move(outcome->features));
        });
}

// Nothing is the answer only when the request itself failed. The status inside a reply is not
// judged here: enrollPurchaseDeviceKey, for one, decides for itself which statuses let it go on.
void EngineClient::applyFeature(const QString& featureKey,
                                std::function<void(std::optional<ApplyFeatureResponse>)> completion)
{
    // Only the Link wallet connection names the attempt it belongs to.
    const QMap<QString, QString> headers = featureKey == kLinkWalletConnectFeature ? linkWalletRequestHeaders()
                                                                                   : QMap<QString, QString>();
    request<ApplyFeatureResponse>(
        QStringLiteral("POST"), QStringLiteral("/user/apply_feature"),
        QJsonObject{{QStringLiteral("feature_key"), featureKey}}, RequestTimeout::s30, true, headers,
        [featureKey, completion = std::move(completion)](RequestOutcome<ApplyFeatureResponse> outcome) {
            if (!outcome) {
                logRequestFailure(QStringLiteral("apply_feature(%1) error: ").arg(featureKey), outcome.error());
                completion(std::nullopt);
                return;
            }
            completion(std::move(*outcome));
        });
}

// The completion tells whether the report reached the server, not whether the feature worked: a
// report with success false that is accepted still gives true.
void EngineClient::markFeatureComplete(const QString& featureKey, bool success, const std::optional<QString>& status,
                                       const std::optional<QString>& leaseID, const QMap<QString, QString>& summary,
                                       const std::optional<QString>& error, std::function<void(bool)> completion)
{
    QJsonObject summaryObject;
    for (auto it = summary.begin(); it != summary.end(); ++it)
        summaryObject.insert(it.key(), it.value());
    // The summary is sent even when it has no entries, as an empty object. The three optional
    // fields below are left out when absent, but a present empty string is sent.
    QJsonObject body{{QStringLiteral("feature_key"), featureKey},
                     {QStringLiteral("success"), success},
                     {QStringLiteral("summary"), summaryObject}};
    if (status)
        body.insert(QStringLiteral("status"), *status);
    if (leaseID)
        body.insert(QStringLiteral("lease_id"), *leaseID);
    if (error)
        body.insert(QStringLiteral("error"), *error);
    requestJSON(QStringLiteral("POST"), QStringLiteral("/user/mark_feature_complete"), body, RequestTimeout::s10, true,
                {}, [featureKey, completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome) {
                        logRequestFailure(QStringLiteral("mark_feature_complete(%1) error: ").arg(featureKey),
                                          outcome.error());
                        completion(false);
                        return;
                    }
                    completion(true);
                });
}

// The device ID goes out as lowercase UUID text, the same form settleDeviceKey compares with the
// ID the server echoes. The signed payload is passed on as it was made, since a signature holds
// only for the exact text it was made over.
QJsonObject EngineClient::deviceKeyBody(const PurchaseKeyRegistration& registration)
{
    QJsonObject body{
        {QStringLiteral("device_id"), mandate_format::lowercaseUuidText(registration.enrollment.deviceID)},
        {QStringLiteral("public_key"), QString::fromLatin1(registration.enrollment.publicKey.toBase64())},
        {QStringLiteral("signed_payload"), registration.proof.signedPayload},
        {QStringLiteral("signature"), registration.proof.signature},
    };
    // The field is present only when this key takes the place of others; a first registration
    // sends four fields and no empty array.
    if (!registration.replacesDeviceIDs.isEmpty()) {
        QJsonArray replaced;
        for (const QUuid& id : registration.replacesDeviceIDs)
            replaced.append(mandate_format::lowercaseUuidText(id));
        body.insert(QStringLiteral("replaces_device_ids"), replaced);
    }
    return body;
}

// Slashes are cut from both ends and those inside are kept: "/a/b//" becomes "a/b". Text made only
// of slashes becomes empty.
QString EngineClient::signingAudience() const
{
    QString audience = m_baseURL;
    while (audience.startsWith(u'/'))
        audience.remove(0, 1);
    while (audience.endsWith(u'/'))
        audience.chop(1);
    return audience;
}

// Gives nothing unless the account is present and parses as a UUID, so callers must handle a
// missing key even with a session stored. The same trimmed audience decides the loopback rule and
// goes into the key.
std::optional<PurchaseSigningKey> EngineClient::signingKey(const std::optional<QString>& account) const
{
    const auto userID = account ? strict::parseUuid(*account) : std::nullopt;
    if (!userID)
        return std::nullopt;
    const QString audience = signingAudience();
    // The configured API is this client's server: only one on this computer may be a plain http audience.
    const LoopbackAudience loopback = mandate_format::isLoopbackOrigin(audience) ? LoopbackAudience::accepted
                                                                                 : LoopbackAudience::refused;
    return m_env.signingKey ? m_env.signingKey(*userID, audience, loopback)
                            : PurchaseSigningKey(*userID, audience, loopback);
}

// Reads the stored session on every call, so the key follows an account switch; a caller that must
// stay with one account has to compare sessions itself, as the enrolment does.
std::optional<PurchaseSigningKey> EngineClient::purchaseSigningKey() const
{
    return signingKey(accountOf(m_env.loadSession()));
}

// One enrolment from its first step to its one completion.
struct EngineClient::DeviceKeyEnrollment {
    std::optional<AuthSessionSnapshot> session; // the session it started in
    // Its enroll, confirmRegistered and removeLocalEnrollment are called only in work given to the
    // keyring's queue.
    PurchaseSigningKey key;
    std::function<void(DeviceKeyEnrollmentResult)> completion;
    // Empty until the key is made and the session has been found unchanged. registerDeviceKey,
    // settleDeviceKey and finishDeviceKey dereference it unchecked, so it must be set before any
    // of them runs.
    std::optional<PurchaseKeyRegistration> registration;
    // Kept here instead of being reported at once, because the lease still has to be closed;
    // finishDeviceKey hands it to the caller afterwards.
    std::optional<DeviceKeyEnrollmentError> failure; // the outcome of the registration, when it failed

    // The callback is taken out before it is called, so a second completion, even one made from
    // inside the callback, finds it empty and does nothing.
    void complete(DeviceKeyEnrollmentResult result)
    {
        if (auto done = std::exchange(completion, {}))
            done(std::move(result));
    }
    void fail(DeviceKeyEnrollmentError error) { complete(std::unexpected(std::move(error))); }
};

// With no session or no usable account the completion runs before this method returns; otherwise
// it comes from a later turn. Callers must cope with both.
void EngineClient::enrollPurchaseDeviceKey(std::function<void(DeviceKeyEnrollmentResult)> completion)
{
    const auto session = m_env.loadSession();
    std::optional<PurchaseSigningKey> key = session ? signingKey(accountOf(session)) : std::nullopt;
    if (!key) {
        completion(std::unexpected(DeviceKeyEnrollmentError(AuthSessionError::changed)));
        return;
    }
    auto run = std::make_shared<DeviceKeyEnrollment>(
        DeviceKeyEnrollment{session, std::move(*key), std::move(completion), {}, {}});

    QPointer<EngineClient> client(this);
    // Each step below reads the session again: a sign-out or an account switch ends the enrolment at the next one.
    const auto sameSession = [client, run] {
        // The client is tested first because the session reader belongs to it. Either failure
        // completes the run here, so a step that gets false has only to return.
        if (!client) {
            run->fail(EngineAPIError::engineOffline());
            return false;
        }
        if (!sameLocalSession(run->session, client->m_env.loadSession())) {
            run->fail(AuthSessionError::changed);
            return false;
        }
        return true;
    };
    runInLaterGuiTurn([client, run, sameSession] {
        // Making the key waits on the keyring: on its thread, never on the GUI thread. The user asked for it.
        KeychainQueue::shared().post(
            QString::fromLatin1(KeychainPurpose::buy),
            [client, run, sameSession] {
                auto made = run->key.enroll();
                // Back to the GUI thread before the client or the session is looked at; the
                // keyring's thread touches only the key.
                runInLaterGuiTurn([client, run, sameSession, made = std::move(made)] {
                    if (!made) {
                        run->fail(made.error());
                        return;
                    }
                    if (!sameSession())
                        return;
                    run->registration = *made;
                    client->applyFeature(kDeviceKeyFeature, [client, run,
                                                             sameSession](std::optional<ApplyFeatureResponse> applied) {
                        runInLaterGuiTurn([client, run, sameSession, applied = std::move(applied)] {
                            if (!sameSession())
                                return;
                            // The work may go on in two cases: "completed", which needs no lease,
                            // or "running" with a lease ID to close later. "running" without an ID
                            // ends as unavailable, like a failed request or any other status.
                            const bool leased = applied && applied->status == QLatin1String("running")
                                                && applied->lease_id;
                            if (!applied || !(applied->status == QLatin1String("completed") || leased)) {
                                run->fail(MandateError::unavailable());
                                return;
                            }
                            client->registerDeviceKey(run, *applied);
                        });
                    });
                });
            },
            KeychainQueue::Ask::again);
    });
}

void EngineClient::registerDeviceKey(std::shared_ptr<DeviceKeyEnrollment> run, ApplyFeatureResponse applied)
{
    QPointer<EngineClient> client(this);
    request<QMap<QString, QString>>(QStringLiteral("POST"), QStringLiteral("/commerce/device-keys"),
                                    deviceKeyBody(*run->registration), RequestTimeout::s10, true, {},
                                    [client, run,
                                     applied = std::move(applied)](RequestOutcome<QMap<QString, QString>> registered) {
                                        runInLaterGuiTurn([client, run, applied, registered = std::move(registered)] {
                                            // The run holds the callback independently of the
                                            // client, so the caller still gets an answer when the
                                            // client has gone while the request was out.
                                            if (!client) {
                                                run->fail(EngineAPIError::engineOffline());
                                                return;
                                            }
                                            client->settleDeviceKey(run, applied, registered);
                                        });
                                    });
}

// Sorts the answer into three cases: refused, accepted with this device's ID echoed, or accepted
// with anything else. A refusal or a wrong echo is noted in the run and does not stop the chain,
// which goes on to close the lease.
void EngineClient::settleDeviceKey(std::shared_ptr<DeviceKeyEnrollment> run, const ApplyFeatureResponse& applied,
                                   const RequestOutcome<QMap<QString, QString>>& registered)
{
    // Checked before any keyring work, so an answer that arrives after an account switch does not
    // alter the key's record.
    if (!sameLocalSession(run->session, m_env.loadSession())) {
        run->fail(AuthSessionError::changed);
        return;
    }
    const PurchaseKeyEnrollment& enrollment = run->registration->enrollment;
    // What the key's record in the keyring takes from the answer, done on the keyring's thread.
    std::function<std::optional<MandateError>()> recordWork;
    if (!registered) {
        const auto* refused = std::get_if<EngineAPIError>(&registered.error());
        // The server will never take this key: forget it, so the next enrolment makes a new one.
        if (refused && refused->kind == EngineAPIError::Kind::validationError
            && refused->message.contains(kRevokedOrRegistered)) {
            // The result of the removal is dropped and no error returned, so the server's refusal,
            // stored below, stays the reported failure. Other refusals and plain network errors
            // set no work and leave the record alone.
            recordWork = [run]() -> std::optional<MandateError> {
                (void)run->key.removeLocalEnrollment();
                return std::nullopt;
            };
        }
        run->failure = enrollmentError(registered.error());
    } else if (const auto echoed = registered->find(QStringLiteral("device_id"));
               echoed != registered->end() && *echoed == mandate_format::lowercaseUuidText(enrollment.deviceID)) {
        // Only an echo of exactly this ID confirms the key. The comparison is case-sensitive, so
        // the same UUID in capitals counts as an invalid payload.
        recordWork = [run, enrollment]() -> std::optional<MandateError> {
            if (auto confirmed = run->key.confirmRegistered(enrollment); !confirmed)
                return confirmed.error();
            return std::nullopt;
        };
    } else {
        run->failure = MandateError::invalidPayload();
    }
    if (!recordWork) {
        closeDeviceKeyLease(run, applied);
        return;
    }
    KeychainQueue::shared().call<std::optional<MandateError>>(
        this, QString::fromLatin1(KeychainPurpose::buy), std::move(recordWork),
        [this, run, applied](std::optional<MandateError> failed) {
            // Only a real error overwrites the failure; an empty result must leave a refusal noted
            // earlier in place.
            if (failed)
                run->failure = *failed;
            closeDeviceKeyLease(run, applied);
        },
        KeychainQueue::Ask::again);
}

void EngineClient::closeDeviceKeyLease(std::shared_ptr<DeviceKeyEnrollment> run, const ApplyFeatureResponse& applied)
{
    // The lease is closed whatever the registration gave: the feature's work, making the key, is done.
    if (applied.status == QLatin1String("completed")) {
        // Nothing is left to report for a feature the server already calls completed, so it counts
        // as reported.
        finishDeviceKey(run, true);
        return;
    }
    QPointer<EngineClient> client(this);
    // Reached only with status "running", for which enrollPurchaseDeviceKey has made sure of a
    // lease ID. A failure noted in the run is not sent along.
    markFeatureComplete(kDeviceKeyFeature, true, QStringLiteral("completed"), applied.lease_id, {}, std::nullopt,
                        [client, run](bool reported) {
                            runInLaterGuiTurn([client, run, reported] {
                                if (!client) {
                                    run->fail(EngineAPIError::engineOffline());
                                    return;
                                }
                                client->finishDeviceKey(run, reported);
                            });
                        });
}

// The checks run in order of precedence: a changed session hides a failed registration, and a
// failed registration hides a failed report.
void EngineClient::finishDeviceKey(std::shared_ptr<DeviceKeyEnrollment> run, bool reported)
{
    const auto session = m_env.loadSession();
    if (!sameLocalSession(run->session, session)) {
        run->fail(AuthSessionError::changed);
        return;
    }
    if (run->failure) {
        run->fail(*run->failure);
        return;
    }
    // An unreported completion fails the enrolment even when the server took the key and the
    // keyring recorded it.
    if (!reported) {
        run->fail(MandateError::unavailable());
        return;
    }
    const PurchaseKeyEnrollment enrollment = run->registration->enrollment;
    if (auto update = m_env.hooks.updateEnrollment) {
        // The hook, the account and the enrolment are captured by value, so this turn needs
        // neither the client nor the run. The caller's completion below runs first.
        runInLaterGuiTurn([update, account = accountOf(session), enrollment] { (void)update(account, enrollment); });
    }
    run->complete(enrollment);
}

} // namespace orvane
