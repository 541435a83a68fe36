/*
 * Checks how a health reply is decoded from JSON, encoded back, compared and hashed. Tests start
 * from one of two fixtures, a source with the required keys alone or a fully populated reply, and
 * vary a single thing at a time. Decoding must stop at the first bad source and report the kind of
 * error with a path to the key. The later tests follow a decoded value through encoding to bytes
 * and back, then check that equality and hash agree with each other.
 */
#include "graph/OAuthHealth.h"

#include "JsonText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <limits>

namespace orvane {
namespace {

using Kind = json::DecodeError::Kind;

// A reply with one source that carries only the required keys.
QJsonObject replyWith(const QJsonObject& source)
{
    return QJsonObject{{QStringLiteral("sources"), QJsonArray{source}}};
}

// Keep optional keys out of this fixture. One test compares an encoded source with exactly this
// object, and another inserts or removes one key and expects that key to be the sole cause of
// failure.
QJsonObject minimalSource()
{
    return jsonObject(R"({"source": "imessage", "connected": true, "token_status": "valid", "messages_count": 12})");
}

// The first source carries the 14 keys that encoding writes back plus `shard`, which it drops. The
// second has only the required keys, so one reply covers both shapes.
OAuthHealth fullHealth()
{
    // The count is the largest qint64, which a double cannot hold exactly, so a decoder or encoder
    // that goes through a double would show up here. The progress map mixes an integer, a
    // fraction, text, a boolean and a null.
    const auto decoded = OAuthHealth::decode(jsonObject(R"({"sources": [
        {"source": "whatsapp", "connected": true, "token_status": "valid",
         "ingestion_state_last_synced_at": "2026-12-12T19:40:00Z", "ingestion_state_last_polled_at": "2026-12-12T19:45:00.250Z",
         "ingestion_state_last_error": "rate limited", "ingestion_state_needs_reconnect": false,
         "ingestion_state_last_error_at": "2026-12-12T18:00:00Z", "messages_count": 9223372036854775807,
         "messages_oldest_ts": "2018-01-01T09:00:00Z", "messages_newest_ts": "2026-12-01T18:00:00Z",
         "active_backfill_job": {"job_id": "bf-7", "started_at": "2026-12-12T19:00:00Z",
                                 "progress": {"messages_loaded": 412, "ratio": 0.25, "phase": "history", "done": false, "eta": null}},
         "last_backfill_status": "running", "last_backfill_error": "none", "shard": 3},
        {"source": "gmail:ada@example.com", "connected": false, "token_status": "revoked", "messages_count": 0}]})"));
    EXPECT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    // ASSERT macros need a void function, so a failed decode is recorded above and an empty health
    // is returned to let the caller go on.
    return decoded.value_or(OAuthHealth{});
}

TEST(SourceHealthTest, ABadSourceFailsTheWholeReplyAtItsPath)
{
    struct Row {
        const char* name;
        const char* key;
        QJsonValue value; // undefined: the key is removed
        Kind kind;
        const char* path;
    };
    // The kinds follow one scheme: a missing key is KeyNotFound, a null is ValueNotFound, another
    // JSON type is TypeMismatch, and a number that is no whole count, such as 1.5, is
    // DataCorrupted. Optional keys may be absent, but a wrong type in one still fails the reply.
    const Row rows[] = {
        {"count missing", "messages_count", QJsonValue(QJsonValue::Undefined), Kind::KeyNotFound,
         "sources[0].messages_count"},
        {"count null", "messages_count", QJsonValue(QJsonValue::Null), Kind::ValueNotFound,
         "sources[0].messages_count"},
        {"count as text", "messages_count", QStringLiteral("12"), Kind::TypeMismatch, "sources[0].messages_count"},
        {"count with a fraction", "messages_count", 1.5, Kind::DataCorrupted, "sources[0].messages_count"},
        {"source missing", "source", QJsonValue(QJsonValue::Undefined), Kind::KeyNotFound, "sources[0].source"},
        {"connected as number", "connected", 1, Kind::TypeMismatch, "sources[0].connected"},
        {"token status null", "token_status", QJsonValue(QJsonValue::Null), Kind::ValueNotFound,
         "sources[0].token_status"},
        {"optional of the wrong type", "ingestion_state_needs_reconnect", QStringLiteral("yes"), Kind::TypeMismatch,
         "sources[0].ingestion_state_needs_reconnect"},
        {"optional time as number", "messages_oldest_ts", 1700000000.5, Kind::TypeMismatch,
         "sources[0].messages_oldest_ts"},
        {"job without id", "active_backfill_job", jsonObject(R"({"progress": {}})"), Kind::KeyNotFound,
         "sources[0].active_backfill_job.job_id"},
        {"progress not an object", "active_backfill_job", jsonObject(R"({"job_id": "j", "progress": [1]})"),
         Kind::TypeMismatch, "sources[0].active_backfill_job.progress"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject source = minimalSource();
        // A null value goes through the insert branch and stays in the object, so the decoder sees
        // missing and null as two different inputs.
        if (row.value.isUndefined())
            source.remove(QString::fromLatin1(row.key));
        else
            source.insert(QString::fromLatin1(row.key), row.value);
        const auto decoded = OAuthHealth::decode(replyWith(source));
        // Reading error() from a result that holds a value is undefined, so the test has to stop
        // here. That also skips the remaining rows.
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, row.kind);
        EXPECT_EQ(decoded.error().pathString(), QString::fromLatin1(row.path));
    }
    // The list itself is required too: neither an absent `sources` nor a null one is read as an
    // empty list.
    EXPECT_FALSE(OAuthHealth::decode(QJsonObject()).has_value());
    EXPECT_FALSE(OAuthHealth::decode(jsonObject(R"({"sources": null})")).has_value());
}

TEST(SourceHealthTest, OptionalKeysMissingOrNullAreAbsentAndAreNotWritten)
{
    QJsonObject withNulls = minimalSource();
    // One key each for a boolean, a time, a nested object and a text, since each type of optional
    // is decoded in its own way.
    for (const char* key : {"ingestion_state_needs_reconnect", "ingestion_state_last_synced_at", "active_backfill_job",
                            "last_backfill_error"})
        withNulls.insert(QString::fromLatin1(key), QJsonValue::Null);
    withNulls.insert(QStringLiteral("unknown_key"), QStringLiteral("ignored"));

    const auto bare = SourceHealth::decode(minimalSource());
    const auto nulls = SourceHealth::decode(withNulls);
    ASSERT_TRUE(bare.has_value());
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(bare->ingestion_state_needs_reconnect.has_value());
    EXPECT_FALSE(bare->active_backfill_job.has_value());
    EXPECT_EQ(*bare, *nulls);
    // Starting from an object with four nulls and an unknown key, encoding gives back the four
    // required keys alone. Absent fields are left out rather than written as null.
    EXPECT_EQ(nulls->encode(), minimalSource());
    EXPECT_EQ(bare->id(), QStringLiteral("imessage"));

    // The nested job follows the same rule as the source: a null `progress` is absent after
    // decoding and is not written again.
    const auto job = ActiveBackfillJob::decode(jsonObject(R"({"job_id": "j", "progress": null})"));
    ASSERT_TRUE(job.has_value());
    EXPECT_FALSE(job->progress.has_value());
    EXPECT_EQ(job->encode(), jsonObject(R"({"job_id": "j"})"));
    // An empty map is present, and differs from an absent one.
    const auto empty = ActiveBackfillJob::decode(jsonObject(R"({"job_id": "j", "progress": {}})"));
    // Comparing `progress` by its contents alone would lose this difference; whether the map is
    // present is part of the value.
    EXPECT_NE(empty.value(), *job);
}

TEST(SourceHealthTest, EncodingRoundTripsThroughBytesWithEveryField)
{
    const OAuthHealth health = fullHealth();
    ASSERT_EQ(health.sources.size(), 2);
    const SourceHealth& first = health.sources.at(0);
    // A round trip through a double would give 9223372036854775808, one past the largest qint64.
    EXPECT_EQ(first.messages_count, std::numeric_limits<qint64>::max());
    ASSERT_TRUE(first.active_backfill_job.has_value());
    EXPECT_EQ(first.active_backfill_job->progress->value(QStringLiteral("messages_loaded")).displayText(),
              QStringLiteral("412"));
    // Inside the progress map a null is a value of its own and keeps its key, unlike a null in an
    // optional field, which becomes absent.
    EXPECT_EQ(first.active_backfill_job->progress->value(QStringLiteral("eta")), JSONValue::null());
    EXPECT_FALSE(first.encode().contains(QStringLiteral("shard")));
    // The input has 15 keys; without `shard` 14 remain. A field that encode() forgot would lower
    // this number.
    EXPECT_EQ(first.encode().size(), 14);

    const QByteArray bytes = json::compactBytes(health.encode());
    // The digits are checked in the text itself, because a loss that encoding and decoding share
    // could go unnoticed in the comparison below.
    EXPECT_TRUE(bytes.contains("\"messages_count\":9223372036854775807")) << bytes.toStdString();
    const auto back = json::decodeBytes<OAuthHealth>(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().description().toStdString();
    EXPECT_EQ(back->sources, health.sources);
    // Both sides take the same seed, since equal values need equal hashes only under one seed.
    EXPECT_EQ(qHash(back->sources.at(0), 5), qHash(health.sources.at(0), 5));
}

TEST(SourceHealthTest, EqualityAndHashCoverEveryFieldAndIgnoreProgressOrder)
{
    // This is a copy, because the list it comes from belongs to a temporary that ends with the
    // statement.
    const SourceHealth base = fullHealth().sources.at(0);
    const auto reordered = ActiveBackfillJob::decode(jsonObject(
        R"({"started_at": "2026-12-12T19:00:00Z", "progress": {"eta": null, "done": false, "phase": "history", "ratio": 0.25, "messages_loaded": 412},
            "job_id": "bf-7"})"));
    ASSERT_TRUE(reordered.has_value());
    // Equality and hash are checked as a pair: a hashed container can't find a key whose equal
    // twin hashes differently.
    EXPECT_EQ(*reordered, *base.active_backfill_job);
    EXPECT_EQ(qHash(*reordered, 9), qHash(*base.active_backfill_job, 9));

    struct Change {
        const char* name;
        std::function<void(SourceHealth&)> apply;
    };
    const Change changes[] = {
        {"source", [](SourceHealth& h) { h.source = QStringLiteral("imessage"); }},
        {"connected", [](SourceHealth& h) { h.connected = false; }},
        {"needs reconnect absent", [](SourceHealth& h) { h.ingestion_state_needs_reconnect.reset(); }},
        {"count", [](SourceHealth& h) { h.messages_count -= 1; }},
        {"last backfill error", [](SourceHealth& h) { h.last_backfill_error.reset(); }},
        {"progress value case",
         [](SourceHealth& h) {
             // The number stays 412 but turns from an integer into a floating-point value, and
             // that alone must make the sources unequal.
             h.active_backfill_job->progress->insert(QStringLiteral("messages_loaded"), JSONValue::float64(412.0));
         }},
        {"progress key", [](SourceHealth& h) { h.active_backfill_job->progress->remove(QStringLiteral("eta")); }},
        {"no job", [](SourceHealth& h) { h.active_backfill_job.reset(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each change gets a fresh copy of the base, so no difference can be owed to an earlier
        // row.
        SourceHealth changed = base;
        change.apply(changed);
        EXPECT_NE(changed, base);
        // Unequal values may share a hash in general, so this holds for these values under seed 3
        // and is not a rule that callers may lean on.
        EXPECT_NE(qHash(changed, 3), qHash(base, 3));
    }
}

} // namespace
} // namespace orvane
