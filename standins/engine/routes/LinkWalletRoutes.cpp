#include "EngineService.h"
#include "routes/LinkQuestions.h"
#include "routes/RouteBody.h"
#include "routes/Routes.h"

namespace orvane::engine {

namespace {

EngineReply status(EngineService& service, const RouteCall& call)
{
    const QString& user = call.caller->userId;
    auto wallet = service.store().linkWallet(user);
    if (!wallet)
        return storageFailure(wallet.error());
    auto pending = service.store().linkRevocationCount(user);
    if (!pending)
        return storageFailure(pending.error());
    const QString deviceKey = QStringLiteral("device_id");
    const bool asked = call.request.query.hasQueryItem(deviceKey);
    const QString askedDevice = call.request.query.queryItemValue(deviceKey, QUrl::FullyDecoded);
    return jsonReply(
        {{QStringLiteral("enabled"), wallet->enabled},
         {QStringLiteral("connected"), wallet->connected},
         {QStringLiteral("device_id"), wallet->deviceId.isEmpty() ? QJsonValue() : QJsonValue(wallet->deviceId)},
         {QStringLiteral("unconfirmed_grants"), *pending},
         {QStringLiteral("requested_device_connected"),
          asked && wallet->connected && !askedDevice.isEmpty() && askedDevice == wallet->deviceId}});
}

// A new connection attempt. An attempt that names an earlier one must name the last recorded, so a
// client with a stale view is told rather than silently forking the history.
EngineReply connect(EngineService& service, const RouteCall& call)
{
    const auto requestId = requiredText(call.body, QStringLiteral("request_id"));
    if (!requestId)
        return requestId.error();
    const auto previous = optionalText(call.body, QStringLiteral("previous_request_id"));
    if (!previous)
        return previous.error();
    const QString& user = call.caller->userId;
    auto wallet = service.store().linkWallet(user);
    if (!wallet)
        return storageFailure(wallet.error());
    if (*previous && **previous != wallet->lastRequestId)
        return errorReply(409, QStringLiteral("stale_request"),
                          QStringLiteral("previous_request_id is not the last connection attempt."));
    LinkWalletRow next = *wallet;
    next.enabled = true;
    next.lastRequestId = *requestId;
    std::optional<StoreError> failure;
    const bool saved = service.store().transaction([&] {
        if (auto r = service.store().putLinkWallet(user, next); !r) {
            failure = r.error();
            return false;
        }
        // Each attempt is a connection feature for the app to run on the computer that asked.
        if (auto r = service.store().reopenFeature(user, kLinkWalletConnectFeature, linkConnectFeatureRecord()); !r) {
            failure = r.error();
            return false;
        }
        // The new attempt supersedes the earlier ones: a run they leased (an app that quit or was killed while
        // Link waited) holds the feature no longer, and its report is refused as one of a closed lease.
        if (auto r = service.store().closeOpenFeatureLeases(user, kLinkWalletConnectFeature, service.nowSeconds());
            !r) {
            failure = r.error();
            return false;
        }
        return true;
    });
    if (failure || !saved)
        return storageFailure(failure.value_or(StoreError{QStringLiteral("the attempt was not saved")}));
    return jsonReply(
        {{QStringLiteral("status"), QStringLiteral("pending")}, {QStringLiteral("request_id"), *requestId}});
}

// Ends the connection; the named (or connected) device's grant waits for the app to confirm its revocation.
EngineReply disconnect(EngineService& service, const RouteCall& call)
{
    const auto deviceId = optionalText(call.body, QStringLiteral("device_id"));
    if (!deviceId)
        return deviceId.error();
    const auto requestId = optionalText(call.body, QStringLiteral("request_id"));
    if (!requestId)
        return requestId.error();
    const QString& user = call.caller->userId;
    auto wallet = service.store().linkWallet(user);
    if (!wallet)
        return storageFailure(wallet.error());
    const QString revoked = deviceId->value_or(wallet->deviceId);
    std::optional<EngineReply> failure;
    const bool saved = service.store().transaction([&] {
        // Only the named computer's connection ends (or one recorded for no computer); the wallet stays on for the
        // account, and a connection made from another computer stays.
        LinkWalletRow next = *wallet;
        if (revoked.isEmpty() || wallet->deviceId.isEmpty() || revoked == wallet->deviceId) {
            next.connected = false;
            next.deviceId.clear();
        }
        if (auto r = service.store().putLinkWallet(user, next); !r) {
            failure = storageFailure(r.error());
            return false;
        }
        if (!revoked.isEmpty()) {
            if (auto r = service.store().dropLinkDeviceGrant(user, revoked); !r) {
                failure = storageFailure(r.error());
                return false;
            }
            if (auto r = service.store().addLinkRevocation(user, revoked); !r) {
                failure = storageFailure(r.error());
                return false;
            }
        }
        return true;
    });
    if (failure)
        return *failure;
    if (!saved)
        return storageFailure(StoreError{QStringLiteral("disconnect was not saved")});
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("disconnected")},
                     {QStringLiteral("revocation_pending"), !revoked.isEmpty()}};
    if (*requestId)
        body.insert(QStringLiteral("request_id"), **requestId);
    return jsonReply(body);
}

// Stands in for Link itself: the agent's connection run asks Link to connect a new device, and Link asks its user,
// who enters the phrase on Link's device page and approves or refuses there.
EngineReply askForDevice(EngineService& service, const RouteCall& call)
{
    const auto deviceId = requiredText(call.body, QStringLiteral("device_id"));
    if (!deviceId)
        return deviceId.error();
    auto question = askLinkUser(service, call.caller->userId, LinkApprovalRow::Kind::device, *deviceId);
    if (!question)
        return question.error();
    return jsonReply({{QStringLiteral("device_id"), *deviceId},
                      {QStringLiteral("url"), linkPageOf(service, *question)},
                      {QStringLiteral("phrase"), question->phrase},
                      {QStringLiteral("expires_in"), question->expiresAt - service.nowSeconds()}});
}

// What the user answered in Link about the device, as the waiting agent reads it.
EngineReply deviceAnswer(EngineService& service, const RouteCall& call)
{
    const QString deviceId = call.params.value(QStringLiteral("device_id"));
    auto question = service.store().latestLinkApproval(call.caller->userId, LinkApprovalRow::Kind::device, deviceId);
    if (!question)
        return storageFailure(question.error());
    if (!*question)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("Link was not asked about that device."));
    return jsonReply({{QStringLiteral("device_id"), deviceId},
                      {QStringLiteral("status"), linkAnswerOf(**question, service.nowSeconds())}});
}

EngineReply confirmRevocation(EngineService& service, const RouteCall& call)
{
    const auto deviceId = requiredText(call.body, QStringLiteral("device_id"));
    if (!deviceId)
        return deviceId.error();
    auto taken = service.store().takeLinkRevocation(call.caller->userId, *deviceId);
    if (!taken)
        return storageFailure(taken.error());
    return jsonReply({{QStringLiteral("confirmed"), *taken}});
}

} // namespace

void registerLinkWalletRoutes(EngineService& service)
{
    // The app sends the "/user" family under "/api/v1".
    RouteTable& t = service.routes();
    t.add({"GET", QStringLiteral("/api/v1/user/link_wallet/status"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return status(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/user/link_wallet/connect"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return connect(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/user/link_wallet/disconnect"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return disconnect(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/user/link_wallet/devices"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return askForDevice(service, call); }});
    t.add({"GET", QStringLiteral("/api/v1/user/link_wallet/devices/{device_id}"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return deviceAnswer(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/user/link_wallet/confirm_revocation"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return confirmRevocation(service, call); }});
}

} // namespace orvane::engine
