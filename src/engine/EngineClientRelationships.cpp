// Feedback on what the server inferred, and the relationship, person and merge reads.
#include "engine/EngineClient.h"

#include "engine/FlagOutcome.h"
#include "foundation/text/UrlEncoding.h"
#include "graph/CoChannelEdge.h"
#include "graph/MergeStatusEntry.h"
#include "graph/PeerMonthlyResponse.h"
#include "graph/PersonDetail.h"
#include "graph/Relationship.h"
#include "session/ApiLogger.h"

namespace orvane {

namespace {

// Leaves the key out for both a missing and an empty text, so the server does not see an empty
// string as an answer.
void insertIfNotEmpty(QJsonObject& body, const QString& key, const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        body.insert(key, *text);
}

// The same rule for objects: a missing one and {} both leave the body unchanged.
void insertIfNotEmpty(QJsonObject& body, const QString& key, const std::optional<QJsonObject>& object)
{
    if (object && !object->isEmpty())
        body.insert(key, *object);
}

// Builds the part of the body that all feedback kinds share. `reasonAlways` decides what happens
// to an empty reason: with true, "" is sent as {"reason": ""}; with false the key is left out. An
// empty note is dropped in either case.
QJsonObject feedbackBody(const std::optional<QString>& reason, bool reasonAlways, const std::optional<QString>& note)
{
    QJsonObject body;
    if (reasonAlways && reason)
        body.insert(QStringLiteral("reason"), *reason);
    else
        insertIfNotEmpty(body, QStringLiteral("reason"), reason);
    insertIfNotEmpty(body, QStringLiteral("note"), note);
    return body;
}

// `value` under `key` in an object of its own, also when the text is empty.
std::optional<QJsonObject> displayedText(const QString& key, const std::optional<QString>& value)
{
    // A missing value gives no object at all, so the caller leaves out "displayed". An empty text
    // gives, for example, {"domain": ""}, which is sent.
    if (!value)
        return std::nullopt;
    return QJsonObject{{key, *value}};
}

// QString::number ignores the user's locale, so 1000 becomes "1000" without a group separator and
// is fit for a query.
QString decimal(qint64 value)
{
    return QString::number(value);
}

} // namespace

// Maps the outcome of a feedback request to the states a caller can act on. Any success counts as
// recorded, whatever the body says. Anything not singled out below ends as failed.
FlagOutcome EngineClient::flagOutcome(const RequestOutcome<QJsonObject>& outcome)
{
    if (outcome)
        return FlagOutcome::recorded;
    // Errors of another type in the variant, which carry no API kind, give null here and count as
    // failed.
    const auto* error = std::get_if<EngineAPIError>(&outcome.error());
    if (!error)
        return FlagOutcome::failed;
    if (error->kind == EngineAPIError::Kind::rateLimited)
        return FlagOutcome::rateLimited;
    // Only status 503 is set apart; a server error with status 500, say, falls through to failed.
    if (error->kind == EngineAPIError::Kind::serverError && error->statusCode == 503)
        return FlagOutcome::unreadable;
    return FlagOutcome::failed;
}

namespace {

// The one send of the feedback family.
void sendFeedback(EngineClient& client, const QString& kind, const QString& subjectID, const QJsonObject& body,
                  const QString& idempotencyKey, EngineClient::FlagCompletion completion)
{
    // Kind "tier" and subject "p1" give the path "/feedback/tier/p1". The request may be resent,
    // so the key from the caller travels in the header and stays the same for each attempt, which
    // lets the server recognise a repeat. A caller that retries on its own should pass the same
    // key again.
    client.requestJSON(QStringLiteral("POST"), QStringLiteral("/feedback/") + kind + u'/' + pathSegment(subjectID),
                       body, RequestTimeout::s10, true, {{QStringLiteral("Idempotency-Key"), idempotencyKey}},
                       [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                           completion(EngineClient::flagOutcome(outcome));
                       });
}

} // namespace

// Feedback on a peer's tier, where the reason is optional. Reason, note and `displayed` are each
// left out when missing or empty, so the body may be an empty object.
void EngineClient::sendTierFeedback(const QString& peerID, const std::optional<QString>& reason,
                                    const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                    const QString& idempotencyKey, FlagCompletion completion)
{
    QJsonObject body = feedbackBody(reason, false, note);
    insertIfNotEmpty(body, QStringLiteral("displayed"), displayed);
    sendFeedback(*this, QStringLiteral("tier"), peerID, body, idempotencyKey, std::move(completion));
}

// The reason is a required argument here and is sent even if empty, unlike in sendTierFeedback.
// `displayed` still follows the rule of leaving out empty objects.
void EngineClient::sendPersonSummaryFeedback(const QString& personID, const QString& reason,
                                             const std::optional<QString>& note,
                                             const std::optional<QJsonObject>& displayed, const QString& idempotencyKey,
                                             FlagCompletion completion)
{
    QJsonObject body = feedbackBody(reason, true, note);
    insertIfNotEmpty(body, QStringLiteral("displayed"), displayed);
    sendFeedback(*this, QStringLiteral("person_summary"), personID, body, idempotencyKey, std::move(completion));
}

// Takes the displayed domain as plain text and wraps it as {"displayed": {"domain": ...}}, so
// callers need not build the object themselves.
void EngineClient::sendExpertiseFeedback(const QString& expertiseID, const QString& reason,
                                         const std::optional<QString>& note, const std::optional<QString>& domain,
                                         const QString& idempotencyKey, FlagCompletion completion)
{
    QJsonObject body = feedbackBody(reason, true, note);
    // Inserted directly and not through insertIfNotEmpty: the wrapper tells a missing domain from
    // an empty one, and an empty one is still sent.
    if (const auto displayed = displayedText(QStringLiteral("domain"), domain))
        body.insert(QStringLiteral("displayed"), *displayed);
    sendFeedback(*this, QStringLiteral("expertise"), expertiseID, body, idempotencyKey, std::move(completion));
}

// Built like the expertise feedback, with the displayed text stored under "item" instead of
// "domain".
void EngineClient::sendRecommendationFeedback(const QString& recommendationID, const QString& reason,
                                              const std::optional<QString>& note, const std::optional<QString>& item,
                                              const QString& idempotencyKey, FlagCompletion completion)
{
    QJsonObject body = feedbackBody(reason, true, note);
    if (const auto displayed = displayedText(QStringLiteral("item"), item))
        body.insert(QStringLiteral("displayed"), *displayed);
    sendFeedback(*this, QStringLiteral("recommendation"), recommendationID, body, idempotencyKey,
                 std::move(completion));
}

// Follows the tier rules: the reason is optional and dropped when empty, and `displayed` is passed
// on as the caller built it unless it is empty.
void EngineClient::sendFactFeedback(const QString& factID, const std::optional<QString>& reason,
                                    const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                    const QString& idempotencyKey, FlagCompletion completion)
{
    QJsonObject body = feedbackBody(reason, false, note);
    insertIfNotEmpty(body, QStringLiteral("displayed"), displayed);
    sendFeedback(*this, QStringLiteral("fact"), factID, body, idempotencyKey, std::move(completion));
}

// Reads relationships, sending only the filters the caller set. On failure the completion gets
// nullopt, while an empty list means that the server found no match; the error itself is not
// logged here.
void EngineClient::fetchRelationships(std::optional<qint64> minTier, std::optional<qint64> maxTier,
                                      const std::optional<QString>& channel, const std::optional<QString>& context,
                                      bool includeNoise, bool includeHidden, bool onlyHidden, bool onlyDormant,
                                      std::optional<qint64> limit,
                                      std::function<void(std::optional<QList<Relationship>>)> completion)
{
    QueryItems items;
    // Tests for presence, not for value, so a minimum tier of 0 is sent as min_tier=0.
    if (minTier)
        items.append({QStringLiteral("min_tier"), decimal(*minTier)});
    if (maxTier)
        items.append({QStringLiteral("max_tier"), decimal(*maxTier)});
    // An empty but present channel or context is sent as an empty value; pass nullopt to leave out
    // the filter.
    if (channel)
        items.append({QStringLiteral("channel"), *channel});
    if (context)
        items.append({QStringLiteral("context"), *context});
    // The flags are sent only when true. False is expressed by leaving out the item, so "false"
    // never appears in the query.
    const QString yes = QStringLiteral("true");
    if (includeNoise)
        items.append({QStringLiteral("include_noise"), yes});
    if (includeHidden)
        items.append({QStringLiteral("include_hidden"), yes});
    if (onlyHidden)
        items.append({QStringLiteral("only_hidden"), yes});
    if (onlyDormant)
        items.append({QStringLiteral("only_dormant"), yes});
    if (limit)
        items.append({QStringLiteral("limit"), decimal(*limit)});
    // The "?" stays even without an item: the server reads the bare path the same way.
    request<RelationshipsResponse>(QStringLiteral("GET"), QStringLiteral("/relationships?") + queryString(items),
                                   std::nullopt, RequestTimeout::s10, true, {},
                                   [completion = std::move(completion)](RequestOutcome<RelationshipsResponse> outcome) {
                                       // The outcome was received by value, so the list can be
                                       // moved out of it instead of copied.
                                       completion(outcome ? std::optional(std::move(outcome->relationships.items))
                                                          : std::nullopt);
                                   });
}

// Reads the monthly figures of one peer. Both parameters are always sent, and `months` is passed
// on unchecked, so its range is up to the caller and the server. A failure gives nullopt.
void EngineClient::fetchPeerMonthly(const QString& peerID, qint64 months,
                                    std::function<void(std::optional<PeerMonthlyResponse>)> completion)
{
    const QString path = withQuery(QStringLiteral("/relationships/peer_monthly"),
                                   {{QStringLiteral("peer_id"), peerID}, {QStringLiteral("months"), decimal(months)}});
    request<PeerMonthlyResponse>(QStringLiteral("GET"), path, std::nullopt, RequestTimeout::s10, true, {},
                                 [completion = std::move(completion)](RequestOutcome<PeerMonthlyResponse> outcome) {
                                     completion(outcome ? std::optional(std::move(*outcome)) : std::nullopt);
                                 });
}

// min_shared is always sent, while `limit` is added only if given. As in fetchRelationships,
// nullopt means the request failed and an empty list means that no edge was found.
void EngineClient::fetchCoChannels(qint64 minShared, std::optional<qint64> limit,
                                   std::function<void(std::optional<QList<CoChannelEdge>>)> completion)
{
    QueryItems items{{QStringLiteral("min_shared"), decimal(minShared)}};
    if (limit)
        items.append({QStringLiteral("limit"), decimal(*limit)});
    request<CoChannelResponse>(QStringLiteral("GET"), withQuery(QStringLiteral("/relationships/co_channels"), items),
                               std::nullopt, RequestTimeout::s10, true, {},
                               [completion = std::move(completion)](RequestOutcome<CoChannelResponse> outcome) {
                                   completion(outcome ? std::optional(std::move(outcome->edges)) : std::nullopt);
                               });
}

// Sends a partial update: a key appears in the body only if its argument is set, so false for
// `pinned` is sent as false, whereas nullopt leaves pinning out of the request. The peer id and
// clear_overrides are always there.
void EngineClient::overrideRelationship(const QString& peerID, const std::optional<QString>& channel,
                                        std::optional<std::optional<qint64>> tierChange, std::optional<bool> pinned,
                                        std::optional<bool> muted, std::optional<bool> hidden,
                                        const std::optional<QString>& notes,
                                        const std::optional<QString>& overrideReason, bool clearOverrides,
                                        std::function<void(bool)> completion)
{
    QJsonObject body{{QStringLiteral("peer_id"), peerID}, {QStringLiteral("clear_overrides"), clearOverrides}};
    if (channel)
        body.insert(QStringLiteral("channel"), *channel);
    // The nested optional has three states. An empty outer one leaves the key out, an outer one
    // holding nullopt sends null, and one holding 3 sends 3. Flattening it to a single optional
    // would lose the difference between not mentioning the tier and sending null.
    if (tierChange)
        body.insert(QStringLiteral("user_override_tier"),
                    *tierChange ? QJsonValue(**tierChange) : QJsonValue(QJsonValue::Null));
    if (pinned)
        body.insert(QStringLiteral("user_pinned"), *pinned);
    if (muted)
        body.insert(QStringLiteral("user_muted"), *muted);
    if (hidden)
        body.insert(QStringLiteral("user_hidden"), *hidden);
    // An empty text is still sent, so the notes can be set to an empty string; only nullopt leaves
    // them out.
    if (notes)
        body.insert(QStringLiteral("user_notes"), *notes);
    if (overrideReason)
        body.insert(QStringLiteral("override_reason"), *overrideReason);
    request<OverrideResponse>(QStringLiteral("POST"), QStringLiteral("/relationships/override"), body,
                              RequestTimeout::s10, true, {},
                              [completion = std::move(completion)](RequestOutcome<OverrideResponse> outcome) {
                                  if (!outcome)
                                      logRequestFailure(QStringLiteral("Override error: "), outcome.error());
                                  // True says that the request succeeded. The contents of the
                                  // OverrideResponse are not examined or passed on.
                                  completion(outcome.has_value());
                              });
}

// The person id becomes a path segment, hence pathSegment. The error is logged here because the
// completion receives only nullopt.
void EngineClient::fetchPersonDetail(const QString& personID,
                                     std::function<void(std::optional<PersonDetail>)> completion)
{
    request<PersonDetail>(QStringLiteral("GET"), QStringLiteral("/persons/") + pathSegment(personID), std::nullopt,
                          RequestTimeout::s10, true, {},
                          [completion = std::move(completion)](RequestOutcome<PersonDetail> outcome) {
                              if (!outcome) {
                                  logRequestFailure(QStringLiteral("Person detail error: "), outcome.error());
                                  completion(std::nullopt);
                                  return;
                              }
                              completion(std::move(*outcome));
                          });
}

// Reads one page of merges with the given status. For pages of 50, the third page has limit 50 and
// offset 100. The completion is handed to the request as it is, so the caller gets the full error,
// unlike in the reads above that reduce it to nullopt.
void EngineClient::fetchMerges(const QString& status, qint64 limit, qint64 offset,
                               std::function<void(RequestOutcome<MergesListResponse>)> completion)
{
    const QString path = withQuery(QStringLiteral("/persons/merges"), {{QStringLiteral("status"), status},
                                                                       {QStringLiteral("limit"), decimal(limit)},
                                                                       {QStringLiteral("offset"), decimal(offset)}});
    request<MergesListResponse>(QStringLiteral("GET"), path, std::nullopt, RequestTimeout::s10, true, {},
                                std::move(completion));
}

} // namespace orvane
