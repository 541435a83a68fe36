/*
 * Decodes learned facts and decides how much of each can be shown or sent back with a flag.
 * Subject, value and paraphrase may arrive sealed, so they pass through readableText() or a helper
 * built on the same idea before they are displayed. A readable paraphrase takes precedence over
 * the structured fields, both in displayText() and in displayedSnapshot(), and a change to that
 * precedence has to be made in both.
 */
#include "commerce/CommerceFact.h"

#include "engine/FlagReasons.h"
#include "foundation/json/Fields.h"
#include "foundation/text/SealedText.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace orvane {

namespace {

// Only the key and the kind are required, which leaves displayText() a last resort when nothing
// else can be read.
const auto kFactFields = json::fields<CommerceFact>(
    json::required("fact_key", &CommerceFact::fact_key), json::required("kind", &CommerceFact::kind),
    json::optional("subject", &CommerceFact::subject), json::optional("value", &CommerceFact::value),
    json::optional("paraphrase", &CommerceFact::paraphrase), json::optional("polarity", &CommerceFact::polarity),
    json::optional("durability", &CommerceFact::durability), json::optional("confidence", &CommerceFact::confidence),
    json::optional("observation_count", &CommerceFact::observation_count),
    json::optional("status", &CommerceFact::status), json::optional("stated_by", &CommerceFact::stated_by));

const auto kFactsResponseFields = json::fields<CommerceFactsResponse>(
    json::required("facts", &CommerceFactsResponse::facts));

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
    return kFactsResponseFields.decode(value);
}

QJsonObject CommerceFactsResponse::encode() const
{
    return kFactsResponseFields.encode(*this);
}

std::optional<QString> CommerceFact::readableParaphrase() const
{
    return readableText(paraphrase);
}

QString CommerceFact::displayText() const
{
    if (auto readable = readableParaphrase())
        return *std::move(readable);
    if (auto structured = structuredText(subject, value, polarity))
        return *std::move(structured);
    return fact_key;
}

// An absent or unknown `stated_by` matches none of the three values and gives no attribution.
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

QJsonObject CommerceFact::displayedSnapshot() const
{
    QJsonObject shown{{QStringLiteral("kind"), kind}};
    const auto insertIfPresent = [&](const QString& key, const std::optional<QString>& text) {
        if (text && !text->isEmpty())
            shown.insert(key, *text);
    };
    // Whether the paraphrase is readable picks the branch, not whether it fits. An overlong one is
    // omitted without falling back to subject and value, which the page did not show.
    if (const auto readable = readableParaphrase()) {
        // A paraphrase too long to send still stands for the structured fields.
        if (fitsDisplayedSnapshot(*readable))
            shown.insert(QStringLiteral("paraphrase"), *readable);
    } else {
        // Each field is judged separately, so a sealed subject does not keep a readable value out.
        // The pairs hold pointers, which avoids copying the texts.
        for (const auto& [key, text] :
             {std::pair{QStringLiteral("subject"), &subject}, std::pair{QStringLiteral("value"), &value}})
            if (const auto readable = readableText(*text); readable && fitsDisplayedSnapshot(*readable))
                shown.insert(key, *readable);
        insertIfPresent(QStringLiteral("polarity"), polarity);
    }
    insertIfPresent(QStringLiteral("stated_by"), stated_by);
    if (confidence) {
        // Two decimals, halves away from zero; JSON has no room for what is not finite.
        const double rounded = std::round(*confidence * 100) / 100;
        // Checked after rounding, so a finite number that overflows when multiplied by 100 is
        // dropped too. An ordinary 0.876 becomes 87.6, then 88, and is sent as 0.88.
        if (std::isfinite(rounded))
            shown.insert(QStringLiteral("confidence"), rounded);
    }
    return shown;
}

// One sealed text is enough, so a fact can be sealed and still have a readable paraphrase to
// display.
bool CommerceFact::isSealed() const
{
    for (const auto* text : {&subject, &value, &paraphrase})
        if (*text && isSealedText(**text))
            return true;
    return false;
}

} // namespace orvane
