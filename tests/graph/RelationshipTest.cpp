/*
 * Checks that relationship rows decode into Relationship and encode back without loss, that
 * equality and qHash agree about which records differ, and which sent/received text a record
 * gives. The round-trip and equality tests start from the JSON rows built at the top, pass them
 * through decoded(), then compare the record, a changed copy or the re-encoded object. The text
 * test fills default records by hand. The last test seeds an EngineStore in a temporary directory
 * from a JSON file in the source tree, so it needs that tree on disk.
 */
#include "graph/Relationship.h"

#include "BuildPaths.h"
#include "EngineStore.h"
#include "Seed.h"

#include "JsonText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace orvane {
namespace {

// Every one of the 40 keys, each with a value unlike its neighbours'.
QJsonObject fullRow()
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a count that passed through one
    // would come back ending in 992. The lists carry edge cases too: topics_recent is present but
    // empty, the second evidence entry has no source, and the second expertise entry has only its
    // id and domain.
    return jsonObject(R"({
        "peer_id": "peer-001", "display_name": "Ada Okafor", "channel": "gmail",
        "tier": 1, "effective_tier": 2, "peak_tier": 1, "previous_tier": 3, "context": "family",
        "is_dormant_strong": true, "is_group_context": false, "is_noise": false,
        "msg_count_lifetime": 9007199254740993, "msg_count_30d": 124, "msg_count_90d": 287, "msg_count_365d": 564,
        "outbound_count_lifetime": 463, "inbound_count_lifetime": 686, "distinct_active_days_lifetime": 287,
        "reciprocity_lifetime": 0.675, "burstiness_b": -0.25, "lifetime_score": 114,
        "first_interaction_ts": "2018-01-01T09:00:00Z", "last_interaction_ts": "2026-12-01T18:00:00.125Z",
        "peak_tier_at": "2024-05-05T10:00:00Z", "tier_changed_at": "2026-11-01T10:00:00Z", "user_override_tier": 2,
        "user_muted": false, "user_hidden": true, "user_pinned": true,
        "summary_essence": "Ada is family.", "topics_essence": ["climbing", "travel"],
        "summary_recent": "Planning a trip.", "topics_recent": [],
        "relationship_tone": "warm", "recent_frozen_at": "2026-12-02T00:00:00Z",
        "essence_generated_at": "2026-11-30T00:00:00Z", "recent_generated_at": "2026-12-02T00:00:00Z",
        "expertise": [
            {"id": "x1", "domain": "climbing", "category": "sport", "level": "expert", "basis": "messages",
             "evidence": [{"text": "led a route", "source": "imessage"}, {"text": "owns a rack"}]},
            {"id": "x2", "domain": "baking"}],
        "messagingSentCount": 463, "messagingReceivedCount": 686})");
}

// The required keys alone.
QJsonObject sparseRow()
{
    // These 15 keys leave the other 25 of the full row absent, so each optional field has to
    // decode as empty rather than as zero or an empty string.
    return jsonObject(R"({
        "peer_id": "p1", "channel": "sms", "is_dormant_strong": false, "is_group_context": true, "is_noise": false,
        "msg_count_lifetime": 3, "msg_count_30d": 0, "msg_count_90d": 1, "msg_count_365d": 2,
        "outbound_count_lifetime": 1, "inbound_count_lifetime": 2, "distinct_active_days_lifetime": 2,
        "user_muted": true, "user_hidden": false, "user_pinned": false})");
}

// Uses EXPECT, not ASSERT, because gtest's fatal assertions cannot be used in a function that
// returns a value. A failed decode is recorded and the caller goes on with a default record.
// error() is reached only on failure, since the macro evaluates the streamed message only then.
Relationship decoded(const QJsonObject& row)
{
    const auto r = Relationship::decode(row);
    EXPECT_TRUE(r.has_value()) << r.error().description().toStdString();
    return r.value_or(Relationship{});
}

TEST(RelationshipTest, FullAndSparseRowsRoundTripAndWriteOnlyPresentKeys)
{
    // An explicit null in an optional key must decode like a missing key. The expected output for
    // this row is therefore the plain sparse row, with neither the nulls nor the unknown key
    // written back.
    QJsonObject sparseWithNulls = sparseRow();
    for (const char* key :
         {"tier", "display_name", "reciprocity_lifetime", "topics_recent", "expertise", "messagingSentCount"})
        sparseWithNulls.insert(QString::fromLatin1(key), QJsonValue::Null);
    sparseWithNulls.insert(QStringLiteral("not_a_field"), QStringLiteral("ignored"));

    struct Case {
        const char* name;
        QJsonObject row;
        QJsonObject written; // what encoding gives back
    };
    const Case cases[] = {
        {"full", fullRow(), fullRow()},
        {"sparse", sparseRow(), sparseRow()},
        {"sparse with nulls and an unknown key", sparseWithNulls, sparseRow()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Relationship first = decoded(c.row);
        const QJsonObject written = first.encode();
        EXPECT_EQ(written, c.written);
        for (auto it = written.begin(); it != written.end(); ++it)
            EXPECT_FALSE(it.value().isNull()) << it.key().toStdString();

        // The second decode starts from compact bytes, not from the object in memory, so number
        // formatting and parsing are part of the round trip as well.
        const auto back = json::decodeBytes<Relationship>(json::compactBytes(written));
        ASSERT_TRUE(back.has_value()) << back.error().description().toStdString();
        EXPECT_EQ(*back, first);
        // Equal records must hash alike under the same seed, or a hashed container could miss a
        // record it holds.
        EXPECT_EQ(qHash(*back, 17), qHash(first, 17));
    }

    const Relationship full = decoded(fullRow());
    EXPECT_EQ(full.encode().size(), 40);
    // Compared as integers: the lifetime count must keep its last digit, which is lost as soon as
    // the value is rounded to a double.
    EXPECT_EQ(full.msg_count_lifetime, 9007199254740993);
    EXPECT_EQ(full.lifetime_score, 114.0);
    ASSERT_TRUE(full.expertise.has_value());
    // A missing source stays nullopt and does not become an empty string; otherwise encoding would
    // add a key the row never had.
    EXPECT_EQ(full.expertise->at(0).evidence->at(1).source, std::nullopt);
    EXPECT_EQ(full.expertise->at(1).encode(), jsonObject(R"({"id": "x2", "domain": "baking"})"));
    // These two keys are camelCase among snake_case ones, so their exact spelling is checked in
    // the bytes themselves.
    const QByteArray bytes = json::compactBytes(full.encode());
    EXPECT_TRUE(bytes.contains("\"messagingSentCount\":463")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"messagingReceivedCount\":686")) << bytes.toStdString();

    const Relationship sparse = decoded(sparseRow());
    EXPECT_FALSE(sparse.tier.has_value());
    EXPECT_FALSE(sparse.messagingSentCount.has_value());
    EXPECT_FALSE(sparse.topics_recent.has_value());
    EXPECT_EQ(sparse.id(), QStringLiteral("p1|sms"));
    // The id joins peer and channel with a bar, so one peer on two channels gives two ids.
    // Changing the channel of a copy changes its id, which shows that the id follows the current
    // fields.
    Relationship onGmail = sparse;
    onGmail.channel = QStringLiteral("gmail");
    EXPECT_EQ(onGmail.id(), QStringLiteral("p1|gmail"));
}

TEST(RelationshipTest, OneFieldChangeMakesRecordsUnequal)
{
    const Relationship base = decoded(fullRow());
    struct Change {
        const char* name;
        std::function<void(Relationship&)> apply;
    };
    // Each change dereferences optionals that the full row fills, so removing one of those from
    // fullRow() would break the lambdas. Moving "travel" from the end of topics_essence to the
    // empty topics_recent leaves the joined sequence climbing, travel as it was, so a hash has to
    // mark where one list ends. The evidence source goes from absent to a present null string,
    // which must also count as a difference.
    const Change changes[] = {
        {"user_pinned", [](Relationship& r) { r.user_pinned = !r.user_pinned; }},
        {"tier absent", [](Relationship& r) { r.tier.reset(); }},
        {"tier 3", [](Relationship& r) { r.tier = 3; }},
        {"topic order", [](Relationship& r) { std::swap((*r.topics_essence)[0], (*r.topics_essence)[1]); }},
        {"empty topics absent", [](Relationship& r) { r.topics_recent.reset(); }},
        {"topic moved between lists", [](Relationship& r) { r.topics_recent->append(r.topics_essence->takeLast()); }},
        {"one expertise element", [](Relationship& r) { (*r.expertise)[1].level = QStringLiteral("novice"); }},
        {"expertise evidence source", [](Relationship& r) { (*r.expertise)[0].evidence->last().source = QString(); }},
        {"messaging count", [](Relationship& r) { r.messagingReceivedCount.reset(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // A fresh copy for each case keeps the changes from adding up, so a failure points at the
        // one named field.
        Relationship changed = base;
        change.apply(changed);
        EXPECT_NE(changed, base);
        // Unequal values may share a hash in principle. With a fixed seed this asks that each
        // listed change reaches the hash, so a field left out of it shows up here.
        EXPECT_NE(qHash(changed, 3), qHash(base, 3));
    }
}

TEST(RelationshipTest, NegativeAndPositiveZeroAreEqualAndHashAlike)
{
    QJsonObject negative = sparseRow();
    negative.insert(QStringLiteral("reciprocity_lifetime"), -0.0);
    QJsonObject positive = sparseRow();
    positive.insert(QStringLiteral("reciprocity_lifetime"), 0);
    EXPECT_EQ(decoded(negative), decoded(positive));

    // Qt's JSON reads -0.0 as 0, so a negative zero comes only from values computed here.
    Relationship a = decoded(sparseRow());
    // The two fields carry opposite signs in a and swap them in b, so each field is compared with
    // the negative zero on either side.
    a.reciprocity_lifetime = -0.0;
    a.burstiness_b = 0.0;
    Relationship b = a;
    b.reciprocity_lifetime = 0.0;
    b.burstiness_b = -0.0;
    // Guards the setup: if the sign had been lost on assignment, the comparisons below would hold
    // without testing anything.
    ASSERT_TRUE(std::signbit(*a.reciprocity_lifetime));
    EXPECT_EQ(a, b);
    // The two zeros compare equal but differ in their bits, so a hash taken over the raw bits
    // would break the rule that equal records hash alike.
    EXPECT_EQ(qHash(a, 11), qHash(b, 11));
}

TEST(RelationshipTest, SentReceivedText)
{
    struct Row {
        const char* name;
        const char* channel;
        std::optional<qint64> messagingSent;
        std::optional<qint64> messagingReceived;
        qint64 outbound;
        qint64 inbound;
        std::optional<QString> text;
    };
    // The text is sent divided by received: 10 / 4 = 2.5 is above two and gives "2+", while 8 / 4
    // gives "2.00". With nothing received it is "Sent only", or no text if nothing was sent
    // either. Messaging counts of 0 and 0 still count as present, so lifetime counts of 9 and 1
    // are not used instead. When a messaging count is missing, whatsapp falls back to the lifetime
    // counts, 3 / 4 = "0.75", but sms gives no text.
    const Row rows[] = {
        {"above two", "sms", 10, 4, 0, 0, QStringLiteral("2+")},
        {"two exactly", "sms", 8, 4, 0, 0, QStringLiteral("2.00")},
        {"three quarters", "sms", 3, 4, 0, 0, QStringLiteral("0.75")},
        // As printf rounds an exact tie: to even.
        {"one eighth", "sms", 1, 8, 0, 0, QStringLiteral("0.12")},
        {"five eighths", "sms", 5, 8, 0, 0, QStringLiteral("0.62")},
        {"nothing received", "sms", 5, 0, 0, 0, QStringLiteral("Sent only")},
        {"nothing either way", "sms", 0, 0, 9, 1, std::nullopt},
        {"received below zero", "sms", 4, -1, 0, 0, QStringLiteral("Sent only")},
        {"messaging counts win over lifetime", "whatsapp", 1, 2, 9, 1, QStringLiteral("0.50")},
        {"only sent count on whatsapp", "whatsapp", 10, std::nullopt, 3, 4, QStringLiteral("0.75")},
        {"only sent count on sms", "sms", 10, std::nullopt, 3, 4, std::nullopt},
        {"channel names are exact", "Gmail", 10, std::nullopt, 3, 4, std::nullopt},
        {"no messaging counts on slack", "slack_dm", std::nullopt, std::nullopt, 7, 0, QStringLiteral("Sent only")},
        {"no messaging counts on imessage", "imessage", std::nullopt, std::nullopt, 9, 3, QStringLiteral("2+")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Relationship r;
        r.channel = QString::fromLatin1(row.channel);
        r.messagingSentCount = row.messagingSent;
        r.messagingReceivedCount = row.messagingReceived;
        r.outbound_count_lifetime = row.outbound;
        r.inbound_count_lifetime = row.inbound;
        EXPECT_EQ(r.sentReceivedText(), row.text);
    }
}

// The stand-in engine serves these rows, so they must stay rows the app reads. They go through the
// engine's own seeding, whatever it does to them on the way in.
TEST(RelationshipTest, StandInSeedRowsDecodeAndRoundTrip)
{
    const QString seedPath = buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json");
    QFile file(seedPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Malformed JSON yields a null document, and from it an empty array, so the assertion that
    // follows also catches a seed file that does not parse.
    const QJsonArray accounts =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray();
    ASSERT_FALSE(accounts.isEmpty());

    // Declared before the store so that it is destroyed after it: the database closes before its
    // directory is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = engine::EngineStore::open(dir.filePath(QStringLiteral("engine.sqlite")));
    ASSERT_TRUE(store.has_value()) << store.error().message.toStdString();
    const auto loaded = engine::loadSeed(**store, seedPath, 1'800'000'000);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();

    qsizetype rows = 0;
    for (const QJsonValue& account : accounts) {
        const QString userId = account.toObject().value(QStringLiteral("user_id")).toString().toLower();
        const auto seeded = (*store)->relationships(userId);
        ASSERT_TRUE(seeded.has_value()) << seeded.error().message.toStdString();
        // Seeding must neither drop nor merge rows, so the store has to return as many as the file
        // lists for the account.
        EXPECT_EQ(seeded->size(), account.toObject().value(QStringLiteral("relationships")).toArray().size());
        for (const QJsonValue& row : *seeded) {
            SCOPED_TRACE(row.toObject().value(QStringLiteral("peer_id")).toString().toStdString());
            const auto record = Relationship::decode(row);
            ASSERT_TRUE(record.has_value()) << record.error().description().toStdString();
            // Every key of the row is one the record keeps: a misspelt key would be dropped silently.
            EXPECT_EQ(record->encode(), row.toObject());
            EXPECT_EQ(Relationship::decode(record->encode()).value(), *record);
            ++rows;
        }
    }
    // Accounts with empty relationship lists would pass every check in the loop, so at least one
    // row must have been compared.
    EXPECT_GT(rows, 0);
}

} // namespace
} // namespace orvane
