/*
 * Converts a pick from and to JSON, derives its identity, and merges a repeated copy into the one
 * already held. The three "brings" tests are called on the incoming pick with the held one as
 * argument, and together they decide whether the held product is touched at all. The merge works
 * on a copy and returns it, so neither pick changes.
 */
#include "commerce/CommerceBuyerPick.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// No key is required, so the code that reads a pick must expect each member to be empty.
const auto kPickFields = json::fields<CommerceBuyerPick>(
    json::optional("rank", &CommerceBuyerPick::rank), json::optional("candidate_id", &CommerceBuyerPick::candidateId),
    json::optional("prepared", &CommerceBuyerPick::prepared), json::optional("tag", &CommerceBuyerPick::tag),
    json::optional("product", &CommerceBuyerPick::product), json::optional("reasons", &CommerceBuyerPick::reasons),
    json::optional("over_usual_band", &CommerceBuyerPick::overUsualBand),
    json::optional("band", &CommerceBuyerPick::band), json::optional("people", &CommerceBuyerPick::people),
    json::optional("route", &CommerceBuyerPick::route),
    json::optional("owners_one_line", &CommerceBuyerPick::ownersOneLine),
    json::optional("detail_url", &CommerceBuyerPick::detailUrl),
    json::optional("store_note", &CommerceBuyerPick::storeNote), json::optional("near", &CommerceBuyerPick::near),
    json::optional("gap", &CommerceBuyerPick::gap), json::optional("trade_off", &CommerceBuyerPick::tradeOff),
    json::optional("versus_of", &CommerceBuyerPick::versusOf));

// Treats absent and empty alike, which the identity and the merge tests rely on.
bool filled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Never clears a held value. Presence alone counts, so an incoming empty text or false does
// replace what is held.
template <class T>
void takeIfPresent(std::optional<T>& into, const std::optional<T>& from)
{
    if (from)
        into = from;
}

} // namespace

json::Decoded<CommerceBuyerPick> CommerceBuyerPick::decode(const QJsonValue& value)
{
    return kPickFields.decode(value);
}

QJsonObject CommerceBuyerPick::encode() const
{
    return kPickFields.encode(*this);
}

// Empty texts are passed over like absent ones: an empty candidate_id and url with the title "Desk
// lamp" give "Desk lamp".
QString CommerceBuyerPick::id() const
{
    if (filled(candidateId))
        return *candidateId;
    if (product) {
        if (filled(product->url))
            return *product->url;
        if (filled(product->title))
            return *product->title;
    }
    return {};
}

// A changed brand under the same title counts as new too, and so does a brand missing on only one
// side.
bool CommerceBuyerPick::bringsNewTitle(const CommerceBuyerPick& current) const
{
    if (!product || !filled(product->title))
        return false;
    if (!current.product)
        return true;
    return !current.product->title || current.product->title != product->title
           || current.product->brand != product->brand;
}

// True only when the held pick has no usable image, so a different image alone is no reason to
// merge.
bool CommerceBuyerPick::bringsImage(const CommerceBuyerPick& current) const
{
    return product && filled(product->imageUrl) && !(current.product && filled(current.product->imageUrl));
}

bool CommerceBuyerPick::bringsNewStoreNote(const CommerceBuyerPick& current) const
{
    return filled(storeNote) && current.storeNote != storeNote;
}

CommerceBuyerPick CommerceBuyerPick::merged(const CommerceBuyerPick& incoming) const
{
    // All three tests compare against the held pick as it was, before the copy below starts to
    // change.
    const bool newTitle = incoming.bringsNewTitle(*this);
    const bool image = incoming.bringsImage(*this);
    const bool newStoreNote = incoming.bringsNewStoreNote(*this);
    const std::optional<CommerceBuyerPickProduct>& theirs = incoming.product;

    CommerceBuyerPick m = *this;
    // A held pick without a product keeps none, whatever the incoming one brings.
    if ((newTitle || image || newStoreNote) && m.product) {
        CommerceBuyerPickProduct& p = *m.product;
        if (newTitle) {
            // A new title implies that the incoming product exists, so it can be dereferenced
            // without a test here; a new store note implies no such thing, hence the test further
            // down.
            p.title = theirs->title;
            takeIfPresent(p.brand, theirs->brand);
        }
        // The store fields only come along with a new store note.
        if (newStoreNote && theirs) {
            takeIfPresent(p.merchantDomain, theirs->merchantDomain);
            takeIfPresent(p.merchantName, theirs->merchantName);
            takeIfPresent(p.url, theirs->url);
            takeIfPresent(p.openUrl, theirs->openUrl);
            takeIfPresent(p.affiliateDisclosure, theirs->affiliateDisclosure);
        }
        // A held empty address counts as no image, so the image that caused the merge replaces it.
        const std::optional<QString> theirImage = theirs ? theirs->imageUrl : std::nullopt;
        // An absent address takes whatever came, possibly nothing; a filled one stays even if
        // another arrives.
        if (!p.imageUrl || (p.imageUrl->isEmpty() && filled(theirImage)))
            p.imageUrl = theirImage;
    }
    // The held line wins here, whereas the fields below take the incoming value when there is one.
    if (!m.ownersOneLine)
        m.ownersOneLine = incoming.ownersOneLine;
    takeIfPresent(m.detailUrl, incoming.detailUrl);
    takeIfPresent(m.storeNote, incoming.storeNote);
    takeIfPresent(m.near, incoming.near);
    takeIfPresent(m.gap, incoming.gap);
    // The trade-off and what it is set against go as a pair.
    if (!tradeOff) {
        // Both are assigned even if absent, so a held versusOf never stays beside another pick's
        // trade-off.
        m.tradeOff = incoming.tradeOff;
        m.versusOf = incoming.versusOf;
    }
    return m;
}

} // namespace orvane
