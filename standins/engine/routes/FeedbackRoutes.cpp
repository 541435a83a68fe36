/*
 * Serves the feedback reason codes through one bearer-only GET route, answering with the stored
 * vocabularies or, when the store holds none, with a built-in set.
 */
#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// Every reason code the app knows, offered when the seed sets no vocabulary.
QJsonObject fullVocabularies()
{
    // Crosses two prefixes with six reasons into twelve codes, from "essence_not_them" to
    // "recent_wrong"; a reason added to the inner list yields two codes.
    QJsonArray summary;
    for (const char* half : {"essence", "recent"}) {
        for (const char* reason : {"not_them", "stale", "wrong_tone", "made_up", "other", "wrong"})
            summary.append(QStringLiteral("%1_%2").arg(QLatin1String(half), QLatin1String(reason)));
    }
    return {
        {QStringLiteral("commerce_fact"),
         QJsonArray{"not_about_me", "stale", "too_strong", "never_said", "wrong_dates", "bad_inference", "other"}},
        {QStringLiteral("person_tier"), QJsonArray{"too_close", "too_far", "dont_know_them", "other"}},
        {QStringLiteral("person_summary"), summary},
        {QStringLiteral("note_max_length"), 280},
    };
}

EngineReply vocabularies(EngineService& service)
{
    // Two layers: the outer one fails on a storage error, the inner one is empty when nothing was
    // seeded.
    auto seeded = service.store().feedbackVocabularies();
    if (!seeded)
        return storageFailure(seeded.error());
    // A seeded object replaces the defaults whole, so keys it lacks are not filled in.
    return jsonReply(seeded->value_or(fullVocabularies()));
}

} // namespace

void registerFeedbackRoutes(EngineService& service)
{
    // The app sends the "/feedback" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/feedback/vocabularies"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall&) { return vocabularies(service); }});
}

} // namespace orvane::engine
