/*
 * Converts beliefs, headlines and the reply that carries them from and to JSON, and turns a
 * belief's raw fields into the short texts shown to the user. One field table per type serves both
 * decode and encode. The display text and readable inference also feed the flag key and the
 * displayed snapshot, so a change in how they are chosen alters what a flag carries. Date texts
 * pass through one parser before they are shown or sent, and an unparsable date is treated as
 * absent. The time line takes its "last said" part from relativePhrase, which counts whole
 * calendar steps from the largest unit down.
 */
#include "commerce/CommerceBelief.h"

#include "foundation/json/Fields.h"
#include "foundation/text/RelativeDateTime.h"
#include "foundation/text/SealedText.h"
#include "foundation/text/Trim.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/PartialDate.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orvane {

namespace {

// Only the key and the category are required; the rest may be absent and then stay empty. A member
// missing from this table would be neither read nor written, as both directions go through it.
const auto kBeliefFields = json::fields<CommerceBelief>(
    json::required("belief_key", &CommerceBelief::belief_key), json::required("category", &CommerceBelief::category),
    json::optional("about", &CommerceBelief::about), json::optional("statement", &CommerceBelief::statement),
    json::optional("inference", &CommerceBelief::inference), json::optional("subject", &CommerceBelief::subject),
    json::optional("value", &CommerceBelief::value), json::optional("polarity", &CommerceBelief::polarity),
    json::optional("time_shape", &CommerceBelief::time_shape),
    json::optional("evidence_state", &CommerceBelief::evidence_state),
    json::optional("status_now", &CommerceBelief::status_now), json::optional("since", &CommerceBelief::since),
    json::optional("until", &CommerceBelief::until), json::optional("event_start", &CommerceBelief::event_start),
    json::optional("event_end", &CommerceBelief::event_end),
    json::optional("first_said_ms", &CommerceBelief::first_said_ms),
    json::optional("last_said_ms", &CommerceBelief::last_said_ms),
    json::optional("message_count", &CommerceBelief::message_count),
    json::optional("conversation_count", &CommerceBelief::conversation_count),
    json::optional("month_count", &CommerceBelief::month_count),
    json::optional("stated_by", &CommerceBelief::stated_by), json::optional("confidence", &CommerceBelief::confidence),
    json::optional("notability", &CommerceBelief::notability),
    json::optional("is_history", &CommerceBelief::is_history),
    json::optional("names_date", &CommerceBelief::names_date));

const auto kHeadlineFields = json::fields<BeliefHeadline>(json::required("rank", &BeliefHeadline::rank),
                                                          json::optional("statement", &BeliefHeadline::statement),
                                                          json::optional("inference", &BeliefHeadline::inference),
                                                          json::optional("belief_keys", &BeliefHeadline::belief_keys));

const auto kBeliefsResponseFields = json::fields<CommerceBeliefsResponse>(
    json::required("ready", &CommerceBeliefsResponse::ready),
    json::optional("headlines", &CommerceBeliefsResponse::headlines),
    json::optional("beliefs", &CommerceBeliefsResponse::beliefs),
    json::optional("generated_at", &CommerceBeliefsResponse::generated_at));

// A middle dot between spaces, shared by the mentions line and the time line so that both read
// alike.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// An empty optional equals no text, so a missing status counts as not upcoming.
bool isUpcoming(const std::optional<QString>& statusNow)
{
    return statusNow == QStringLiteral("upcoming");
}

// Absent and unparsable texts both give no date, so callers need a single test and never show or
// send a malformed date.
std::optional<PartialDate> readDate(const std::optional<QString>& text)
{
    return text ? PartialDate::parse(*text) : std::nullopt;
}

// Whole steps of `add` from `from` towards `to` (in the direction `sign`) that do not pass `to`.
// A search bracketed around the guess from the average step, so a far moment, or one beyond the
// calendar's range, costs a few dozen steps at most.
template <class Add>
qint64 wholeSteps(const QDateTime& from, const QDateTime& to, int sign, double averageStepSecs, Add add)
{
    // Tells whether `steps` units from `from` land beyond `to`. An invalid date counts as beyond,
    // which keeps the search inside the calendar's range. Landing exactly on `to` does not pass,
    // so an exact month counts as one.
    const auto passes = [&](qint64 steps) {
        // No unit is counted past an int, so the calendar's year and month steps stay in range.
        if (steps > std::numeric_limits<int>::max())
            return true;
        const QDateTime next = add(from, steps * sign);
        return !next.isValid() || (sign > 0 ? next > to : next < to);
    };
    // The average only seeds the search, as real months and years differ in length; the exact
    // count comes from `add`.
    const qint64 guess = qint64(double(std::abs(from.secsTo(to))) / averageStepSecs);
    qint64 low = std::max<qint64>(0, guess - 2); // the largest count known not to pass
    // When even the lower guess passes, the search restarts from zero. Zero steps cannot pass,
    // because `sign` points from `from` to `to` and both are valid.
    if (passes(low))
        low = 0;
    qint64 high = guess + 2; // a count known to pass
    // `high` starts at 2 or more, so doubling grows it, and the loop ends at the latest once it
    // exceeds an int.
    while (!passes(high))
        high = high * 2;
    // Halves the gap while `low` does not pass and `high` does, until they are neighbours. From 15
    // March 2024 back to 10 January is 65 days, so the guess is 2 months, `low` 0 and `high` 4.
    // Two months back is 15 January, not yet past, so `low` becomes 2; three is 15 December, past,
    // so `high` becomes 3 and the result is 2.
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        (passes(middle) ? high : low) = middle;
    }
    return low;
}

} // namespace

json::Decoded<CommerceBelief> CommerceBelief::decode(const QJsonValue& value)
{
    return kBeliefFields.decode(value);
}

QJsonObject CommerceBelief::encode() const
{
    return kBeliefFields.encode(*this);
}

json::Decoded<BeliefHeadline> BeliefHeadline::decode(const QJsonValue& value)
{
    return kHeadlineFields.decode(value);
}

QJsonObject BeliefHeadline::encode() const
{
    return kHeadlineFields.encode(*this);
}

json::Decoded<CommerceBeliefsResponse> CommerceBeliefsResponse::decode(const QJsonValue& value)
{
    return kBeliefsResponseFields.decode(value);
}

QJsonObject CommerceBeliefsResponse::encode() const
{
    return kBeliefsResponseFields.encode(*this);
}

// Falls through three sources in order, the last of which needs only the category, so there is
// text even when the statement, subject and value cannot be read.
QString CommerceBelief::displayText() const
{
    if (const auto readable = readableText(statement))
        return *readable;
    if (auto structured = structuredText(subject, value, polarity))
        return *std::move(structured);
    // The title is lowercased to sit inside the sentence: "body" has the title "Body & health" and
    // gives "A body & health fact".
    return QStringLiteral("A ") + lowercased(categoryTitle(category)) + QStringLiteral(" fact");
}

std::optional<QString> CommerceBelief::readableInference() const
{
    return readableText(inference);
}

// One sealed text is enough, even if displayText finds another source it can read. Absent texts
// are skipped before they are dereferenced.
bool CommerceBelief::isSealed() const
{
    for (const auto* text : {&statement, &inference, &subject, &value})
        if (*text && isSealedText(**text))
            return true;
    return false;
}

// "self", a missing value and unknown values all give nothing, so a line appears only for the two
// cases named here.
std::optional<QString> CommerceBelief::attribution() const
{
    if (stated_by == QStringLiteral("other"))
        return QStringLiteral("someone else said this");
    if (stated_by == QStringLiteral("mixed"))
        return QStringLiteral("you and others said this");
    return std::nullopt;
}

QStringList CommerceBelief::flagKeyParts(const std::optional<QString>& tag) const
{
    return {tag.value_or(QString()), displayText(), readableInference().value_or(QString()),
            QString::number(last_said_ms.value_or(0))};
}

// Applies the same date and label conditions as the page texts, but stores the raw keys and dates
// behind them. A text that does not fit the snapshot is left out whole, not shortened.
QJsonObject CommerceBelief::displayedSnapshot() const
{
    QJsonObject shown{{QStringLiteral("category"), category}};
    if (const QString text = displayText(); fitsDisplayedSnapshot(text))
        shown.insert(QStringLiteral("statement"), text);
    if (const auto readable = readableInference(); readable && fitsDisplayedSnapshot(*readable))
        shown.insert(QStringLiteral("inference"), *readable);
    // Parsing serves only as the test here; what goes in is the text as it was received.
    const auto insertDate = [&](const QString& key, const std::optional<QString>& text) {
        if (readDate(text))
            shown.insert(key, *text);
    };
    // A readable event start selects the event pair, as in timeLine. Without one, event_end is
    // ignored even if it is readable, and the span is used.
    if (readDate(event_start)) {
        insertDate(QStringLiteral("event_start"), event_start);
        insertDate(QStringLiteral("event_end"), event_end);
    } else {
        insertDate(QStringLiteral("since"), since);
        insertDate(QStringLiteral("until"), until);
    }
    // A label exists only for a present and known key, so the dereference below has a value, and a
    // key the page has no label for is not reported as shown.
    if (timeShapeLabel(time_shape))
        shown.insert(QStringLiteral("time_shape"), *time_shape);
    if (evidenceLabel(evidence_state))
        shown.insert(QStringLiteral("evidence_state"), *evidence_state);
    // Attribution is given only for "other" and "mixed", so stated_by holds a value here and
    // "self" is not sent.
    if (attribution())
        shown.insert(QStringLiteral("stated_by"), *stated_by);
    return shown;
}

std::optional<QString> CommerceBelief::mentionsLine() const
{
    // Without at least one message there is no line at all, even when a chat count is present.
    if (!message_count || *message_count < 1)
        return std::nullopt;
    QString line = *message_count == 1 ? QStringLiteral("1 mention")
                                       : QString::number(*message_count) + QStringLiteral(" mentions");
    // A chat count that is absent or below 1 drops only this part; 7 messages with 0 chats give "7
    // mentions".
    if (conversation_count && *conversation_count >= 1)
        line += kSeparator
                + (*conversation_count == 1 ? QStringLiteral("1 chat")
                                            : QString::number(*conversation_count) + QStringLiteral(" chats"));
    return line;
}

// Puts the dates first, then either "upcoming" or when it was last said. An event start takes
// precedence over the since and until dates, which are then not shown.
std::optional<QString> CommerceBelief::timeLine(const QDateTime& now) const
{
    QStringList parts;
    if (const auto start = readDate(event_start)) {
        const QString range = PartialDate::rangeText(*start, readDate(event_end));
        // A recurring event reads as its next occurrence; the range is built from the start and,
        // where it is readable, the end.
        parts.append(time_shape == QStringLiteral("recurring") ? QStringLiteral("next ") + range : range);
    } else {
        if (const auto from = readDate(since))
            parts.append((isUpcoming(status_now) ? QStringLiteral("from ") : QStringLiteral("since ")) + from->text());
        if (const auto to = readDate(until))
            parts.append(QStringLiteral("until ") + to->text());
    }
    // An upcoming belief shows its status in place of "last said". A timestamp of 0 or less counts
    // as missing, so no phrase is counted from the epoch.
    if (isUpcoming(status_now))
        parts.append(QStringLiteral("upcoming"));
    else if (last_said_ms && *last_said_ms >= 1)
        parts.append(QStringLiteral("last said ") + relativePhrase(QDateTime::fromMSecsSinceEpoch(*last_said_ms), now));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(kSeparator);
}

// The titles are built once, on first use. Keys match exactly, so "Money" would miss the table and
// take the path for unknown keys.
QString CommerceBelief::categoryTitle(const QString& category)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("rules"), QStringLiteral("Rules")},   {QStringLiteral("body"), QStringLiteral("Body & health")},
        {QStringLiteral("setup"), QStringLiteral("Setup")},   {QStringLiteral("stack"), QStringLiteral("Stack")},
        {QStringLiteral("habits"), QStringLiteral("Habits")}, {QStringLiteral("pursuits"), QStringLiteral("Pursuits")},
        {QStringLiteral("taste"), QStringLiteral("Taste")},   {QStringLiteral("money"), QStringLiteral("Money")},
        {QStringLiteral("people"), QStringLiteral("People")}, {QStringLiteral("plans"), QStringLiteral("Plans")},
    };
    if (const auto found = titles.constFind(category); found != titles.cend())
        return *found;
    // Underscores become spaces before trimming, so "home_office" gives the words "home office" to
    // capitalize, while an empty key or one made only of underscores ends as "Other".
    const QString words = trimSpacesAndTabs(QString(category).replace(u'_', u' '));
    return words.isEmpty() ? QStringLiteral("Other") : capitalizedWords(words);
}

// Unknown keys get no label, unlike categories, which fall back to the key's words.
// displayedSnapshot relies on this to decide whether to send the key.
std::optional<QString> CommerceBelief::timeShapeLabel(const std::optional<QString>& timeShape)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("permanent"), QStringLiteral("Always")},
        {QStringLiteral("until_changed"), QStringLiteral("Until it changes")},
        {QStringLiteral("recurring"), QStringLiteral("Recurring")},
        {QStringLiteral("one_off"), QStringLiteral("One-off")},
        {QStringLiteral("evolving"), QStringLiteral("Changing")},
    };
    if (!timeShape)
        return std::nullopt;
    if (const auto found = labels.constFind(*timeShape); found != labels.cend())
        return *found;
    return std::nullopt;
}

// Follows the same rule as timeShapeLabel: absent or unknown gives nothing, and the snapshot then
// leaves the key out.
std::optional<QString> CommerceBelief::evidenceLabel(const std::optional<QString>& evidenceState)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("corroborated"), QStringLiteral("Said many times")},
        {QStringLiteral("single"), QStringLiteral("Said once")},
        {QStringLiteral("superseded"), QStringLiteral("Replaced")},
        {QStringLiteral("exception"), QStringLiteral("Has an exception")},
        {QStringLiteral("contested"), QStringLiteral("Said both ways")},
    };
    if (!evidenceState)
        return std::nullopt;
    if (const auto found = labels.constFind(*evidenceState); found != labels.cend())
        return *found;
    return std::nullopt;
}

QString relativePhrase(const QDateTime& moment, const QDateTime& now)
{
    // The step search needs two valid times, so an invalid one yields the zero-seconds phrase
    // instead.
    if (!moment.isValid() || !now.isValid())
        return relativeDateTimeText(0, RelativeUnit::seconds);
    // Counted in the app's zone, so "1 month" follows the calendar, not a fixed number of days.
    const QTimeZone zone = effectiveTimeZone();
    const QDateTime from = now.toTimeZone(zone);
    const QDateTime to = moment.toTimeZone(zone);
    // Equal moments count as forward; every unit then finds zero steps and the final return
    // applies.
    const int sign = to >= from ? 1 : -1;
    struct Step {
        RelativeUnit unit;
        double averageSecs;
        QDateTime (*add)(const QDateTime&, qint64);
    };
    constexpr double kDay = 86400;
    // The order from large to small decides the unit. Ten days ago has no whole year or month but
    // one whole week, so the result is -1 weeks and the other three days are dropped. Narrowing to
    // int loses nothing, as wholeSteps tries no count beyond an int.
    static const Step steps[] = {
        {RelativeUnit::years, 365.2425 * kDay, [](const QDateTime& t, qint64 n) { return t.addYears(int(n)); }},
        {RelativeUnit::months, 30.436875 * kDay, [](const QDateTime& t, qint64 n) { return t.addMonths(int(n)); }},
        {RelativeUnit::weeks, 7 * kDay, [](const QDateTime& t, qint64 n) { return t.addDays(n * 7); }},
        {RelativeUnit::days, kDay, [](const QDateTime& t, qint64 n) { return t.addDays(n); }},
        {RelativeUnit::hours, 3600, [](const QDateTime& t, qint64 n) { return t.addSecs(n * 3600); }},
        {RelativeUnit::minutes, 60, [](const QDateTime& t, qint64 n) { return t.addSecs(n * 60); }},
        {RelativeUnit::seconds, 1, [](const QDateTime& t, qint64 n) { return t.addSecs(n); }},
    };
    // The largest unit with a whole step in the difference names it.
    for (const Step& step : steps)
        if (const qint64 count = wholeSteps(from, to, sign, step.averageSecs, step.add); count > 0)
            return relativeDateTimeText(count * sign, step.unit);
    // Reached when less than one whole second separates the two moments.
    return relativeDateTimeText(0, RelativeUnit::seconds);
}

// Works by exclusion, so a reason added to the enumeration later is offered for facts unless it is
// also named here.
QList<FactFlagReason> offeredForFacts(const QList<FactFlagReason>& reasons)
{
    QList<FactFlagReason> offered;
    for (const FactFlagReason reason : reasons)
        if (reason != FactFlagReason::wrongDates && reason != FactFlagReason::badInference)
            offered.append(reason);
    return offered;
}

} // namespace orvane
