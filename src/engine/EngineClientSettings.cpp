// The account's settings kept by the cloud API and the shopping features' small endpoints: the shopping agent's
// status, the checkout shipping profile, purchase sharing, the source switches, the time zone, discoverability, the
// purchase history and the rack jot.
#include "engine/CommerceShippingClearResponse.h"
#include "engine/EngineClient.h"

#include "commerce/CommerceSharingSettings.h"
#include "commerce/CommerceShippingProfile.h"
#include "commerce/ShoppingAgentStatus.h"
#include "engine/SourceSettings.h"
#include "engine/TimeZoneServerReply.h"
#include "foundation/json/Fields.h"
#include "foundation/time/UserTimezoneSettings.h"
#include "session/ApiLogger.h"

#include <QJsonArray>

namespace orvane {

namespace {

const QString kPut = QStringLiteral("PUT");
const QString kExecutorStatusPath = QStringLiteral("/commerce/executor/status");
// Loading, saving and clearing the profile share this path and differ only in the method: GET, PUT
// and DELETE.
const QString kShippingPath = QStringLiteral("/commerce/settings/shipping");
const QString kSharingPath = QStringLiteral("/commerce/sharing_settings");
const QString kSourceSettingsPath = QStringLiteral("/user/source_settings");
const QString kTimezonePath = QStringLiteral("/user/timezone");

// The key is required, so a reply without it fails to decode instead of passing for a profile that
// was not cleared.
const auto kCommerceShippingClearResponseFields = json::fields<CommerceShippingClearResponse>(
    json::required("cleared", &CommerceShippingClearResponse::cleared));

void logFailureLine(const char* line, const RequestError& error)
{
    logRequestFailure(QString::fromLatin1(line), error);
}

// A record reply handed on as it is, or as none after `line` and the error.
template <class T>
std::function<void(RequestOutcome<T>)> valueOrNone(const char* line, std::function<void(std::optional<T>)> completion)
{
    // Only the pointer to `line` is captured, so the text must outlive the reply; pass string
    // literals. A failure is logged even when the completion is empty.
    return [line, completion = std::move(completion)](RequestOutcome<T> outcome) {
        if (!outcome)
            logFailureLine(line, outcome.error());
        // The error ends here: the caller sees nullopt for each kind of failure. Calls whose
        // callers need the reason do not use this helper.
        if (completion)
            completion(outcome ? std::optional<T>(std::move(*outcome)) : std::nullopt);
    };
}

// get_if gives null when the error holds another alternative, so network and decoding errors
// answer false here.
bool isSessionChange(const RequestError& error)
{
    const auto* e = std::get_if<AuthSessionError>(&error);
    return e && *e == AuthSessionError::changed;
}

} // namespace

json::Decoded<CommerceShippingClearResponse> CommerceShippingClearResponse::decode(const QJsonValue& value)
{
    return kCommerceShippingClearResponseFields.decode(value);
}

// Fetches the status, stores its flags in the client and tells the caller whether the agent is
// enabled. A failed call also answers false; use fetchShoppingAgentEnabled where "off" and
// "unknown" must be told apart.
void EngineClient::fetchShoppingAgentStatus(std::function<void(bool)> completion)
{
    QPointer<EngineClient> self(this);
    request<ShoppingAgentStatus>(
        QStringLiteral("GET"), kExecutorStatusPath, std::nullopt, RequestTimeout::s10, true, {},
        [self, loadSession = m_env.loadSession,
         completion = std::move(completion)](RequestOutcome<ShoppingAgentStatus> outcome) {
            // The flags wait for their own task; the caller hears at once.
            if (outcome) {
                // The outcome is passed as a copy because it is read again below for the
                // completion. The callback tests both its arguments: the client may be gone by
                // then, and the outcome it receives may no longer be a success.
                applyInArrivalSession<ShoppingAgentStatus>(
                    self, loadSession, outcome, [](EngineClient* c, const RequestOutcome<ShoppingAgentStatus>& status) {
                        if (c && status)
                            c->applyShoppingAgentStatus(*status);
                    });
            }
            if (completion)
                completion(outcome ? outcome->enabled : false);
        });
}

// Asks the same endpoint as fetchShoppingAgentStatus but leaves the client's flags alone. Failure
// comes back as nullopt, so false always means the server said the agent is off.
void EngineClient::fetchShoppingAgentEnabled(std::function<void(std::optional<bool>)> completion)
{
    request<ShoppingAgentStatus>(QStringLiteral("GET"), kExecutorStatusPath, std::nullopt, RequestTimeout::s10, true,
                                 {}, [completion = std::move(completion)](RequestOutcome<ShoppingAgentStatus> outcome) {
                                     if (completion)
                                         completion(outcome ? std::optional<bool>(outcome->enabled) : std::nullopt);
                                 });
}

// The completion can receive three things: an error, a success holding no profile, or a success
// holding one.
void EngineClient::fetchShippingProfile(ShippingProfileCompletion completion)
{
    // JSON null is a success without a profile.
    request<std::optional<CommerceShippingProfile>>(
        QStringLiteral("GET"), kShippingPath, std::nullopt, RequestTimeout::s10, true, {},
        [completion = std::move(completion)](RequestOutcome<std::optional<CommerceShippingProfile>> outcome) {
            // Logged here and then handed on whole. Going through valueOrNone would nest one
            // optional in another and hide the reason for the failure.
            if (!outcome)
                logFailureLine("commerce shipping load error: ", outcome.error());
            if (completion)
                completion(std::move(outcome));
        });
}

// For callers that need only a yes or no. The failure line is already logged by
// saveShippingProfileReply, so none is written here.
void EngineClient::saveShippingProfile(const CommerceShippingProfile& profile, std::function<void(bool)> completion)
{
    saveShippingProfileReply(profile,
                             [completion = std::move(completion)](std::optional<CommerceShippingProfile> saved) {
                                 if (completion)
                                     completion(saved.has_value());
                             });
}

// The completion receives the profile as decoded from the server's reply, not the argument, so it
// shows what the server answered with.
void EngineClient::saveShippingProfileReply(const CommerceShippingProfile& profile,
                                            std::function<void(std::optional<CommerceShippingProfile>)> completion)
{
    request<CommerceShippingProfile>(kPut, kShippingPath, profile.requestBody(), RequestTimeout::s10, true, {},
                                     valueOrNone<CommerceShippingProfile>("commerce shipping save error: ",
                                                                          std::move(completion)));
}

// Answers true only when the call succeeded and the reply says cleared. A good reply with cleared
// set to false also answers false, but leaves no line in the log.
void EngineClient::clearShippingProfile(std::function<void(bool)> completion)
{
    request<CommerceShippingClearResponse>(
        QStringLiteral("DELETE"), kShippingPath, std::nullopt, RequestTimeout::s10, true, {},
        [completion = std::move(completion)](RequestOutcome<CommerceShippingClearResponse> outcome) {
            if (!outcome)
                logFailureLine("commerce shipping delete error: ", outcome.error());
            if (completion)
                completion(outcome && outcome->cleared);
        });
}

// A failure is logged and reaches the completion as nullopt, as for updateSharingSettings.
void EngineClient::fetchSharingSettings(SharingSettingsCompletion completion)
{
    request<CommerceSharingSettings>(QStringLiteral("GET"), kSharingPath, std::nullopt, RequestTimeout::s10, true, {},
                                     valueOrNone<CommerceSharingSettings>("commerce sharing settings error: ",
                                                                          std::move(completion)));
}

// Both values go out on each call, so pass the full list of excluded sectors and not just a change
// to it. An empty list is sent as an empty array rather than left out. Opting in with one sector
// "toys" sends {"opted_in": true, "excluded_sectors": ["toys"]}.
void EngineClient::updateSharingSettings(bool optedIn, const QStringList& excludedSectors,
                                         SharingSettingsCompletion completion)
{
    const QJsonObject body{{QStringLiteral("opted_in"), optedIn},
                           {QStringLiteral("excluded_sectors"), QJsonArray::fromStringList(excludedSectors)}};
    request<CommerceSharingSettings>(QStringLiteral("POST"), kSharingPath, body, RequestTimeout::s10, true, {},
                                     valueOrNone<CommerceSharingSettings>("commerce sharing settings update error: ",
                                                                          std::move(completion)));
}

void EngineClient::fetchSourceSettings(SourceSettingsCompletion completion)
{
    request<SourceSettings>(QStringLiteral("GET"), kSourceSettingsPath, std::nullopt, RequestTimeout::s10, true, {},
                            valueOrNone<SourceSettings>("source settings error: ", std::move(completion)));
}

// Only the sources in the map are sent, nested under one key: "mail" mapped to false gives
// {"sources": {"mail": false}}. The completion gets the settings from the server's reply, or
// nullopt on failure.
void EngineClient::updateSourceSettings(const QMap<QString, bool>& sources, SourceSettingsCompletion completion)
{
    const QJsonObject body{{QStringLiteral("sources"), json::toJson(sources)}};
    request<SourceSettings>(kPut, kSourceSettingsPath, body, RequestTimeout::s10, true, {},
                            valueOrNone<SourceSettings>("source settings update error: ", std::move(completion)));
}

void EngineClient::fetchTimezoneSettings(TimezoneSettingsCompletion completion)
{
    request<UserTimezoneSettings>(QStringLiteral("GET"), kTimezonePath, std::nullopt, RequestTimeout::s10, true, {},
                                  [completion = std::move(completion)](RequestOutcome<UserTimezoneSettings> outcome) {
                                      handleTimezoneSettingsResult(outcome, completion);
                                  });
}

// Called from a lambda that captures no client, so it is a static member and cannot touch the
// client's state. The outcome arrives as a const reference and is copied into the helper, which
// takes it by value.
void EngineClient::handleTimezoneSettingsResult(const RequestOutcome<UserTimezoneSettings>& outcome,
                                                const TimezoneSettingsCompletion& completion)
{
    valueOrNone<UserTimezoneSettings>("timezone settings error: ", completion)(outcome);
}

// An absent time zone leaves its key out of the body instead of sending null. Automatic with no
// zone sends {"auto": true}; a manual choice sends, for example, {"auto": false, "timezone":
// "Europe/Paris"}.
void EngineClient::updateTimezoneSettings(const std::optional<QString>& timezone, bool automatic,
                                          TimeZoneReplyCompletion completion)
{
    QJsonObject body{{QStringLiteral("auto"), automatic}};
    if (timezone)
        body.insert(QStringLiteral("timezone"), *timezone);
    request<UserTimezoneSettings>(kPut, kTimezonePath, body, RequestTimeout::s10, true, {},
                                  [completion = std::move(completion)](RequestOutcome<UserTimezoneSettings> outcome) {
                                      if (!outcome)
                                          logFailureLine("timezone settings update error: ", outcome.error());
                                      // The reply is built from a failure as well as from a
                                      // success, so the completion runs in both cases and must
                                      // look at which one it got.
                                      if (completion)
                                          completion(TimeZoneServerReply(outcome));
                                  });
}

// Sends the device's own zone to a separate endpoint below the time zone path, with the s3 timeout
// where the other calls here use s10. A failure is not logged here; it shows only in the reply
// given to the completion.
void EngineClient::reportDeviceTimezone(const QString& timezone, TimeZoneReplyCompletion completion)
{
    request<UserTimezoneSettings>(QStringLiteral("POST"), kTimezonePath + QStringLiteral("/device"),
                                  QJsonObject{{QStringLiteral("timezone"), timezone}}, RequestTimeout::s3, true, {},
                                  [completion = std::move(completion)](RequestOutcome<UserTimezoneSettings> outcome) {
                                      if (completion)
                                          completion(TimeZoneServerReply(outcome));
                                  });
}

// Nothing in the reply's object is read: the completion gets true whenever the call succeeds,
// whatever the object contains.
void EngineClient::setDiscoverability(bool enabled, std::function<void(bool)> completion)
{
    requestJSON(QStringLiteral("POST"), QStringLiteral("/user/set_discoverability"),
                QJsonObject{{QStringLiteral("enabled"), enabled}}, RequestTimeout::s10, true, {},
                [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (completion)
                        completion(outcome.has_value());
                });
}

// Loads the history into the client and also hands the list to the caller. `then` is answered once
// on each path, with nullopt when signed out, on failure or when the client is gone by the time
// the reply is applied.
void EngineClient::loadPurchaseHistory(std::function<void(std::optional<QList<PurchaseHistoryItem>>)> then)
{
    // Takes care of an empty `then` in one place, so each exit below can call it without a test.
    // It copies `then`, because the nested lambdas that hold it outlive this method.
    const auto answer = [then](std::optional<QList<PurchaseHistoryItem>> items) {
        if (then)
            then(std::move(items));
    };
    // This answer comes before the method returns, unlike the ones that wait for a reply. The
    // stored history is left as it was.
    if (!m_isAuthenticated) {
        answer(std::nullopt);
        return;
    }
    QPointer<EngineClient> self(this);
    // The query asks for at most 100 purchases. The total is therefore stored beside the list, and
    // the length of the list should not be taken for it.
    request<PurchaseHistoryResponse>(
        QStringLiteral("GET"), QStringLiteral("/commerce/history?limit=100"), std::nullopt, RequestTimeout::s10, true,
        {}, [self, loadSession = m_env.loadSession, answer](RequestOutcome<PurchaseHistoryResponse> outcome) {
            applyInArrivalSession<PurchaseHistoryResponse>(
                self, loadSession, std::move(outcome),
                [answer](EngineClient* c, const RequestOutcome<PurchaseHistoryResponse>& outcome) {
                    if (!c) {
                        answer(std::nullopt);
                        return;
                    }
                    // The client's state is set before the caller is answered, so a caller that
                    // looks at the client's history sees the new list.
                    if (outcome) {
                        c->setPurchaseHistory(PurchaseHistoryLoad::loaded(outcome->purchases, outcome->totalPurchases));
                        answer(outcome->purchases);
                        return;
                    }
                    answer(std::nullopt);
                    // A reply of another session says nothing about this one; a loaded list outlives a failed reload.
                    if (isSessionChange(outcome.error()) || c->purchaseHistory().loadedValue())
                        return;
                    // Reached only when the failure belongs to this session and no list has been
                    // loaded. With 20 purchases already loaded, a failed reload returns above and
                    // those 20 stay.
                    c->setPurchaseHistory(PurchaseHistoryLoad::failed());
                });
        });
}

// finishRackJot gets the outcome, success or not, together with the completion. If the client is
// gone when the reply arrives, the completion is not called, so callers must not depend on hearing
// back after that.
void EngineClient::jotRackItem(const QString& text, const QString& source, RackJotCompletion completion)
{
    QPointer<EngineClient> self(this);
    request<RackJotResponse>(QStringLiteral("POST"), QStringLiteral("/commerce/rack/jot"),
                             QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("source"), source}},
                             RequestTimeout::s10, true, {},
                             [self, completion = std::move(completion)](RequestOutcome<RackJotResponse> outcome) {
                                 if (self)
                                     self->finishRackJot(std::move(outcome), completion);
                             });
}

} // namespace orvane
