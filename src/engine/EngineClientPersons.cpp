// People, merge suggestions, the contact card, text consent and connections with other users.
#include "engine/EngineClient.h"

#include "engine/CardNotifications.h"
#include "engine/CrossTenantConnection.h"
#include "engine/NotifiedMerges.h"
#include "engine/TextConsentStatus.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/text/UrlEncoding.h"
#include "graph/IdentifierDisplay.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"
#include "platform/UserNotificationCenter.h"
#include "session/ApiLogger.h"

namespace orvane {

namespace {

// Shared by checkPendingMerges and fetchPendingMerges, so the background poll and an explicit
// fetch read the same server list.
const QString kPendingMergesPath = QStringLiteral("/persons/pending-merges");
const QString kTextConsentPath = QStringLiteral("/api/v1/text_consent/suggestions");
// One constant serves the request, which names its category with it, and the clean-up in
// postMergeSuggestion, which finds the old registration by it. The two have to agree for a merge
// notification to get the category registered there.
const QString kPersonMergeCategory = QStringLiteral("PERSON_MERGE");

// Appends " error: " to the name given, so "contact_card" is logged as "contact_card error: "
// followed by the error.
void logFailure(const QString& what, const RequestError& error)
{
    logRequestFailure(what + QStringLiteral(" error: "), error);
}

// The phone of a reply whose `key` is true; the reply itself never travels on in an error.
RequestOutcome<QString> acceptedPhone(const RequestOutcome<QJsonObject>& outcome, const QString& key)
{
    // A failed request keeps its own error, so callers can still tell a failed request from a
    // reply that was not accepted.
    if (!outcome)
        return std::unexpected(outcome.error());
    // value() gives an undefined QJsonValue for a missing key, so absent fields need no check of
    // their own: they fail the type tests below.
    const QJsonValue flag = outcome->value(key);
    const QJsonValue phone = outcome->value(QStringLiteral("phone"));
    // Both types are tested strictly. With key "sent", {"sent": true, "phone": "123"} yields
    // "123", while {"sent": 1, "phone": "123"} and {"sent": true} alone both end in the
    // invalid-response error.
    if (flag.isBool() && flag.toBool() && phone.isString())
        return phone.toString();
    return std::unexpected(RequestError(EngineAPIError::invalidResponse(QString::fromLatin1(kRedacted))));
}

// The user id is appended to this prefix, so user "u1" has the entry "notifiedMerges.u1" and
// accounts on one machine do not share their memory.
const QString kNotifiedMergesPrefix = QStringLiteral("notifiedMerges.");
// Past this many the memory is replaced by what the server lists now, never cut at random.
constexpr qsizetype kMaxRememberedMerges = 300;

} // namespace

// Gives an empty set both when there is no user and when nothing was stored, so a caller cannot
// tell these cases apart. The emptiness check keeps a missing user from reading the entry named by
// the bare prefix.
QSet<QString> loadNotifiedMerges(const std::optional<QString>& userID, const Defaults& defaults)
{
    if (!userID || userID->isEmpty())
        return {};
    const std::optional<QStringList> ids = defaults.stringListValue(kNotifiedMergesPrefix + *userID);
    return ids ? QSet<QString>(ids->cbegin(), ids->cend()) : QSet<QString>();
}

// Writes the remembered merge ids for one user and does nothing without a user id. `notified` is
// what has been announced so far and `listed` is the server's present list. The cap changes only
// what is stored: the caller's set is passed as const and stays as it was.
void saveNotifiedMerges(const std::optional<QString>& userID, const QSet<QString>& notified, const QStringList& listed,
                        Defaults& defaults)
{
    if (!userID || userID->isEmpty())
        return;
    // With 300 remembered ids all 300 are stored. With 301 remembered and 12 listed, just those 12
    // are stored; they are the ids the next poll could meet again, so dropping the rest does not
    // announce a listed merge twice.
    QStringList stored = notified.size() > kMaxRememberedMerges ? listed
                                                                : QStringList(notified.cbegin(), notified.cend());
    // QSet has no defined iteration order, so sorting makes the same set of ids always produce the
    // same stored list.
    stored.sort();
    defaults.setStringList(kNotifiedMergesPrefix + *userID, stored);
}

// Removes the stored entry alone. A client's lastNotifiedMerges in memory is not touched here and
// has to be reset separately if it should forget as well.
void forgetNotifiedMerges(const std::optional<QString>& userID, Defaults& defaults)
{
    if (userID && !userID->isEmpty())
        defaults.remove(kNotifiedMergesPrefix + *userID);
}

// Polls the server's merge suggestions and posts a notification for each id not yet in
// lastNotifiedMerges. It does nothing unless the client is both connected and authenticated. The
// reply goes through applyInArrivalSession before it may touch the client, and an error leaves the
// remembered ids as they were.
void EngineClient::checkPendingMerges()
{
    if (!m_isConnected || !m_isAuthenticated)
        return;
    // The reply can arrive after the client is gone. QPointer turns null when the object is
    // destroyed, which is why the callback below tests `c` before using it.
    QPointer<EngineClient> self(this);
    auto loadSession = m_env.loadSession;
    request<PendingMergesResponse>(QStringLiteral("GET"), kPendingMergesPath, std::nullopt, RequestTimeout::s10, true,
                                   {}, [self, loadSession](RequestOutcome<PendingMergesResponse> outcome) {
                                       applyInArrivalSession<PendingMergesResponse>(
                                           self, loadSession, std::move(outcome),
                                           [](EngineClient* c, const RequestOutcome<PendingMergesResponse>& outcome) {
                                               // A failed poll waits for the next tick.
                                               if (!c || !outcome)
                                                   return;
                                               // Collects every id in the reply, including those
                                               // already announced, because saveNotifiedMerges may
                                               // store this list in place of the remembered set.
                                               QStringList listed;
                                               bool posted = false;
                                               for (const PendingMerge& merge : outcome->pending_merges) {
                                                   listed << merge.id;
                                                   // Since an id is inserted right after it is posted,
                                                   // this test also drops a second entry with the same
                                                   // id within one reply. With "a" remembered and "a",
                                                   // "b", "b" listed, one notification goes out, for
                                                   // "b".
                                                   if (c->lastNotifiedMerges.contains(merge.id))
                                                       continue;
                                                   c->postMergeSuggestion(merge);
                                                   c->lastNotifiedMerges.insert(merge.id);
                                                   posted = true;
                                               }
                                               // Polls that bring nothing new skip the write, so
                                               // the store is touched only when the remembered set
                                               // has grown.
                                               if (posted)
                                                   saveNotifiedMerges(c->m_lastAuthUserID, c->lastNotifiedMerges,
                                                                      listed, *c->m_env.defaults());
                                           });
                                   });
}

// Builds the text for one side of a merge: the display name, then the platform in brackets if
// there is one. "Ann" with platform "sms" gives "Ann (sms)"; no usable name and no platform gives
// "someone". An empty platform counts as none, which avoids a trailing " ()".
QString EngineClient::mergeSideLabel(const PersonMergeSide& side)
{
    QString label = IdentifierDisplay::displayName(side.name, side.identifier).value_or(QStringLiteral("someone"));
    if (side.platform && !side.platform->isEmpty())
        label += QStringLiteral(" (") + *side.platform + u')';
    return label;
}

// Builds the "Same person?" notification and hands it to the notification centre, whose categories
// are read and rewritten first. Without a centre it returns quietly.
void EngineClient::postMergeSuggestion(const PendingMerge& merge)
{
    const auto center = cardNotificationCenter();
    if (!center)
        return;
    UserNotificationRequest request;
    // Derived from the merge id, so merge "m7" is posted as "merge-m7" and different merges get
    // different identifiers.
    request.identifier = QStringLiteral("merge-") + merge.id;
    request.content.title = QStringLiteral("Same person?");
    request.content.body = QStringLiteral("Is ") + mergeSideLabel(merge.person_a) + QStringLiteral(" the same as ")
                           + mergeSideLabel(merge.person_b) + u'?';
    request.content.defaultSound = true;
    request.content.categoryIdentifier = kPersonMergeCategory;
    // Carries the raw merge id along with the notification, the same value acceptMerge sends as
    // merge_id, so nobody has to parse it back out of the identifier.
    request.content.userInfo = {{QStringLiteral("merge_id"), merge.id}};
    // Another part may have registered its own merge category; ours replaces it so the buttons are ours.
    center->getNotificationCategories([center, request](QList<UserNotificationCategory> categories) {
        // Only the entry with this identifier is dropped. The other categories that were read stay
        // in the list and are written back with it, so registrations made elsewhere are kept.
        categories.removeIf([](const UserNotificationCategory& c) { return c.identifier == kPersonMergeCategory; });
        categories.append(personMergeCategory());
        // The categories are set before the request is added, so the category it names is
        // registered by then. `center` and `request` are captured by value because this callback
        // may run after postMergeSuggestion has returned.
        center->setNotificationCategories(categories);
        center->add(request);
    });
}

// Reads the same list as checkPendingMerges but for a caller that wants to show it: errors are
// passed on, nothing is posted and lastNotifiedMerges is left alone. There is no connection check
// here, and the reply goes straight to the completion.
void EngineClient::fetchPendingMerges(std::function<void(RequestOutcome<QList<PendingMerge>>)> completion)
{
    request<PendingMergesResponse>(QStringLiteral("GET"), kPendingMergesPath, std::nullopt, RequestTimeout::s10, true,
                                   {},
                                   [completion = std::move(completion)](RequestOutcome<PendingMergesResponse> outcome) {
                                       if (!outcome)
                                           completion(std::unexpected(outcome.error()));
                                       else
                                           completion(std::move(outcome->pending_merges));
                                   });
}

// Fetches suggested names and treats a "not found" answer as having none, so the caller gets an
// empty list instead of an error. Every other failure is passed on unchanged.
void EngineClient::fetchNameSuggestions(std::function<void(RequestOutcome<QList<NameSuggestion>>)> completion)
{
    request<NameSuggestionsResponse>(
        QStringLiteral("GET"), QStringLiteral("/persons/name-suggestions"), std::nullopt, RequestTimeout::s10, true, {},
        [completion = std::move(completion)](RequestOutcome<NameSuggestionsResponse> outcome) {
            if (outcome) {
                completion(std::move(outcome->name_suggestions));
                return;
            }
            // The error is a variant. get_if gives null when it holds something other than an
            // EngineAPIError, and such an error then takes the failure branch.
            const auto* error = std::get_if<EngineAPIError>(&outcome.error());
            if (error && error->kind == EngineAPIError::Kind::notFound)
                completion(QList<NameSuggestion>());
            else
                completion(std::unexpected(outcome.error()));
        });
}

// Sends the user's answer to a merge suggestion. Yes and no use the same endpoint and differ only
// in `accept`, so true in the completion means that the answer was delivered, not that the persons
// were merged.
void EngineClient::acceptMerge(const QString& mergeID, bool accept, std::function<void(bool)> completion)
{
    requestJSON(QStringLiteral("POST"), QStringLiteral("/persons/merge"),
                QJsonObject{{QStringLiteral("merge_id"), mergeID}, {QStringLiteral("accept"), accept}},
                RequestTimeout::s10, true, {}, succeeded(std::move(completion)));
}

// Names the merge in the path and sends no body. The id goes through pathSegment because it
// becomes one segment of the URL, between "merges/" and "/reconsider".
void EngineClient::reconsiderMerge(const QString& mergeID, std::function<void(bool)> completion)
{
    requestJSON(QStringLiteral("POST"),
                QStringLiteral("/persons/merges/") + pathSegment(mergeID) + QStringLiteral("/reconsider"), std::nullopt,
                RequestTimeout::s10, true, {}, succeeded(std::move(completion)));
}

// Here the suggestion id is part of the path and only the answer is in the body, unlike
// acceptMerge, which puts both in the body. Refusing is a normal request with `accept` set to
// false.
void EngineClient::acceptNameSuggestion(const QString& suggestionID, bool accept, std::function<void(bool)> completion)
{
    requestJSON(QStringLiteral("POST"), QStringLiteral("/persons/name-suggestions/") + pathSegment(suggestionID),
                QJsonObject{{QStringLiteral("accept"), accept}}, RequestTimeout::s10, true, {},
                succeeded(std::move(completion)));
}

// Asks the server to text a code to `phone` and sends the consent version along with it. The
// completion gets the phone as the server returned it, which need not be spelled like the
// argument, and only if the reply has "sent" set to true.
void EngineClient::startPhoneMessaging(const QString& phone, PhoneCompletion completion)
{
    // Never resent: a second start would text a second code.
    requestJSON(
        QStringLiteral("POST"), QStringLiteral("/api/v1/messaging/phone/start"),
        QJsonObject{{QStringLiteral("phone"), phone}, {QStringLiteral("consent"), QLatin1String(kSmsConsentVersion)}},
        RequestTimeout::s10, false, {}, [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
            completion(acceptedPhone(outcome, QStringLiteral("sent")));
        });
}

// Second step after startPhoneMessaging: sends the phone with the code the user received. It is
// not resent either, and success depends on "verified" being true in the reply, so a reply without
// that flag reaches the caller as an error.
void EngineClient::confirmPhoneMessaging(const QString& phone, const QString& code, PhoneCompletion completion)
{
    requestJSON(QStringLiteral("POST"), QStringLiteral("/api/v1/messaging/phone/confirm"),
                QJsonObject{{QStringLiteral("phone"), phone}, {QStringLiteral("code"), code}}, RequestTimeout::s10,
                false, {}, [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    completion(acceptedPhone(outcome, QStringLiteral("verified")));
                });
}

// Unlinks a phone and reports whether the server removed it, with a text only when the request
// itself failed. The caller must therefore cope with false and no message, which is what a
// successful reply without a true "removed" gives.
void EngineClient::unlinkPhoneMessaging(const QString& phone, RemovalCompletion completion)
{
    // Copied out of m_env so that the reply callback does not need the client, which may be gone
    // by then. If the hook is unset, the general error description is used.
    auto message = m_env.hooks.mobileVerificationMessage;
    requestJSON(QStringLiteral("POST"), QStringLiteral("/api/v1/messaging/phone/unlink"),
                QJsonObject{{QStringLiteral("phone"), phone}}, RequestTimeout::s10, false, {},
                [message, completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome) {
                        completion(false, message ? message(outcome.error()) : description(outcome.error()));
                        return;
                    }
                    const QJsonValue removed = outcome->value(QStringLiteral("removed"));
                    completion(removed.isBool() && removed.toBool(), std::nullopt);
                });
}

// Gives or withdraws consent on the same path. Giving it is a POST with the consent version and
// the source in the body; withdrawing is a DELETE with the source in the query and no version. In
// both cases the caller receives the status from the server's reply, or the error.
void EngineClient::textConsent(bool consent, const QString& source,
                               std::function<void(RequestOutcome<TextConsentStatus>)> completion)
{
    if (consent) {
        const QJsonObject body{{QStringLiteral("version"), QLatin1String(kTextSuggestionsConsentVersion)},
                               {QStringLiteral("source"), source}};
        request<TextConsentStatus>(QStringLiteral("POST"), kTextConsentPath, body, RequestTimeout::s10, false, {},
                                   std::move(completion));
        return;
    }
    request<TextConsentStatus>(QStringLiteral("DELETE"),
                               withQuery(kTextConsentPath, {{QStringLiteral("source"), source}}), std::nullopt,
                               RequestTimeout::s10, false, {}, std::move(completion));
}

// Removes an address and turns the differing replies into one flag and an optional text. Success
// requires the exact status "removed"; a request that succeeds with any other body still ends in
// false, with the best explanation found in it.
void EngineClient::removeEmail(const QString& email, RemovalCompletion completion)
{
    requestJSON(QStringLiteral("POST"), QStringLiteral("/user/remove_email"),
                QJsonObject{{QStringLiteral("email"), email}}, RequestTimeout::s10, true, {},
                [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome) {
                        completion(false, description(outcome.error()));
                        return;
                    }
                    // Comparing JSON values also compares their types, so a missing status or one
                    // that is not a string does not match.
                    if (outcome->value(QStringLiteral("status")) == QJsonValue(QStringLiteral("removed"))) {
                        completion(true, std::nullopt);
                        return;
                    }
                    // "detail" wins over "error", and a value that is not a string is passed over.
                    // {"detail": 5, "error": "in use"} therefore reports "in use", and a reply
                    // with neither text falls through to "Unexpected response".
                    for (const char* key : {"detail", "error"}) {
                        const QJsonValue text = outcome->value(QLatin1String(key));
                        if (text.isString()) {
                            completion(false, text.toString());
                            return;
                        }
                    }
                    completion(false, QStringLiteral("Unexpected response"));
                });
}

// Failures are logged here because the caller only sees an empty optional and cannot tell why the
// card is missing.
void EngineClient::fetchContactCard(std::function<void(std::optional<ContactCard>)> completion)
{
    request<ContactCard>(QStringLiteral("GET"), QStringLiteral("/user/contact_card"), std::nullopt, RequestTimeout::s10,
                         true, {}, [completion = std::move(completion)](RequestOutcome<ContactCard> outcome) {
                             if (!outcome) {
                                 logFailure(QStringLiteral("contact_card"), outcome.error());
                                 completion(std::nullopt);
                                 return;
                             }
                             completion(std::move(*outcome));
                         });
}

// A failure arrives as an empty list, the same as having no connections; the difference shows only
// in the log. A caller that must tell the two apart needs a different completion type.
void EngineClient::fetchCrossTenantConnections(std::function<void(QList<CrossTenantConnection>)> completion)
{
    request<CrossTenantConnectionsResponse>(
        QStringLiteral("GET"), QStringLiteral("/cross_tenant/connections"), std::nullopt, RequestTimeout::s10, true, {},
        [completion = std::move(completion)](RequestOutcome<CrossTenantConnectionsResponse> outcome) {
            if (!outcome) {
                logFailure(QStringLiteral("cross_tenant/connections"), outcome.error());
                completion({});
                return;
            }
            completion(std::move(outcome->connections));
        });
}

void EngineClient::removeCrossTenantConnection(const QString& peerUserID, const std::optional<QString>& reason,
                                               std::function<void(bool)> completion)
{
    QJsonObject body{{QStringLiteral("peer_user_id"), peerUserID}};
    // The key is left out altogether for a missing or empty reason, so the server never gets an
    // empty string under it.
    if (reason && !reason->isEmpty())
        body.insert(QStringLiteral("reason"), *reason);
    requestJSON(QStringLiteral("POST"), QStringLiteral("/cross_tenant/remove_connection"), body, RequestTimeout::s10,
                true, {}, [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome)
                        logFailure(QStringLiteral("cross_tenant/remove_connection"), outcome.error());
                    // Any successful reply counts as removed; its body is not looked at.
                    completion(outcome.has_value());
                });
}

} // namespace orvane
