// The fast reader and the QJsonObject reader agree on the records of the large replies and the graph cache.
#include "foundation/json/CompactWriter.h"
#include "graph/CoChannelEdge.h"
#include "graph/GraphCache.h"
#include "graph/PersonContext.h"
#include "graph/PersonInfo.h"
#include "graph/Relationship.h"
#include "session/ReplyDecoding.h"

#include "FastReaderAgreement.h"
#include "QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace orvane {
namespace {

// A row with every member set, as the cache and the reply carry it.
Relationship fullRow()
{
    Relationship r;
    r.peer_id = QStringLiteral("p-1");
    r.display_name = QStringLiteral("Zoë Ångström ✉");
    r.channel = QStringLiteral("imessage");
    r.tier = 2;
    r.effective_tier = 2;
    r.peak_tier = 1;
    r.previous_tier = 3;
    r.context = QStringLiteral("friend");
    r.is_dormant_strong = true;
    r.msg_count_lifetime = 9007199254740993;
    r.msg_count_30d = 12;
    r.msg_count_90d = 40;
    r.msg_count_365d = 300;
    r.outbound_count_lifetime = 500;
    r.inbound_count_lifetime = 501;
    r.distinct_active_days_lifetime = 200;
    r.reciprocity_lifetime = 0.82;
    r.burstiness_b = -0.25;
    r.lifetime_score = 42.5;
    r.first_interaction_ts = QStringLiteral("2019-03-04T10:11:12.345Z");
    r.last_interaction_ts = QStringLiteral("2026-05-30T08:09:10Z");
    r.user_override_tier = 1;
    r.user_pinned = true;
    r.summary_essence = QStringLiteral("Climbs on \"weekends\"\n\tand reads.");
    r.topics_essence = QStringList{QStringLiteral("climbing"), QStringLiteral("books")};
    r.topics_recent = QStringList{};
    r.relationship_tone = QStringLiteral("warm");
    ExpertiseItem item;
    item.id = QStringLiteral("e-1");
    item.domain = QStringLiteral("climbing");
    r.expertise = QList<ExpertiseItem>{item};
    r.messagingSentCount = 3;
    r.messagingReceivedCount = 4;
    return r;
}

} // namespace

// A reply body with white space after it, past the size the object reader reads a second time: the reply decoder's
// answer is the fast reader's, with no other reader behind it.
template <class T>
json::Decoded<T> readPastTheSizeReadTwice(const QByteArray& document)
{
    return ReplyDecoder<T>::decode(
        document + QByteArray(std::max<qsizetype>(0, kLargestBodyReadTwice + 1 - document.size()), ' '));
}

TEST(GraphFastReader, ReadersAgreeOnEveryLargeRecordThroughTheReplyDecoder)
{
    const QByteArray row = json::compactBytes(fullRow().encode());
    const auto rowCases = test::standardCases(R"("peer_id":"p-1")", R"("msg_count_30d":12)", R"("tier":2)");
    {
        SCOPED_TRACE("relationships reply");
        // A row refused in one reader is left out and counted in both.
        test::expectReadersAgreeOnCases<RelationshipsResponse>(
            R"({"count":2,"relationships":[)" + row + "," + row + "]}", rowCases,
            readPastTheSizeReadTwice<RelationshipsResponse>);
    }
    {
        SCOPED_TRACE("override reply");
        test::expectReadersAgreeOnCases<OverrideResponse>(
            R"({"status":"ok","updated_rows":1,"relationships":[)" + row + "]}",
            test::standardCases(R"("status":"ok")", R"("updated_rows":1)", R"("tier":2)"),
            readPastTheSizeReadTwice<OverrideResponse>);
    }
    {
        SCOPED_TRACE("cached rows");
        test::expectReadersAgreeOnCases<QList<Relationship>>("[" + row + "]", rowCases);
    }
    {
        SCOPED_TRACE("co-channel reply");
        const QByteArray edges = R"({"edges":[{"peer_a":"a","peer_b":"b","shared_channels":2,"extra":1},)"
                                 R"({"peer_a":"c","peer_b":"d","shared_channels":3}]})";
        test::expectReadersAgreeOnCases<CoChannelResponse>(
            edges, test::standardCases(R"("peer_a":"a")", R"("shared_channels":2)", R"("extra":1)"),
            readPastTheSizeReadTwice<CoChannelResponse>);
    }
    {
        SCOPED_TRACE("persons reply");
        const QByteArray persons =
            R"({"persons":[{"id":"p-1","name":"Ada","note":"x","identifiers":[{"platform":"imessage",)"
            R"("identifier":"+15551234567","type":"phone"}]},{"id":"p-2","name":"Bea","identifiers":[]}]})";
        test::expectReadersAgreeOnCases<PersonsListResponse>(
            persons, test::standardCases(R"("id":"p-1")", "", R"("name":"Ada")"),
            readPastTheSizeReadTwice<PersonsListResponse>);
    }
    {
        SCOPED_TRACE("person context reply");
        const QByteArray context =
            R"({"person_id":"p-1","display_name":"Ada","markdown":"# Ada","data":{"facts":[],"loops":[]},)"
            R"("expertise":[{"id":"e-1","domain":"climbing","confidence":0.5,"evidence":[]}]})";
        test::expectReadersAgreeOnCases<PersonContextResponse>(
            context, test::standardCases(R"("domain":"climbing")", "", R"("display_name":"Ada")"),
            readPastTheSizeReadTwice<PersonContextResponse>);
    }
    {
        SCOPED_TRACE("reply nested to the limit");
        // The body is read inside an array: its own levels are 1,023 at most. The reply is level 1, its rows 3.
        const auto nested = [&](int levels) {
            return R"({"count":1,"relationships":[)"
                   + QByteArray(row).replace(R"("tier":2)",
                                             "\"tier\":2,\"zz\":" + QByteArray(levels, '[') + QByteArray(levels, ']'))
                   + "]}";
        };
        for (const int levels : {1'019, 1'020, 1'021}) {
            SCOPED_TRACE(levels);
            test::expectReadersAgree<RelationshipsResponse>(nested(levels),
                                                            readPastTheSizeReadTwice<RelationshipsResponse>);
            EXPECT_EQ(readPastTheSizeReadTwice<RelationshipsResponse>(nested(levels)).has_value(), levels <= 1'020);
        }
    }
    {
        SCOPED_TRACE("byte order mark");
        // A body opening with one is refused at every size, by both readers: the body is read inside an array, where a
        // byte order mark is no JSON.
        const QByteArray reply = R"({"count":1,"relationships":[)" + row + "]}";
        for (const qsizetype size : {qsizetype(0), kOffThreadDecodeBytes, kLargestBodyReadTwice + 1}) {
            SCOPED_TRACE(size);
            const QByteArray body = "\xef\xbb\xbf" + reply
                                    + QByteArray(std::max<qsizetype>(0, size - reply.size() - 3), ' ');
            EXPECT_FALSE(test::objectRead<RelationshipsResponse>(body).has_value());
            EXPECT_FALSE(test::fastRead<RelationshipsResponse>(body).has_value());
            EXPECT_FALSE(ReplyDecoder<RelationshipsResponse>::decode(body).has_value());
            ASSERT_TRUE(ReplyDecoder<RelationshipsResponse>::decode(body.mid(3)).has_value());
        }
    }
}

// A row the app can't use (a required key missing, a value of another type, no object at all) is left out and counted
// in a reply of every size, beside rows the object reader reads as they are (a key given twice, a count written 3.0, a
// cut emoji); the reply is refused only when it is no JSON or holds no list of rows.
TEST(GraphFastReader, ReadersAgreeOnRowsTheAppCantUseInEveryReplySize)
{
    const QByteArray row = json::compactBytes(fullRow().encode());
    const QByteArray odd = QByteArray(R"({"peer_id":"p-0",)" + row.mid(1))
                               .replace(R"("msg_count_30d":12)", R"("msg_count_30d":3.0)")
                               .replace(R"("tier":2)", R"("tier":2,"display_name":"Ada \ud83d")");
    const QByteArray noNoise = QByteArray(row).replace(R"("is_noise":false,)", "");
    const QByteArray wrongType = QByteArray(row).replace(R"("peer_id":"p-1")", R"("peer_id":7)");
    const auto reply = [&](const QByteArray& rows, qsizetype atLeast) {
        QByteArray out = R"({"count":0,"relationships":[)" + rows;
        while (out.size() < atLeast)
            out += "," + row;
        return out + "]}";
    };
    for (const qsizetype size : {qsizetype(0), kOffThreadDecodeBytes, kLargestBodyReadTwice + 1}) {
        SCOPED_TRACE(size);
        const QByteArray body = reply(odd + "," + noNoise + "," + wrongType + ",null,7", size);
        const json::Decoded<RelationshipsResponse> read = ReplyDecoder<RelationshipsResponse>::decode(body);
        ASSERT_TRUE(read.has_value()) << read.error().description().toStdString();
        EXPECT_EQ(*read, test::objectRead<RelationshipsResponse>(body));
        EXPECT_EQ(read->relationships.skipped, 4);
        const Relationship& first = read->relationships.items.first();
        EXPECT_EQ(first.peer_id, QStringLiteral("p-1"));
        EXPECT_EQ(first.msg_count_30d, 3);
        EXPECT_EQ(first.display_name, QStringLiteral("Ada ") + QChar(0xd83d));
        // Of the rows with a channel, two are refused.
        EXPECT_EQ(read->relationships.items.size() + 2, body.count(R"("channel":)"));

        // Rows of which none can be used are refused, as the first of them is.
        const QByteArray noneUsable = R"({"count":0,"relationships":[)" + noNoise + "," + wrongType + "]}";
        test::expectReadersAgree<RelationshipsResponse>(noneUsable, readPastTheSizeReadTwice<RelationshipsResponse>);
        // No list of rows, or no JSON: the whole reply is refused.
        for (const QByteArray& refused :
             {QByteArray(body).replace(R"("relationships":[)", R"("relationships":7,"x":[)"),
              QByteArray(body).replace(R"("count":0)", R"("count":"0")"), QByteArray(body).replace("null,7", "null,7e"),
              QByteArray(body).replace("null,7", "null,1e-400")}) {
            EXPECT_FALSE(ReplyDecoder<RelationshipsResponse>::decode(refused).has_value());
            EXPECT_FALSE(test::objectRead<RelationshipsResponse>(refused).has_value());
        }
    }
}

// Random edits of a reply read by both readers: the same rows and the same count of rows left out, or a refusal from
// each.
TEST(GraphFastReader, ReadersAgreeOnRandomEditsOfAReply)
{
    const QByteArray row = json::compactBytes(fullRow().encode());
    const int read = test::expectReadersAgreeOnRandomEdits<RelationshipsResponse>(
        R"({"count":2,"relationships":[)" + row + "," + row + "]}",
        {"\"peer_id\":", "\"is_noise\":", "\"relationships\":", "\"count\":", "\"expertise\":"}, 20'701, 5'000);
    EXPECT_GT(read, 500);
}

namespace {

// `row` with `number` as the value of `key`.
QByteArray withNumber(QByteArray row, const QByteArray& key, const std::string& number)
{
    const QByteArray member = "\"" + key + "\":";
    const qsizetype at = row.indexOf(member);
    EXPECT_GE(at, 0) << key.toStdString();
    const qsizetype begin = at + member.size();
    qsizetype end = begin;
    while (end < row.size() && row[end] != ',' && row[end] != '}')
        ++end;
    return row.replace(begin, end - begin, QByteArray::fromStdString(number));
}

// `row` with a random number for each of its scores, and for one of its counts or tiers in a row of four: most rows
// stay rows the app reads, so the scores of thousands of them are compared.
QByteArray withRandomNumbers(QByteArray row, std::mt19937& random)
{
    for (const char* key : {"reciprocity_lifetime", "burstiness_b", "lifetime_score"})
        row = withNumber(row, key, test::readableNumber(random));
    static const char* const kIntegers[] = {"msg_count_30d", "tier", "messagingSentCount", "user_override_tier"};
    if (random() % 4 == 0)
        row = withNumber(row, kIntegers[random() % std::size(kIntegers)], test::readableNumber(random));
    return row;
}

// Where the fast reader, alone and on the app's road for a reply of this size, parts from the object reader on `body`:
// one refusing what the other reads, the count of rows left out, or the first row they read otherwise.
std::optional<std::string> repliesDisagree(const QByteArray& body)
{
    const json::Decoded<RelationshipsResponse> object = test::objectRead<RelationshipsResponse>(body);
    for (const auto& [road, fast] : {std::pair("fast reader", test::fastRead<RelationshipsResponse>(body)),
                                     std::pair("reply decoder", ReplyDecoder<RelationshipsResponse>::decode(body))}) {
        if (fast.has_value() != object.has_value())
            return std::string(road)
                   + (fast ? " reads what the object reader refuses: " : " refuses what the object reader reads: ")
                   + (fast ? object.error() : fast.error()).description().toStdString();
        if (!object)
            continue;
        if (fast->relationships.skipped != object->relationships.skipped)
            return std::string(road) + " leaves out " + std::to_string(fast->relationships.skipped)
                   + " rows, the object reader " + std::to_string(object->relationships.skipped);
        const QList<Relationship>& a = fast->relationships.items;
        const QList<Relationship>& b = object->relationships.items;
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (a[i] != b[i])
                return std::string(road) + " row " + std::to_string(i) + ": "
                       + json::compactBytes(a[i].encode()).toStdString()
                       + "\nobject reader: " + json::compactBytes(b[i].encode()).toStdString();
        }
        if (a.size() != b.size() || fast->count != object->count)
            return std::string(road) + " reads another count of rows";
    }
    return std::nullopt;
}

} // namespace

// Numbers of 1 to 40 significant digits in every form a server may write them, in the scores of every row and now and
// then in a count, in replies below the size the fast reader takes, above it and past the size the object reader reads
// a second time, with the decimals after "0." that simdjson 3.0.1 reads wrong as fixed rows in each: the fast reader
// gives the rows the object reader gives and leaves out the same, or both refuse. So do random edits of a reply with
// numbers among them.
TEST(GraphFastReader, ReadersAgreeOnNumbersOfEveryLengthInEveryReplySize)
{
    const QByteArray row = json::compactBytes(fullRow().encode());
    const QByteArray fixedRows = withNumber(row, "reciprocity_lifetime", "0.82000000000000000000") + ","
                                 + withNumber(row, "reciprocity_lifetime", "0.99999999999999999999") + ","
                                 + withNumber(row, "lifetime_score", "0.1234567890123456789012") + ","
                                 + withNumber(row, "burstiness_b", "-0.259223372036854775808");
    constexpr unsigned kSeed = 21'401;
    std::mt19937 random(kSeed);
    const struct {
        const char* name;
        qsizetype least;
        qsizetype most;
        int replies;
    } sizes[] = {
        {"below the fast reader's size", 0, kOffThreadDecodeBytes - 6 * row.size(), 300},
        {"the fast reader's", kOffThreadDecodeBytes, 16 * kOffThreadDecodeBytes, 40},
        {"past the size read twice", kLargestBodyReadTwice + 1, kLargestBodyReadTwice + 1, 2},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        for (int reply = 0; reply < size.replies; ++reply) {
            const qsizetype least = size.least + qsizetype(random() % std::uint32_t(size.most - size.least + 1));
            QByteArray body = R"({"count":1,"relationships":[)" + fixedRows;
            while (body.size() < least)
                body += "," + withRandomNumbers(row, random);
            body += "]}";
            ASSERT_EQ(body.size() < kOffThreadDecodeBytes, size.least == 0);
            ASSERT_EQ(body.size() > kLargestBodyReadTwice, size.least > kLargestBodyReadTwice);
            if (const std::optional<std::string> disagreement = repliesDisagree(body)) {
                ADD_FAILURE() << "seed " << kSeed << ", reply " << reply << ": " << *disagreement;
                break;
            }
        }
    }
    SCOPED_TRACE("random edits");
    const int read = test::expectReadersAgreeOnRandomEdits<RelationshipsResponse>(
        R"({"count":2,"relationships":[)" + withRandomNumbers(row, random) + "," + withRandomNumbers(row, random)
            + "]}",
        {"\"peer_id\":", "\"lifetime_score\":", "\"msg_count_30d\":"}, kSeed, 5'000, true);
    EXPECT_GT(read, 500);
}

} // namespace orvane

namespace orvane {

// The cache file keeps its format: what the QJsonDocument writer made reads back with the fast reader, and
// what the streaming writer makes is the same bytes, read back by both.
TEST(GraphCacheReaders, FilesOfEitherWriterReadBackWithEitherReader)
{
    QTemporaryDir dir;
    const QString file = GraphCache::relationshipsFile(dir.path());
    Relationship bare;
    bare.peer_id = QStringLiteral("p-2");
    bare.channel = QStringLiteral("gmail");
    Relationship odd = fullRow();
    odd.display_name = QStringLiteral("lone ") + QChar(0xdc00) + QStringLiteral(" \x01 \u2028");
    odd.expertise->first().evidence = QList<ExpertiseEvidence>{{QStringLiteral("led a trip"), std::nullopt}};
    const QList<Relationship> rows{fullRow(), bare, odd};

    QJsonArray array;
    for (const Relationship& r : rows)
        array.append(r.encode());
    const QByteArray qtBytes = QJsonDocument(array).toJson(QJsonDocument::Compact);

    GraphCache::write(rows, file);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), qtBytes);
    EXPECT_EQ(GraphCache::load<Relationship>(file), rows);
    EXPECT_EQ(json::decodeBytes<QList<Relationship>>(qtBytes), rows);
    // The fast reader takes every row by itself, the lone surrogate too.
    EXPECT_EQ(json::readFastBytes<QList<Relationship>>(qtBytes), rows);
}

// An id the fast reader reads holds storage of its own at every length: views key their tables with ids for long after
// the rows went, and an id on the block the other texts of a reply or cache share would keep the whole block.
TEST(GraphCacheReaders, IdsHoldStorageOfTheirOwn)
{
    for (const qsizetype length : {20, 60}) {
        SCOPED_TRACE(length);
        const QString id(length, u'i');
        Relationship row = fullRow();
        row.peer_id = id;
        QTemporaryDir dir;
        const QString file = GraphCache::relationshipsFile(dir.path());
        GraphCache::write(QList<Relationship>(4'000, row), file);
        // Read a slice at a time.
        ASSERT_GT(QFileInfo(file).size(), 2 * 1024 * 1024);
        const std::optional<QList<Relationship>> cached = GraphCache::load<Relationship>(file);
        const auto reply = json::readFastBytes<RelationshipsResponse>(R"({"count":1,"relationships":[)"
                                                                      + json::compactBytes(row.encode()) + "]}");
        const auto edges = json::readFastBytes<CoChannelResponse>(
            R"({"edges":[{"peer_a":")" + id.toUtf8() + R"(","peer_b":")" + id.toUtf8() + R"(","shared_channels":2}]})");
        ASSERT_TRUE(cached && reply && edges);
        for (const QString& read : {cached->first().peer_id, reply->relationships.items.first().peer_id,
                                    edges->edges.first().peer_a, edges->edges.first().peer_b}) {
            EXPECT_EQ(read, id);
            EXPECT_LT(read.capacity(), 2 * length);
        }
    }
}

} // namespace orvane
