// The feature protocol (pending list, apply with leases for local runs, completion reports) and the registration of
// purchase device keys, which the app sends under one of those features.
#include "EngineService.h"
#include "routes/RouteBody.h"
#include "routes/Routes.h"

#include "foundation/strict/Strict.h"
#include "mandate/MandateFormat.h"
#include "mandate/MandateSignature.h"
#include "mandate/PurchaseKeyEnrollment.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane::engine {

namespace {

// Takes an account's features from a pending list to a recorded outcome, and separately registers
// the keys that sign purchases. Applying a feature either completes it at once or opens a lease;
// the caller then sends that lease's id back with its completion report, which closes it. The Link
// wallet connection has extra gates: listing and applying need the latest attempt id in this
// header, and completing needs a device that Link has approved. All state lives in the service's
// store, and steps that write several records do so in one transaction.
const QByteArray kLinkWalletRequestHeader = "x-orvane-link-wallet-request";
// The commerce records the checkout routes read the account's purchase keys from: each computer's enrollment under its
// device id, so one computer's registration leaves another's key in place.
const QString kPurchaseKeyKind = QStringLiteral("purchase_key");

// Whether the request carries the Link wallet connection attempt the app announced last.
std::expected<bool, StoreError> isCurrentLinkAttempt(EngineService& service, const RouteCall& call)
{
    auto wallet = service.store().linkWallet(call.caller->userId);
    if (!wallet)
        return std::unexpected(wallet.error());
    const QByteArray attempt = call.request.header(kLinkWalletRequestHeader);
    // The emptiness test comes first because an empty header value would equal an empty stored id,
    // making a request current when no attempt was ever announced.
    return !wallet->lastRequestId.isEmpty() && attempt == wallet->lastRequestId.toUtf8();
}

// Lists the account's pending features, adjusting the Link entry to the attempt the request
// carries.
EngineReply pendingFeatures(EngineService& service, const RouteCall& call)
{
    const QString& user = call.caller->userId;
    auto features = service.store().pendingFeatures(user);
    if (!features)
        return storageFailure(features.error());
    // The Link wallet connection is only offered to the attempt the app announced last.
    auto current = isCurrentLinkAttempt(service, call);
    // The attempt is looked up once, before the loop, so a wallet that can't be read fails the
    // whole reply even when no Link feature is pending.
    if (!current)
        return storageFailure(current.error());
    const bool currentAttempt = *current;
    QJsonArray list;
    // Each feature is a copy: setting "auto_runnable" below changes this reply and not the list
    // read from the store.
    for (QJsonObject feature : *features) {
        if (feature.value(QStringLiteral("feature_key")).toString() == kLinkWalletConnectFeature) {
            if (!currentAttempt)
                continue;
            // The attempt the app announced may run now, on this computer.
            feature.insert(QStringLiteral("auto_runnable"), true);
        }
        list.append(feature);
    }
    return jsonReply({{QStringLiteral("features"), list}});
}

// Tries the outcomes in a fixed order: unknown feature, stale Link attempt, already done, lease
// still open, completed here without local work, and last a new lease. The order keeps a repeated
// request from opening a second lease or writing again to a finished feature.
EngineReply applyFeature(EngineService& service, const RouteCall& call)
{
    const auto key = requiredText(call.body, QStringLiteral("feature_key"));
    if (!key)
        return key.error();
    const QString& user = call.caller->userId;
    auto feature = service.store().feature(user, *key);
    if (!feature)
        return storageFailure(feature.error());
    if (!*feature)
        return errorReply(404, QStringLiteral("unknown_feature"), QStringLiteral("No feature %1.").arg(*key));
    // Checked before the feature's state, so an outdated attempt gets 409 even when the connection
    // is already done or leased.
    if (*key == kLinkWalletConnectFeature) {
        auto current = isCurrentLinkAttempt(service, call);
        if (!current)
            return storageFailure(current.error());
        if (!*current)
            return errorReply(409, QStringLiteral("stale_request"),
                              QStringLiteral("This Link connection attempt is not the latest."));
    }
    const FeatureRow& row = **feature;
    QJsonObject reply{{QStringLiteral("feature_key"), *key}};
    if (row.done) {
        reply.insert(QStringLiteral("status"), QStringLiteral("completed"));
        return jsonReply(reply);
    }
    // An open lease is answered as a normal reply with status "leased", not through `errorReply`.
    // No lease id field is sent, since the lease belongs to the earlier apply.
    if (row.openLease) {
        reply.insert(QStringLiteral("status"), QStringLiteral("leased"));
        reply.insert(QStringLiteral("error"),
                     QStringLiteral("Lease %1 on this feature is still open.").arg(*row.openLease));
        return jsonReply(reply);
    }
    // A record without this flag reads as false, so the feature is marked done right here and
    // needs no completion report.
    if (!row.record.value(QStringLiteral("requires_local_access")).toBool()) {
        if (auto r = service.store().markFeatureDone(user, *key); !r)
            return storageFailure(r.error());
        reply.insert(QStringLiteral("status"), QStringLiteral("completed"));
        return jsonReply(reply);
    }
    // The id returned here is the one `markFeatureComplete` expects as "lease_id" when it closes
    // the lease.
    auto lease = service.store().openFeatureLease(user, *key);
    if (!lease)
        return storageFailure(lease.error());
    reply.insert(QStringLiteral("status"), QStringLiteral("running"));
    reply.insert(QStringLiteral("lease_id"), *lease);
    return jsonReply(reply);
}

// Checks the whole report and the Link grant before writing anything, then stores the wallet
// change, the lease closing, the outcome and the report together.
EngineReply markFeatureComplete(EngineService& service, const RouteCall& call)
{
    const auto key = requiredText(call.body, QStringLiteral("feature_key"));
    if (!key)
        return key.error();
    const auto success = optionalBool(call.body, QStringLiteral("success"));
    if (!success)
        return success.error();
    // The helper lets "success" be absent, but this route doesn't. The later `**success` relies on
    // this check.
    if (!*success)
        return errorReply(422, QStringLiteral("invalid_request"), QStringLiteral("success must be true or false."));
    const auto status = optionalText(call.body, QStringLiteral("status"));
    if (!status)
        return status.error();
    const auto leaseId = optionalText(call.body, QStringLiteral("lease_id"));
    if (!leaseId)
        return leaseId.error();
    const QJsonValue summary = call.body.value(QStringLiteral("summary"));
    // An absent summary is allowed and becomes an empty object further down; an explicit null is
    // refused, because it is neither undefined nor an object.
    if (!summary.isUndefined() && !summary.isObject())
        return errorReply(422, QStringLiteral("invalid_request"), QStringLiteral("summary must be an object."));

    const QString& user = call.caller->userId;
    auto feature = service.store().feature(user, *key);
    if (!feature)
        return storageFailure(feature.error());
    // A feature already done takes no further report, so sending a successful report twice gets
    // 409 the second time.
    if (!*feature || (*feature)->done)
        return errorReply(409, QStringLiteral("not_pending"), QStringLiteral("Feature %1 is not pending.").arg(*key));
    // A feature the app found blocked, or failed before leasing, is reported without a lease.
    const bool unleasedOutcome = *status == QStringLiteral("blocked") || *status == QStringLiteral("failed");
    // For example, "blocked" without a lease id passes, while "completed" without one gets
    // `lease_required`. A missing status equals neither exempt value, so it needs a lease as well.
    if (!*leaseId && !unleasedOutcome)
        return errorReply(409, QStringLiteral("lease_required"), QStringLiteral("A lease id is required."));

    // A completed Link connection connects the device it names, once the user approved that device in Link.
    QString linkDevice;
    // `linkDevice` stays empty unless all three conditions hold, and the transaction below uses
    // that emptiness to leave the wallet alone.
    if (*key == kLinkWalletConnectFeature && *status == QStringLiteral("completed") && **success) {
        linkDevice = summary.toObject().value(QStringLiteral("device_id")).toString();
        // A summary that names no device counts as not granted without asking the store.
        auto granted = linkDevice.isEmpty() ? std::expected<bool, StoreError>(false)
                                            : service.store().linkDeviceGranted(user, linkDevice);
        if (!granted)
            return storageFailure(granted.error());
        if (!*granted)
            return errorReply(409, QStringLiteral("link_not_granted"),
                              QStringLiteral("Link has not approved this device."));
    }

    // The transaction body can return just a bool, so these two carry out why it stopped:
    // `refusal` for a request that can't be accepted, `failure` for a store error.
    std::optional<EngineReply> refusal;
    std::optional<StoreError> failure;
    const bool saved = service.store().transaction([&] {
        if (!linkDevice.isEmpty()) {
            auto wallet = service.store().linkWallet(user);
            if (!wallet) {
                failure = wallet.error();
                return false;
            }
            // Starts from the stored row and changes three fields, so the rest, such as
            // `lastRequestId`, is written back as it was read.
            LinkWalletRow connected = *wallet;
            connected.enabled = true;
            connected.connected = true;
            connected.deviceId = linkDevice;
            if (auto r = service.store().putLinkWallet(user, connected); !r) {
                failure = r.error();
                return false;
            }
        }
        // A report that gives a lease id must have that lease closed, even when its status would
        // have allowed leaving the id out.
        if (*leaseId) {
            auto closed = service.store().closeFeatureLease(user, *key, **leaseId, service.nowSeconds());
            if (!closed) {
                failure = closed.error();
                return false;
            }
            // The store worked but the lease isn't open for this feature, so this is a refusal and
            // not a failure. The wallet row may already be written by now, which is why both steps
            // share one transaction.
            if (!*closed) {
                refusal = errorReply(409, QStringLiteral("lease_not_open"),
                                     QStringLiteral("Lease %1 is not open for %2.").arg(**leaseId, *key));
                return false;
            }
        }
        // The `success` flag decides here, not the status text: true finishes the feature, false
        // counts an attempt.
        auto r = **success ? service.store().markFeatureDone(user, *key)
                           : service.store().countFeatureAttempt(user, *key);
        if (!r) {
            failure = r.error();
            return false;
        }
        // An "error" value the helper rejects is dropped rather than refusing the report, unlike
        // "status" and "lease_id" above.
        const auto error = optionalText(call.body, QStringLiteral("error"));
        const FeatureReport report{*key, *status, error ? *error : std::nullopt, summary.toObject()};
        if (auto recorded = service.store().recordFeatureReport(user, report, service.nowSeconds()); !recorded) {
            failure = recorded.error();
            return false;
        }
        return true;
    });
    // Must come before the failure test: a refusal also leaves `saved` false and would otherwise
    // be answered as a storage failure.
    if (refusal)
        return *refusal;
    // The fallback text covers a transaction that did not save although no single write gave an
    // error.
    if (failure || !saved)
        return storageFailure(failure.value_or(StoreError{QStringLiteral("the report was not saved")}));
    return jsonReply({{QStringLiteral("feature_key"), *key}, {QStringLiteral("recorded"), true}});
}

EngineReply invalidKey(const QString& detail)
{
    return errorReply(422, QStringLiteral("invalid_device_key"), detail);
}

// A new purchase key: its proof must be the enrollment of exactly this user, device and key, signed by that key.
EngineReply registerDeviceKey(EngineService& service, const RouteCall& call)
{
    const auto deviceText = requiredText(call.body, QStringLiteral("device_id"));
    if (!deviceText)
        return deviceText.error();
    const auto keyText = requiredText(call.body, QStringLiteral("public_key"));
    if (!keyText)
        return keyText.error();
    const auto payload = requiredText(call.body, QStringLiteral("signed_payload"));
    if (!payload)
        return payload.error();
    const auto signature = requiredText(call.body, QStringLiteral("signature"));
    if (!signature)
        return signature.error();
    QStringList replaces;
    const QJsonValue replacesValue = call.body.value(QStringLiteral("replaces_device_ids"));
    if (!replacesValue.isUndefined() && !replacesValue.isArray())
        return invalidKey(QStringLiteral("replaces_device_ids must be a list of device ids."));
    // An absent list yields no iterations and replaces nothing. One bad id refuses the whole
    // request, and the accepted ones are lowered to match the lower-case form required of
    // "device_id".
    for (const QJsonValue& id : replacesValue.toArray()) {
        if (!id.isString() || !strict::parseUuid(id.toString()))
            return invalidKey(QStringLiteral("replaces_device_ids must be a list of device ids."));
        replaces.append(id.toString().toLower());
    }

    const auto deviceID = strict::parseUuid(*deviceText);
    const auto userID = strict::parseUuid(call.caller->userId);
    // The abort option makes stray characters an error; by default Qt skips them, and different
    // texts could decode to the same key.
    const auto publicKey = QByteArray::fromBase64Encoding(keyText->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Parsing and writing the id back must give the same text, so an upper-case UUID is refused.
    // Since this text is the storage key, one device can't be registered under two spellings.
    if (!deviceID || mandate_format::lowercaseUuidText(*deviceID) != *deviceText)
        return invalidKey(QStringLiteral("device_id must be a lower-case UUID."));
    // An uncompressed P-256 point is one prefix byte and two 32-byte coordinates, 1 + 32 + 32 =
    // 65. Only the length is tested here.
    if (!userID || !publicKey || publicKey.decoded.size() != 65)
        return invalidKey(QStringLiteral("public_key must be a P-256 public key."));

    // The audience is the signer's; everything else in the proof must be what this request and its token say.
    const QJsonObject signedFields = QJsonDocument::fromJson(payload->toUtf8()).object();
    // A payload that isn't a JSON object gives an empty audience here; the comparison below then
    // decides, so parsing needs no error path of its own.
    const PurchaseKeyEnrollment enrollment{*userID, signedFields.value(QStringLiteral("audience")).toString(),
                                           *deviceID, publicKey.decoded};
    const auto expected = enrollment.canonicalJSON();
    // The proof is compared byte for byte with the canonical text, so extra fields, spacing or
    // another field order fail even when the values agree. The signature is checked last, over
    // those same bytes and with the very key being registered.
    if (!expected || *expected != payload->toUtf8()
        || !verifyMandateSignature(*expected, *signature, enrollment.publicKey))
        return invalidKey(QStringLiteral("The proof does not match this device key."));

    // The same key registered again by its account (a sign-in after a sign-out, a retried registration) is taken
    // again; a device id that another key, another account or a retirement holds is not.
    const QString& user = call.caller->userId;
    // The lookup is by device id alone, without the account, so an id that another account holds
    // is found too.
    auto known = service.store().deviceKey(*deviceText);
    if (!known)
        return storageFailure(known.error());
    // Keys are compared as the base64 text that was sent, so a repeated registration has to send
    // the same text.
    if (*known && ((*known)->userId != user || (*known)->publicKey != *keyText || (*known)->retired))
        return errorReply(422, QStringLiteral("device_key_refused"),
                          QStringLiteral("device key revoked or already registered"));

    std::optional<StoreError> failure;
    // Both writes share one transaction so that no key is registered without the enrollment record
    // that the checkout routes read.
    const bool saved = service.store().transaction([&] {
        if (auto r = service.store().registerDeviceKey(user, *deviceText, *keyText, replaces, call.caller->sessionId,
                                                       service.nowSeconds());
            !r) {
            failure = r.error();
            return false;
        }
        if (auto r = service.store().putCommerceRecord(user, kPurchaseKeyKind, *deviceText, enrollment.encode()); !r) {
            failure = r.error();
            return false;
        }
        return true;
    });
    if (failure || !saved)
        return storageFailure(failure.value_or(StoreError{QStringLiteral("the device key was not saved")}));
    return jsonReply(
        {{QStringLiteral("device_id"), *deviceText}, {QStringLiteral("status"), QStringLiteral("registered")}});
}

} // namespace

// A feature stored with this record takes the lease path in `applyFeature`, because it requires
// local access. "auto_runnable" is false at rest; `pendingFeatures` sets it to true in the reply
// to the current Link attempt.
QJsonObject linkConnectFeatureRecord()
{
    return {{QStringLiteral("description"), QStringLiteral("Connect your Link wallet")},
            {QStringLiteral("requires_local_access"), true},
            {QStringLiteral("estimated_duration_sec"), 60},
            {QStringLiteral("status"), QStringLiteral("pending")},
            {QStringLiteral("auto_runnable"), false}};
}

// The handlers use `call.caller` without testing it, so these routes need bearer access, and the
// three that read `call.body` ask for a JSON object. The lambdas hold the service by reference, so
// it must outlive its routes.
void registerFeatureRoutes(EngineService& service)
{
    // The app sends the "/user" and "/commerce" families under "/api/v1".
    RouteTable& t = service.routes();
    t.add({"GET", QStringLiteral("/api/v1/user/pending_features"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return pendingFeatures(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/user/apply_feature"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return applyFeature(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/user/mark_feature_complete"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return markFeatureComplete(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/commerce/device-keys"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return registerDeviceKey(service, call); }});
}

} // namespace orvane::engine
