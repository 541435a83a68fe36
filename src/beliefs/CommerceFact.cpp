/*
 * Converts facts and the response that lists them to and from JSON, and derives the texts shown
 * for a fact. One field table per type drives both decoding and encoding, so the two directions
 * cannot drift apart. The display methods work on the decoded members and pass over texts that
 * cannot be read.
 */
#include "beliefs/CommerceFact.h"

#include "beliefs/SealedText.h"
#include "foundation/json/Fields.h"

#include <QStringList>

namespace orvane {

namespace {

// The strings are the JSON keys, so changing one changes what is read and what is written. Only
// fact_key and kind are required.
const auto kFactFields = json::fields<CommerceFact>(
    json::required("fact_key", &CommerceFact::fact_key),
    json::required("kind", &CommerceFact::kind),
    json::optional("subject", &CommerceFact::subject),
    json::optional("value", &CommerceFact::value),
    json::optional("paraphrase", &CommerceFact::paraphrase),
    json::optional("polarity", &CommerceFact::polarity),
    json::optional("durability", &CommerceFact::durability),
    json::optional("confidence", &CommerceFact::confidence),
    json::optional("observation_count", &CommerceFact::observation_count),
    json::optional("status", &CommerceFact::status),
    json::optional("stated_by", &CommerceFact::stated_by));

const auto kResponseFields = json::fields<CommerceFactsResponse>(json::required("facts", &CommerceFactsResponse::facts));

} // namespace

json::Decoded<CommerceFact> CommerceFact::decode(const QJsonValue& value)
{
    return kFactFields.decode(value);
}

QJsonObject CommerceFact::encode() const
{
    return kFactFields.encode(*this);
}

json::Decoded<CommerceFactsResponse> CommerceFactsResponse::decode(const QJsonValue& value)
{
    return kResponseFields.decode(value);
}

QJsonObject CommerceFactsResponse::encode() const
{
    return kResponseFields.encode(*this);
}

std::optional<QString> CommerceFact::readableParaphrase() const
{
    return readableText(paraphrase);
}

// Tries the paraphrase, then subject and value with their polarity, and ends with the key, which
// is a required field and so there for every decoded fact.
QString CommerceFact::displayText() const
{
    if (auto readable = readableParaphrase())
        return *std::move(readable);
    if (auto structured = structuredText(subject, value, polarity))
        return *std::move(structured);
    return fact_key;
}

// An absent stated_by equals none of these strings, so it ends without an attribution, just like
// an unknown value.
std::optional<QString> CommerceFact::attribution() const
{
    if (stated_by == QStringLiteral("self"))
        return QStringLiteral("you said it");
    if (stated_by == QStringLiteral("other"))
        return QStringLiteral("someone else said it");
    if (stated_by == QStringLiteral("mixed"))
        return QStringLiteral("you and others said it");
    return std::nullopt;
}

bool CommerceFact::isSealed() const
{
    // One sealed text is enough, even if the others are readable, so a fact can be sealed and
    // still have a proper displayText(). Absent texts are skipped.
    for (const auto* text : {&subject, &value, &paraphrase})
        if (*text && isSealedText(**text))
            return true;
    return false;
}

} // namespace orvane
