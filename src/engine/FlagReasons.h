#pragma once

#include <QList>
#include <QString>

#include <concepts>
#include <optional>

namespace orvane {

// A text goes into a flag's "displayed" snapshot only when it is not empty and has at most this many
// Unicode scalars; a longer one is left out, never shortened.
inline constexpr qsizetype kDisplayedTextLimit = 256;

// Whether `text` may go into a flag's "displayed" snapshot.
bool fitsDisplayedSnapshot(const QString& text);

// Why a person's closeness tier (ring placement) is wrong.
enum class TierFlagReason { tooClose, tooFar, dontKnowThem, other, unspecified };

// Why a learned fact or belief about the user is wrong.
enum class FactFlagReason { notAboutMe, stale, tooStrong, neverSaid, wrongDates, badInference, other, unspecified };

// Why one of a person's two summaries is wrong. "Just wrong" is the ordinary case `wrong`; there is no
// unspecified reason here.
enum class SummaryFlagReason { notThem, stale, wrongTone, madeUp, other, wrong };

// Why an expertise item is wrong. The row words `notThem` for the owner itself; `label` gives the wording
// for another person.
enum class ExpertiseFlagReason { notThem, overstated, stale, madeUp, other, wrong };

// Why a recommendation someone is said to have made is wrong.
enum class RecommendationFlagReason { notThem, notARecommendation, madeUp, other, wrong };

// Which of a person's two summaries a summary flag is about.
enum class SummaryHalf { essence, recent };

// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class R>
concept FlagReason = std::same_as<R, TierFlagReason> || std::same_as<R, FactFlagReason> || std::same_as<
    R, SummaryFlagReason> || std::same_as<R, ExpertiseFlagReason> || std::same_as<R, RecommendationFlagReason>;
// clang-format on

// Every case in declaration order; menus keep this order whatever the server sends.
template <FlagReason R>
const QList<R>& allCases();

// The raw value; "" for `unspecified`.
template <FlagReason R>
QString rawValue(R reason);

// The text that menus, check panels and "noted" lines show.
template <FlagReason R>
QString label(R reason);

// The case whose raw value equals `raw` exactly, letter case included; "" is `unspecified` where
// that case exists and no case otherwise.
template <FlagReason R>
std::optional<R> reasonFromRawValue(const QString& raw);

// What a flag request carries as its reason: the raw value, none for `unspecified`.
std::optional<QString> wireCode(TierFlagReason reason);
std::optional<QString> wireCode(FactFlagReason reason);

// A recorded flag with this reason takes the item off the owner's list.
bool dropsItem(ExpertiseFlagReason reason);

// "essence" or "recent".
QString rawValue(SummaryHalf half);
// The code a summary flag carries: the half, "_" and the reason ("recent_wrong_tone").
QString reasonCode(SummaryHalf half, SummaryFlagReason reason);

} // namespace orvane
