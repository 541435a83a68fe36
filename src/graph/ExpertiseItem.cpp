/*
 * Reads and writes expertise records as JSON and words them for display. Field tables drive the
 * conversions, while fixed tables turn the service's codes for level, basis and category into
 * text. Codes are stored as plain strings and looked up only when a label is asked for, so an
 * unknown code does not fail the lookup but yields no label or, for a category, a title made from
 * the code. summaryLine combines the level and basis labels, and flagKeyParts relies on
 * evidenceLines to leave blank evidence out.
 */
#include "graph/ExpertiseItem.h"

#include "foundation/json/CompactWriter.h"
#include "foundation/json/FastReader.h"
#include "foundation/json/Fields.h"
#include "foundation/text/UnicodeText.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kExpertiseEvidenceFields = json::fields<ExpertiseEvidence>(
    json::required("text", &ExpertiseEvidence::text), json::optional("source", &ExpertiseEvidence::source));

const auto kExpertiseItemFields = json::fields<ExpertiseItem>(
    json::required("id", &ExpertiseItem::id), json::required("domain", &ExpertiseItem::domain),
    json::optional("category", &ExpertiseItem::category), json::optional("level", &ExpertiseItem::level),
    json::optional("basis", &ExpertiseItem::basis), json::optional("evidence", &ExpertiseItem::evidence));

// An item may lack its evidence, but a reply must carry its status and items; only generated_at
// may be missing.
const auto kUserExpertiseResponseFields = json::fields<UserExpertiseResponse>(
    json::required("status", &UserExpertiseResponse::status),
    json::optional("generated_at", &UserExpertiseResponse::generated_at),
    json::required("items", &UserExpertiseResponse::items));

// One basis code with its two phrasings; basisLabel picks between them by its owner flag.
struct BasisWording {
    const char* code;
    const char* owner;
    const char* other;
};

// Codes and wordings must stay within Latin-1, because basisLabel reads them through Latin-1
// conversions.
constexpr BasisWording kBasisWordings[] = {
    {"works_in", "you work in it", "works in it"},
    {"practice", "you practice it", "practices it"},
    {"advises_others", "you advise others", "advises others"},
    {"others_defer", "others defer to you", "others defer to them"},
    {"credential", "you hold a credential", "holds a credential"},
};

} // namespace

json::Decoded<ExpertiseEvidence> ExpertiseEvidence::decode(const QJsonValue& value)
{
    return kExpertiseEvidenceFields.decode(value);
}

bool ExpertiseEvidence::decodeFast(json::FastValue& value, ExpertiseEvidence& out)
{
    return json::readFast(kExpertiseEvidenceFields, value, out);
}

void ExpertiseEvidence::encodeCompact(json::CompactWriter& out) const
{
    json::writeCompact(kExpertiseEvidenceFields, out, *this);
}

QJsonObject ExpertiseEvidence::encode() const
{
    return kExpertiseEvidenceFields.encode(*this);
}

size_t qHash(const ExpertiseEvidence& e, size_t seed) noexcept
{
    return RecordHash(seed).add(e.text).add(e.source).value();
}

json::Decoded<ExpertiseItem> ExpertiseItem::decode(const QJsonValue& value)
{
    return kExpertiseItemFields.decode(value);
}

bool ExpertiseItem::decodeFast(json::FastValue& value, ExpertiseItem& out)
{
    return json::readFast(kExpertiseItemFields, value, out);
}

void ExpertiseItem::encodeCompact(json::CompactWriter& out) const
{
    json::writeCompact(kExpertiseItemFields, out, *this);
}

QJsonObject ExpertiseItem::encode() const
{
    return kExpertiseItemFields.encode(*this);
}

std::optional<QString> ExpertiseItem::levelLabel() const
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("enthusiast"), QStringLiteral("Enthusiast")},
        {QStringLiteral("practitioner"), QStringLiteral("Practitioner")},
        {QStringLiteral("professional"), QStringLiteral("Professional")},
        {QStringLiteral("authority"), QStringLiteral("Authority")},
    };
    if (!level)
        return std::nullopt;
    // The match is exact, without trimming or case folding, and an unknown code gives none instead
    // of showing the raw code as categoryTitle would.
    const auto found = labels.constFind(*level);
    return found == labels.cend() ? std::nullopt : std::optional(*found);
}

std::optional<QString> ExpertiseItem::basisLabel(bool owner) const
{
    if (!basis)
        return std::nullopt;
    for (const BasisWording& wording : kBasisWordings) {
        if (*basis == QLatin1StringView(wording.code))
            return QString::fromLatin1(owner ? wording.owner : wording.other);
    }
    return std::nullopt;
}

// With level "authority" and basis "credential" the owner reads "Authority · you hold a
// credential", and anyone else "Authority · holds a credential". A missing or unknown code drops
// its part and the separator with it.
QString ExpertiseItem::summaryLine(bool owner) const
{
    QStringList parts;
    if (const auto levelText = levelLabel())
        parts.append(*levelText);
    if (const auto basisText = basisLabel(owner))
        parts.append(*basisText);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QList<ExpertiseEvidence> ExpertiseItem::evidenceLines() const
{
    QList<ExpertiseEvidence> lines;
    // A missing list is read as an empty one, so callers need not tell the two apart.
    for (const ExpertiseEvidence& entry : evidence.value_or(QList<ExpertiseEvidence>())) {
        // Trimming serves the test only; the entry is copied with its original spacing.
        if (!trimmed(entry.text).isEmpty())
            lines.append(entry);
    }
    return lines;
}

const QHash<QString, QString>& ExpertiseItem::categoryTitles()
{
    // Built on the first call and shared by later ones, which is why a reference can be returned.
    static const QHash<QString, QString> titles{
        {QStringLiteral("tech"), QStringLiteral("Technology")},
        {QStringLiteral("business_finance"), QStringLiteral("Business & finance")},
        {QStringLiteral("health_fitness"), QStringLiteral("Health & fitness")},
        {QStringLiteral("food_drink"), QStringLiteral("Food & drink")},
        {QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("fashion_beauty"), QStringLiteral("Fashion & beauty")},
        {QStringLiteral("outdoors_travel"), QStringLiteral("Outdoors & travel")},
        {QStringLiteral("music_arts"), QStringLiteral("Music & arts")},
        {QStringLiteral("sports"), QStringLiteral("Sports")},
        {QStringLiteral("parenting_family"), QStringLiteral("Family & parenting")},
        {QStringLiteral("auto"), QStringLiteral("Cars")},
        {QStringLiteral("science_academia"), QStringLiteral("Science & academia")},
        {QStringLiteral("law_medicine"), QStringLiteral("Law & medicine")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return titles;
}

QString ExpertiseItem::categoryTitle(const QString& code)
{
    if (const auto found = categoryTitles().constFind(code); found != categoryTitles().cend())
        return *found;
    // An unlisted code still gets a title: "pet_care" becomes "pet care", then "Pet care".
    QString spaced = code;
    spaced.replace(u'_', u' ');
    const QString first = firstGrapheme(spaced);
    // The first character may take several UTF-16 units, so the rest starts at its size rather
    // than at 1.
    return uppercased(first) + spaced.mid(first.size());
}

QStringList ExpertiseItem::flagKeyParts(const QString& tag) const
{
    QStringList texts;
    for (const ExpertiseEvidence& entry : evidenceLines())
        texts.append(entry.text);
    // Always five parts in a fixed order: a missing level or basis becomes an empty string rather
    // than shifting the later ones. The id, the category and the evidence sources are left out, so
    // a change to those alone keeps the same key.
    return {tag, domain, level.value_or(QString()), basis.value_or(QString()), texts.join(QChar(0x1E))};
}

json::Decoded<UserExpertiseResponse> UserExpertiseResponse::decode(const QJsonValue& value)
{
    return kUserExpertiseResponseFields.decode(value);
}

QJsonObject UserExpertiseResponse::encode() const
{
    return kUserExpertiseResponseFields.encode(*this);
}

// Covers the six fields that the defaulted equality compares. A new field left out here would
// still give equal items equal hashes, but items differing only in it would collide.
size_t qHash(const ExpertiseItem& item, size_t seed) noexcept
{
    return RecordHash(seed)
        .add(item.id)
        .add(item.domain)
        .add(item.category)
        .add(item.level)
        .add(item.basis)
        .add(item.evidence)
        .value();
}

} // namespace orvane
