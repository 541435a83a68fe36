/*
 * Converts a person linked to a pick from and to JSON, and shortens a name to its first word.
 */
#include "commerce/CommerceBuyerPickPerson.h"

#include "foundation/json/Fields.h"

#include <QStringList>

namespace orvane {

namespace {

// Kind, name and line must be present; the other details may be absent.
const auto kPersonFields = json::fields<CommerceBuyerPickPerson>(
    json::required("kind", &CommerceBuyerPickPerson::kind), json::required("name", &CommerceBuyerPickPerson::name),
    json::required("line", &CommerceBuyerPickPerson::line),
    json::optional("person_id", &CommerceBuyerPickPerson::personId),
    json::optional("purchased_ago", &CommerceBuyerPickPerson::purchasedAgo),
    json::optional("sentiment_label", &CommerceBuyerPickPerson::sentimentLabel),
    json::optional("domain", &CommerceBuyerPickPerson::domain),
    json::optional("level", &CommerceBuyerPickPerson::level));

} // namespace

QString firstName(const QString& name)
{
    // Skipping empty parts keeps leading or doubled spaces from giving an empty word: "  Mary Ann"
    // gives "Mary". A name of spaces only has no words and comes back unchanged.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? name : words.first();
}

json::Decoded<CommerceBuyerPickPerson> CommerceBuyerPickPerson::decode(const QJsonValue& value)
{
    return kPersonFields.decode(value);
}

QJsonObject CommerceBuyerPickPerson::encode() const
{
    return kPersonFields.encode(*this);
}

} // namespace orvane
