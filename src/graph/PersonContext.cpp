/*
 * Turns the reply about one person into records and picks out the entries a panel can show. A
 * field table per record type drives both decoding routes and, in the other direction, encoding,
 * so a key is spelled in one place. Decoding keeps the texts as they came. Whether a text can be
 * shown is worked out on demand by the visible* methods, which the list methods of
 * PersonContextResponse use as filters. The records hold no cached result, so a changed field
 * shows up in the next call.
 */
#include "graph/PersonContext.h"

#include "foundation/json/FastReader.h"
#include "foundation/json/Fields.h"
#include "foundation/text/SealedText.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

// An entry can't be used without its id and kind, since kind decides between openLoops() and
// threads(). The other keys may be missing, and a missing what simply keeps the loop out of both
// lists.
const auto kPersonLoopFields = json::fields<PersonLoop>(
    json::required("id", &PersonLoop::id), json::required("kind", &PersonLoop::kind),
    json::optional("what", &PersonLoop::what), json::optional("owner", &PersonLoop::owner),
    json::optional("status", &PersonLoop::status), json::optional("since", &PersonLoop::since));

const auto kPersonFactFields = json::fields<PersonFact>(
    json::required("id", &PersonFact::id), json::optional("fact", &PersonFact::fact),
    json::optional("about", &PersonFact::about), json::optional("durability", &PersonFact::durability),
    json::optional("confidence", &PersonFact::confidence), json::optional("stated_at", &PersonFact::stated_at));

const auto kPersonContextDataFields = json::fields<PersonContextData>(
    json::optional("facts", &PersonContextData::facts), json::optional("loops", &PersonContextData::loops));

// No key is required here, so a reply that lacks data, recommends or bought still decodes, and the
// list methods then return empty lists.
const auto kPersonContextResponseFields = json::fields<PersonContextResponse>(
    json::optional("person_id", &PersonContextResponse::person_id),
    json::optional("display_name", &PersonContextResponse::display_name),
    json::optional("markdown", &PersonContextResponse::markdown), json::optional("data", &PersonContextResponse::data),
    json::optional("expertise", &PersonContextResponse::expertise),
    json::optional("recommends", &PersonContextResponse::recommends),
    json::optional("bought", &PersonContextResponse::bought));

// Shared filter behind the five list methods. It copies the entries that pass, in their order, and
// takes the optional itself so that no caller has to test for a missing list first.
template <class T, class Keep>
QList<T> kept(const std::optional<QList<T>>& list, Keep keep)
{
    QList<T> out;
    if (!list)
        return out;
    for (const T& entry : *list) {
        if (keep(entry))
            out.append(entry);
    }
    return out;
}

} // namespace

// Computed from what at each call and returned as a new text; the stored what keeps its spaces, so
// encode() and the hash still see the original.
std::optional<QString> PersonLoop::visibleWhat() const
{
    return readableOnceTrimmed(what);
}

json::Decoded<PersonLoop> PersonLoop::decode(const QJsonValue& value)
{
    return kPersonLoopFields.decode(value);
}

bool PersonLoop::decodeFast(json::FastValue& value, PersonLoop& out)
{
    return json::readFast(kPersonLoopFields, value, out);
}

QJsonObject PersonLoop::encode() const
{
    return kPersonLoopFields.encode(*this);
}

// Feeds the members that the defaulted operator== compares. A member added to PersonLoop and left
// out here would only cause more collisions, but hashing something that equality ignores would
// give equal loops different hashes.
size_t qHash(const PersonLoop& l, size_t seed) noexcept
{
    return RecordHash(seed).add(l.id).add(l.kind).add(l.what).add(l.owner).add(l.status).add(l.since).value();
}

std::optional<QString> PersonFact::visibleText() const
{
    return readableOnceTrimmed(fact);
}

json::Decoded<PersonFact> PersonFact::decode(const QJsonValue& value)
{
    return kPersonFactFields.decode(value);
}

bool PersonFact::decodeFast(json::FastValue& value, PersonFact& out)
{
    return json::readFast(kPersonFactFields, value, out);
}

QJsonObject PersonFact::encode() const
{
    return kPersonFactFields.encode(*this);
}

size_t qHash(const PersonFact& f, size_t seed) noexcept
{
    return RecordHash(seed)
        .add(f.id)
        .add(f.fact)
        .add(f.about)
        .add(f.durability)
        .add(f.confidence)
        .add(f.stated_at)
        .value();
}

json::Decoded<PersonContextData> PersonContextData::decode(const QJsonValue& value)
{
    return kPersonContextDataFields.decode(value);
}

bool PersonContextData::decodeFast(json::FastValue& value, PersonContextData& out)
{
    return json::readFast(kPersonContextDataFields, value, out);
}

QJsonObject PersonContextData::encode() const
{
    return kPersonContextDataFields.encode(*this);
}

// Complement of threads() over the same list: a loop with a visible what lands in exactly one of
// the two. With kinds "thread", "ask" and "ask" whose texts are "trip", "call" and blank, this
// returns the "call" loop, threads() the "trip" loop, and the blank one is in neither.
QList<PersonLoop> PersonContextResponse::openLoops() const
{
    // Testing data first matters, as reading loops through an absent data is undefined. The
    // temporary optional made here lives until kept() has returned, so the reference it takes
    // stays valid.
    return kept(data ? data->loops : std::nullopt,
                [](const PersonLoop& l) { return l.kind != u"thread" && l.visibleWhat().has_value(); });
}

QList<PersonLoop> PersonContextResponse::threads() const
{
    // The comparison is case-sensitive, so a kind of "Thread" counts as an open loop.
    return kept(data ? data->loops : std::nullopt,
                [](const PersonLoop& l) { return l.kind == u"thread" && l.visibleWhat().has_value(); });
}

QList<PersonFact> PersonContextResponse::visibleFacts() const
{
    return kept(data ? data->facts : std::nullopt, [](const PersonFact& f) { return f.visibleText().has_value(); });
}

QList<RecommendItem> PersonContextResponse::visibleRecommends() const
{
    return kept(recommends, [](const RecommendItem& r) { return r.readableItem().has_value(); });
}

QList<BoughtItem> PersonContextResponse::visibleBought() const
{
    return kept(bought, [](const BoughtItem& b) { return b.readableProduct().has_value(); });
}

json::Decoded<PersonContextResponse> PersonContextResponse::decode(const QJsonValue& value)
{
    return kPersonContextResponseFields.decode(value);
}

bool PersonContextResponse::decodeFast(json::FastValue& value, PersonContextResponse& out)
{
    return json::readFast(kPersonContextResponseFields, value, out);
}

QJsonObject PersonContextResponse::encode() const
{
    return kPersonContextResponseFields.encode(*this);
}

} // namespace orvane
