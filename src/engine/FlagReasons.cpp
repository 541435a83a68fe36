/*
 * Translates flag reasons and summary halves between enum values, the codes used in requests and
 * the texts shown to the user. Each reason type has one constexpr table, and rows picks it by
 * type, so the shared templates need no switch per type. allCases and reasonFromRawValue walk the
 * table, while rawValue and label index into it through rowOf; wireCode and reasonCode build on
 * rawValue. Row order therefore matters twice: it is the menu order and also the lookup index.
 */
#include "engine/FlagReasons.h"

#include "foundation/text/UnicodeText.h"

#include <span>

namespace orvane {

namespace {

template <class R>
struct ReasonRow {
    // Must match the row's own position, because rowOf goes by index and never compares this
    // field.
    R reason;
    const char* raw;
    const char* label;
};

// Rows in declaration order.
constexpr ReasonRow<TierFlagReason> kTierRows[] = {
    {TierFlagReason::tooClose, "too_close", "Too close"},
    {TierFlagReason::tooFar, "too_far", "Too far"},
    {TierFlagReason::dontKnowThem, "dont_know_them", "I don't know them"},
    {TierFlagReason::other, "other", "Something else"},
    {TierFlagReason::unspecified, "", "Just wrong"},
};

// Raw values must be unique within one table, as reasonFromRawValue stops at the first match; a
// code such as "stale" may recur in another table.
constexpr ReasonRow<FactFlagReason> kFactRows[] = {
    {FactFlagReason::notAboutMe, "not_about_me", "Not about me"},
    {FactFlagReason::stale, "stale", "Was true, not any more"},
    {FactFlagReason::tooStrong, "too_strong", "Too strong"},
    {FactFlagReason::neverSaid, "never_said", "I never said this"},
    {FactFlagReason::wrongDates, "wrong_dates", "The dates are wrong"},
    {FactFlagReason::badInference, "bad_inference", "The inference is wrong"},
    {FactFlagReason::other, "other", "Something else"},
    {FactFlagReason::unspecified, "", "Just wrong"},
};

// Two rows share a line here and count from left to right: wrongTone is index 2 and madeUp is
// index 3.
constexpr ReasonRow<SummaryFlagReason> kSummaryRows[] = {
    {SummaryFlagReason::notThem, "not_them", "Not about them"}, {SummaryFlagReason::stale, "stale", "Out of date"},
    {SummaryFlagReason::wrongTone, "wrong_tone", "Wrong tone"}, {SummaryFlagReason::madeUp, "made_up", "Made up"},
    {SummaryFlagReason::other, "other", "Something else"},      {SummaryFlagReason::wrong, "wrong", "Just wrong"},
};

constexpr ReasonRow<ExpertiseFlagReason> kExpertiseRows[] = {
    {ExpertiseFlagReason::notThem, "not_them", "Not about them"},
    {ExpertiseFlagReason::overstated, "overstated", "Overstated"},
    {ExpertiseFlagReason::stale, "stale", "Out of date"},
    {ExpertiseFlagReason::madeUp, "made_up", "Made up"},
    {ExpertiseFlagReason::other, "other", "Something else"},
    {ExpertiseFlagReason::wrong, "wrong", "Just wrong"},
};

constexpr ReasonRow<RecommendationFlagReason> kRecommendationRows[] = {
    {RecommendationFlagReason::notThem, "not_them", "Someone else said it"},
    {RecommendationFlagReason::notARecommendation, "not_a_recommendation", "Not a recommendation"},
    {RecommendationFlagReason::madeUp, "made_up", "Made up"},
    {RecommendationFlagReason::other, "other", "Something else"},
    {RecommendationFlagReason::wrong, "wrong", "Just wrong"},
};

// Declared without a general body, so a reason type that has no specialisation below fails at link
// time.
template <class R>
std::span<const ReasonRow<R>> rows();
template <>
std::span<const ReasonRow<TierFlagReason>> rows()
{
    return kTierRows;
}
template <>
std::span<const ReasonRow<FactFlagReason>> rows()
{
    return kFactRows;
}
template <>
std::span<const ReasonRow<SummaryFlagReason>> rows()
{
    return kSummaryRows;
}
template <>
std::span<const ReasonRow<ExpertiseFlagReason>> rows()
{
    return kExpertiseRows;
}
template <>
std::span<const ReasonRow<RecommendationFlagReason>> rows()
{
    return kRecommendationRows;
}

// For example, FactFlagReason::tooStrong has the value 2 and reads kFactRows[2]. The index is not
// range-checked, so the reason must be a declared case, and a new case needs its row at the same
// position.
template <class R>
const ReasonRow<R>& rowOf(R reason)
{
    // The tables list every case at the index of its value.
    return rows<R>()[static_cast<std::size_t>(reason)];
}

template <class R>
std::optional<QString> wireCodeOf(R reason)
{
    const QString raw = rawValue(reason);
    return raw.isEmpty() ? std::nullopt : std::optional(raw);
}

} // namespace

template <FlagReason R>
const QList<R>& allCases()
{
    // Built on the first call and kept from then on, so callers may hold the returned reference.
    static const QList<R> cases = [] {
        QList<R> out;
        for (const auto& row : rows<R>())
            out.append(row.reason);
        return out;
    }();
    return cases;
}

template <FlagReason R>
QString rawValue(R reason)
{
    return QString::fromLatin1(rowOf(reason).raw);
}

template <FlagReason R>
QString label(R reason)
{
    return QString::fromUtf8(rowOf(reason).label);
}

template <FlagReason R>
std::optional<R> reasonFromRawValue(const QString& raw)
{
    for (const auto& row : rows<R>()) {
        if (raw == QLatin1StringView(row.raw))
            return row.reason;
    }
    return std::nullopt;
}

// The template bodies live in this source file, so each reason type is instantiated explicitly for
// other source files to link against. A new type needs a table, a rows specialisation, a line here
// and a place in the FlagReason concept.
#define ORVANE_FLAG_REASON(R)                                                                                          \
    template const QList<R>& allCases<R>();                                                                            \
    template QString rawValue<R>(R);                                                                                   \
    template QString label<R>(R);                                                                                      \
    template std::optional<R> reasonFromRawValue<R>(const QString&);
ORVANE_FLAG_REASON(TierFlagReason)
ORVANE_FLAG_REASON(FactFlagReason)
ORVANE_FLAG_REASON(SummaryFlagReason)
ORVANE_FLAG_REASON(ExpertiseFlagReason)
ORVANE_FLAG_REASON(RecommendationFlagReason)
#undef ORVANE_FLAG_REASON

std::optional<QString> wireCode(TierFlagReason reason)
{
    return wireCodeOf(reason);
}

std::optional<QString> wireCode(FactFlagReason reason)
{
    return wireCodeOf(reason);
}

// The remaining reasons, overstated, stale and other, leave the item listed.
bool dropsItem(ExpertiseFlagReason reason)
{
    return reason == ExpertiseFlagReason::notThem || reason == ExpertiseFlagReason::madeUp
           || reason == ExpertiseFlagReason::wrong;
}

QString rawValue(SummaryHalf half)
{
    return half == SummaryHalf::essence ? QStringLiteral("essence") : QStringLiteral("recent");
}

// For example, essence with madeUp gives "essence_made_up".
QString reasonCode(SummaryHalf half, SummaryFlagReason reason)
{
    return rawValue(half) + u'_' + rawValue(reason);
}

bool fitsDisplayedSnapshot(const QString& text)
{
    // The limit counts scalars, not UTF-16 units: 200 emoji outside the basic plane have a size()
    // of 400 and still fit.
    return !text.isEmpty() && scalarCount(text) <= kDisplayedTextLimit;
}

} // namespace orvane
