/*
 * Decodes the graph set-up reply and turns it into the texts and yes/no answers the canvas needs.
 * The field tables at the top map JSON keys to members, and the decode methods hand over to them.
 * After that everything is computed from the stored strings: state picks the main branch, reason
 * refines it, and each source's own status drives its line. Texts for unknown states and statuses
 * fall back to a neutral "Checking" wording. Durations go through formatSetupDuration, with the
 * current time passed in by the caller.
 */
#include "engine/GraphSetup.h"

#include "foundation/json/Fields.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/RelativeAge.h"

#include <QStringList>

#include <array>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

const auto kRunFields = json::fields<GraphSetup::Run>(json::required("status", &GraphSetup::Run::status),
                                                      json::optional("started_at", &GraphSetup::Run::started_at),
                                                      json::optional("completed_at", &GraphSetup::Run::completed_at),
                                                      json::optional("duration_s", &GraphSetup::Run::duration_s));

// Only the key and status are required; times and counts may be missing, and statusLine has a
// wording for each such gap.
const auto kSourceFields = json::fields<GraphSetup::Source>(
    json::required("source", &GraphSetup::Source::source), json::required("status", &GraphSetup::Source::status),
    json::optional("started_at", &GraphSetup::Source::started_at),
    json::optional("completed_at", &GraphSetup::Source::completed_at),
    json::optional("duration_s", &GraphSetup::Source::duration_s),
    json::optional("accepted_count", &GraphSetup::Source::accepted_count),
    json::optional("pending_calls", &GraphSetup::Source::pending_calls));

const auto kGraphSetupFields = json::fields<GraphSetup>(
    json::required("state", &GraphSetup::state), json::optional("started_at", &GraphSetup::started_at),
    json::optional("completed_at", &GraphSetup::completed_at), json::optional("duration_s", &GraphSetup::duration_s),
    json::required("sources", &GraphSetup::sources), json::required("scoring", &GraphSetup::scoring),
    json::optional("reason", &GraphSetup::reason));

// An absent value matches no text, so callers can test reason without checking first that it is
// there.
bool is(const std::optional<QString>& value, const char* text)
{
    return value && *value == QLatin1String(text);
}

// The locale sets the digit grouping: 1200 becomes "1,200" in US English.
QString count(qint64 value, const QLocale& locale)
{
    return locale.toString(value);
}

} // namespace

std::optional<QString> formatSetupDuration(const std::optional<QString>& started_at,
                                           const std::optional<QString>& completed_at,
                                           const std::optional<double>& duration_s, const QDateTime& now)
{
    double seconds = 0;
    // A given duration wins even when both timestamps are present.
    if (duration_s) {
        seconds = *duration_s;
    } else {
        const auto start = parseISODate(started_at);
        if (!start)
            return std::nullopt;
        // A missing or unreadable end counts as still running, so the result grows with now.
        const QDateTime end = parseISODate(completed_at).value_or(now);
        seconds = static_cast<double>(start->msecsTo(end)) / 1000.0;
    }
    // Has to come before the conversion to an integer, which is undefined for NaN and infinity.
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double whole = std::floor(seconds);
    // Beyond any real set-up, but kept within range of the integer below.
    constexpr double kLongest = 1e15;
    // A negative span, such as a start later than now when clocks disagree, shows as "0s". The
    // upper clamp is applied while the value is still a double, because converting one that is out
    // of range is undefined.
    const qint64 s = whole <= 0 ? 0 : static_cast<qint64>(std::min(whole, kLongest));
    if (s <= 59)
        return QStringLiteral("%1s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    // Seconds are dropped from one hour on: 3900 gives 3900 / 3600 = 1 and 300 / 60 = 5, so "1h
    // 5m".
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
}

json::Decoded<GraphSetup::Run> GraphSetup::Run::decode(const QJsonValue& value)
{
    return kRunFields.decode(value);
}

json::Decoded<GraphSetup::Source> GraphSetup::Source::decode(const QJsonValue& value)
{
    return kSourceFields.decode(value);
}

json::Decoded<GraphSetup> GraphSetup::decode(const QJsonValue& value)
{
    return kGraphSetupFields.decode(value);
}

// Pending calls are tested first and override every status, even "completed". For a completed
// source with 1200 items and a duration of 65 seconds, US English gives "1,200 imported · 1m 5s".
QString GraphSetup::Source::statusLine(const QDateTime& now, const QLocale& locale) const
{
    // A count of zero falls through to the wording by status.
    if (pending_calls && *pending_calls >= 1) {
        return count(*pending_calls, locale)
               + (*pending_calls == 1 ? QStringLiteral(" call") : QStringLiteral(" calls"))
               + QStringLiteral(" pending · retries automatically");
    }
    const std::optional<QString> imported = accepted_count ? std::optional(count(*accepted_count, locale)
                                                                           + QStringLiteral(" imported"))
                                                           : std::nullopt;
    const std::optional<QString> took = formatSetupDuration(started_at, completed_at, duration_s, now);
    QStringList parts;
    if (status == QLatin1String("completed")) {
        parts.append(imported.value_or(QStringLiteral("Imported")));
        // With only a start time, took would run up to now and keep growing for an import that has
        // ended, so an end or a duration must be present.
        if (took && (completed_at || duration_s))
            parts.append(*took);
        return parts.join(QStringLiteral(" · "));
    }
    if (status == QLatin1String("running")) {
        parts.append(imported.value_or(QStringLiteral("Importing")));
        // Here a span measured up to now is wanted, and "elapsed" marks it as unfinished.
        if (took)
            parts.append(*took + QStringLiteral(" elapsed"));
        return parts.join(QStringLiteral(" · "));
    }
    if (status == QLatin1String("off"))
        return QStringLiteral("Off");
    if (status == QLatin1String("blocked"))
        return QStringLiteral("Needs access");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Import needs retry");
    if (status == QLatin1String("unavailable"))
        return QStringLiteral("Not available");
    if (status == QLatin1String("waiting") || status == QLatin1String("pending"))
        return QStringLiteral("Waiting to import");
    return QStringLiteral("Checking import status");
}

// The two excluded reasons mean that set-up is waiting for the user's choice or for late call
// records, not working. Because of them this is never true together with ringsReady or
// needsSourceChoice.
bool GraphSetup::isInProgress() const
{
    const bool building = state == QLatin1String("waiting") || state == QLatin1String("importing")
                          || state == QLatin1String("scoring");
    return building && !is(reason, "sources_not_chosen") && !is(reason, "waiting_for_calls");
}

// Rings also count as ready while the state is still "scoring", provided the scoring run itself
// has completed and only call records are outstanding.
bool GraphSetup::ringsReady() const
{
    return state == QLatin1String("ready")
           || (state == QLatin1String("scoring") && is(reason, "waiting_for_calls")
               && scoring.status == QLatin1String("completed"));
}

// The reason counts in any state here, whereas headline and detail look at "sources_not_chosen"
// only under "waiting".
bool GraphSetup::needsSourceChoice() const
{
    return state == QLatin1String("blocked") || state == QLatin1String("failed") || is(reason, "sources_not_chosen");
}

QString GraphSetup::headline() const
{
    if (state == QLatin1String("importing"))
        return QStringLiteral("Importing your history");
    if (state == QLatin1String("scoring")) {
        if (is(reason, "waiting_for_calls"))
            return QStringLiteral("Your rings are taking shape");
        if (is(reason, "waiting_for_scoring_slot"))
            return QStringLiteral("Waiting to score your rings");
        if (is(reason, "building_relationships"))
            return QStringLiteral("Building relationship history");
        if (is(reason, "preparing_people"))
            return QStringLiteral("Merging people across sources");
        // Covers a scoring state with no reason or with one not listed above.
        return QStringLiteral("Placing people in your rings");
    }
    if (state == QLatin1String("ready"))
        return QStringLiteral("Your rings are ready");
    if (state == QLatin1String("blocked"))
        return QStringLiteral("Graph setup needs attention");
    if (state == QLatin1String("failed"))
        return QStringLiteral("Graph setup needs a retry");
    if (state == QLatin1String("waiting")) {
        if (is(reason, "sources_not_chosen"))
            return QStringLiteral("Choose your sources");
        return QStringLiteral("Waiting to build your graph");
    }
    return QStringLiteral("Checking graph setup");
}

QString GraphSetup::detail(const QLocale& locale) const
{
    if (state == QLatin1String("ready"))
        return QStringLiteral("Ring placements use your imported history. Summaries continue afterward.");
    if (state == QLatin1String("scoring") && is(reason, "waiting_for_calls")) {
        // The first source in list order that carries a count supplies the number; counts are not
        // added up. If none carries one, the text speaks of 1 call.
        qint64 pending = 1;
        for (const Source& source : sources) {
            if (source.pending_calls) {
                pending = *source.pending_calls;
                break;
            }
        }
        return QStringLiteral("Your imported history has been scored. ") + count(pending, locale)
               + (pending == 1 ? QStringLiteral(" call is") : QStringLiteral(" calls are"))
               + QStringLiteral(" pending; rings will update automatically when the remaining call history arrives. "
                                "Placements are still provisional.");
    }
    if (state == QLatin1String("scoring") && is(reason, "waiting_for_scoring_slot"))
        return QStringLiteral("Your history is ready. Scoring is queued and will retry automatically. Ring placements "
                              "are still provisional.");
    if (state == QLatin1String("blocked") || state == QLatin1String("failed")) {
        // This reason points to scoring, not to source access, so the text does not send the user
        // to Settings.
        if (is(reason, "scoring_needs_attention"))
            return QStringLiteral("Ring scoring couldn't finish. Ring placements are still provisional.");
        return QStringLiteral("Open Settings to check source access and retry. Ring placements are still provisional.");
    }
    if (state == QLatin1String("waiting") && is(reason, "sources_not_chosen"))
        return QStringLiteral("Choose the sources Nembry can read in Settings.");
    // Reached while importing, in scoring or waiting with other reasons, and for an unknown state.
    return QStringLiteral("People and ring placements update as your history is imported and scored. Summaries "
                          "continue afterward.");
}

// Uses the duration of the whole set-up, not that of the scoring run. No timestamps are passed on,
// so without duration_s the time is left out, and now has no effect on the text.
QString GraphSetup::scoringLine(const QDateTime& now) const
{
    // The set-up's time, said as past: "scoring" read as still under way, and "ready in" as a countdown that never
    // moved.
    if (const auto took = formatSetupDuration(std::nullopt, std::nullopt, duration_s, now))
        return QStringLiteral("Rings ready \u00B7 took ") + *took;
    return QStringLiteral("Rings ready");
}

// A line reads like "iMessage: 1,200 imported · 1m 5s"; a completed source with calls pending
// shows the pending text instead.
QString GraphSetup::sourceLines(const QDateTime& now, const QLocale& locale) const
{
    QStringList lines;
    for (const Source& source : sources) {
        if (source.status == QLatin1String("completed"))
            lines.append(sourceDisplayName(source.source) + QStringLiteral(": ") + source.statusLine(now, locale));
    }
    return lines.join(u'\n');
}

QString sourceDisplayName(const QString& key)
{
    // "gmail:someone@example.com": one account of a kind; the address keeps its case.
    if (const qsizetype colon = key.indexOf(u':'); colon > 0) {
        // The part before the first colon holds no further colon, so the recursion goes one level
        // deep. Later colons stay in the account, "gmail:" gives plain "Gmail", and a key that
        // starts with a colon skips this branch.
        const QString kind = sourceDisplayName(key.left(colon));
        const QString account = key.mid(colon + 1);
        return account.isEmpty() ? kind : kind + QStringLiteral(" (") + account + u')';
    }
    // Several keys may share a name, as safari and chrome do. Keys must be written in lower case,
    // since they are compared with the lowered input, and the array size must follow the number of
    // rows.
    static const std::array<std::pair<const char*, const char*>, 11> kNames = {{
        {"imessage", "iMessage"},
        {"whatsapp", "WhatsApp"},
        {"gmail", "Gmail"},
        {"browser", "Browser"},
        {"safari", "Browser"},
        {"chrome", "Browser"},
        {"chrome_ext", "Chrome Extension"},
        {"contacts", "Contacts"},
        {"ios_calls", "Call history"},
        {"calls", "Call history"},
        {"whatsapp_calls", "WhatsApp calls"},
    }};
    const QString lower = lowercased(key);
    for (const auto& [match, name] : kNames) {
        if (lower == QLatin1String(match))
            return QString::fromLatin1(name);
    }
    // Receives the key as given, not the lowered copy.
    return labelWords(key);
}

} // namespace orvane
