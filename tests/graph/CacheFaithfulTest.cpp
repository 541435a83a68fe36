// What the graph model keeps is what the next start reads back from the cache: the same rows and so the same people,
// whatever texts and numbers the servers sent (a byte order mark opening an id, raw control characters, lone
// surrogates, escapes of every kind, numbers of any length), through the real request pipeline, the graph cache and a
// start with the servers silent.

#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"

#include "FastReaderAgreement.h"
#include "QtPrinters.h"
#include "session/PipelineFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// What the texts of a random reply are made of, as the servers may write them: a byte order mark raw and escaped,
// raw and escaped control characters, lone surrogates and pairs, noncharacters, line separators, escapes Qt's
// parser reads its own way.
const std::vector<std::string> kTextPieces = {"p",
                                              "Ada",
                                              " ",
                                              "\xc3\xa9",
                                              "\xf0\x9f\x98\x80",
                                              "\\ud83d\\ude00",
                                              "\xef\xbb\xbf",
                                              "\\ufeff",
                                              "\\uFEFF",
                                              "\\ud800",
                                              "\\udc00",
                                              "\\ud83d",
                                              "\x01",
                                              "\x1f",
                                              "\t",
                                              "\\u0001",
                                              "\\u0000",
                                              "\\n",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\q",
                                              "\xef\xbf\xbf",
                                              "\xef\xbf\xbe",
                                              "\xe2\x80\xa8",
                                              "\\u2028",
                                              "a text long enough to be kept on a block of its own"};

// A reply of random rows, as the servers may write them. Its people are a few ids, each on a few channels.
class RandomReply {
public:
    explicit RandomReply(unsigned seed)
        : m_random(seed)
    {
    }

    QByteArray body()
    {
        for (int i = 0, ids = 1 + int(below(4)); i < ids; ++i)
            m_ids.push_back(text());
        const int rows = below(10) == 0 ? 40 + int(below(400)) : 1 + int(below(12));
        std::string out = "{\"count\":" + std::to_string(rows) + ",\"relationships\":[";
        for (int i = 0; i < rows; ++i)
            out += (i ? "," : "") + row();
        out += "]}";
        QByteArray bytes = QByteArray::fromStdString(out);
        // The readers' own edits, numbers among them, in a reply of three.
        if (below(3) == 0)
            bytes = test::randomlyEdited(bytes, {"\"peer_id\":", "\"channel\":", "\"lifetime_score\":"}, m_random,
                                         true);
        return bytes;
    }

private:
    std::size_t below(std::size_t n) { return std::size_t(m_random() % n); }

    std::string text()
    {
        std::string out = "\"";
        for (std::size_t i = 0, pieces = below(6); i < pieces; ++i)
            out += kTextPieces[below(kTextPieces.size())];
        return out + "\"";
    }

    std::string number() { return test::readableNumber(m_random); }

    std::string integer()
    {
        static const char* const kOdd[] = {"9223372036854775807", "-9223372036854775808", "3.0", "1e2", "-0"};
        if (below(8) == 0)
            return kOdd[below(std::size(kOdd))];
        if (below(40) == 0)
            return number();
        return std::to_string(int(below(2000)) - 100);
    }

    std::string boolean() { return below(2) ? "true" : "false"; }

    // Absent, null or `value`.
    std::string optional(const char* key, const std::string& value)
    {
        switch (below(6)) {
        case 0:
        case 1:
            return "";
        case 2:
            return std::string(",\"") + key + "\":null";
        default:
            return std::string(",\"") + key + "\":" + value;
        }
    }

    std::string texts()
    {
        std::string out = "[";
        for (std::size_t i = 0, n = below(4); i < n; ++i)
            out += (i ? "," : "") + text();
        return out + "]";
    }

    std::string expertise()
    {
        std::string out = "[";
        for (std::size_t i = 0, n = below(3); i < n; ++i) {
            std::string evidence = "[";
            for (std::size_t e = 0, m = below(3); e < m; ++e)
                evidence += (e ? "," : "") + ("{\"text\":" + text() + optional("source", text()) + "}");
            out += (i ? "," : "")
                   + ("{\"id\":" + text() + ",\"domain\":" + text() + optional("category", text())
                      + optional("level", text()) + optional("basis", text()) + optional("evidence", evidence + "]")
                      + "}");
        }
        return out + "]";
    }

    std::string row()
    {
        std::string out = "{\"peer_id\":" + m_ids[below(m_ids.size())] + optional("display_name", text())
                          + ",\"channel\":" + text();
        for (const char* key : {"tier", "effective_tier", "peak_tier", "previous_tier"})
            out += optional(key, integer());
        out += optional("context", text());
        for (const char* key : {"is_dormant_strong", "is_group_context", "is_noise"})
            out += std::string(",\"") + key + "\":" + boolean();
        for (const char* key : {"msg_count_lifetime", "msg_count_30d", "msg_count_90d", "msg_count_365d",
                                "outbound_count_lifetime", "inbound_count_lifetime", "distinct_active_days_lifetime"})
            out += std::string(",\"") + key + "\":" + integer();
        for (const char* key : {"reciprocity_lifetime", "burstiness_b", "lifetime_score"})
            out += optional(key, number());
        for (const char* key : {"first_interaction_ts", "last_interaction_ts", "peak_tier_at", "tier_changed_at"})
            out += optional(key, text());
        out += optional("user_override_tier", integer());
        for (const char* key : {"user_muted", "user_hidden", "user_pinned"})
            out += std::string(",\"") + key + "\":" + boolean();
        out += optional("summary_essence", text()) + optional("topics_essence", texts())
               + optional("summary_recent", text()) + optional("topics_recent", texts())
               + optional("relationship_tone", text());
        for (const char* key : {"recent_frozen_at", "essence_generated_at", "recent_generated_at"})
            out += optional(key, text());
        out += optional("expertise", expertise()) + optional("messagingSentCount", integer())
               + optional("messagingReceivedCount", integer());
        return out + "}";
    }

    std::mt19937 m_random;
    std::vector<std::string> m_ids;
};

// Where `read` parts from `kept`: the first record whose written form differs, both written out. A double is written in
// the shortest form that reads back the same, so every other value shows; a score the fold made NaN (sums of the
// largest doubles) is the same on both sides.
::testing::AssertionResult sameRecords(const QList<Relationship>& read, const QList<Relationship>& kept)
{
    for (qsizetype i = 0; i < std::min(read.size(), kept.size()); ++i) {
        const QByteArray a = json::compactBytesOf(QList<Relationship>{read[i]});
        const QByteArray b = json::compactBytesOf(QList<Relationship>{kept[i]});
        if (a != b)
            return ::testing::AssertionFailure() << "record " << i << " read back as " << a.toStdString()
                                                 << "\nwhere the model kept " << b.toStdString();
    }
    if (read.size() != kept.size())
        return ::testing::AssertionFailure()
               << read.size() << " records read back where the model kept " << kept.size();
    return ::testing::AssertionSuccess();
}

class CacheFaithful : public orvane::testing::PipelineFixture {
protected:
    void SetUp() override
    {
        orvane::testing::PipelineFixture::SetUp();
        signIn();
        server.setHandler("GET", "/api/v1/relationships", [this](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::text(200, body, "application/json");
        });
    }

    void TearDown() override
    {
        GraphCache::queue().postSync([] {});
    }

    // The model of a start over the cache in `folder` whose servers never answer.
    static std::unique_ptr<GraphViewModel> silentStart(const QString& folder)
    {
        return std::make_unique<GraphViewModel>([](GraphViewModel::RelationshipsCompletion) {},
                                                [](GraphViewModel::CoChannelsCompletion) {}, folder,
                                                [] { return loadSessionSnapshot(); });
    }

    // The model applies `reply` and saves what it keeps; a start with the servers silent then reads back the same rows
    // and people. That start's model.
    std::unique_ptr<GraphViewModel> keptAndReadBack(const QByteArray& reply, const std::string& name)
    {
        SCOPED_TRACE(name);
        body = reply;
        const QTemporaryDir cache;
        GraphViewModel online(
            GraphViewModel::fetchRelationshipsThrough(*client), [](GraphViewModel::CoChannelsCompletion) {},
            cache.path(), [] { return loadSessionSnapshot(); });
        online.refresh(QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(waitUntil([&] { return !online.requestUnderWay(); }, 60s));
        GraphCache::queue().postSync([] {});

        std::unique_ptr<GraphViewModel> offline = silentStart(cache.path());
        EXPECT_TRUE(waitUntil([&] { return !offline->isReadingCache(); }, 60s));
        const ::testing::AssertionResult rows = sameRecords(offline->relationships(), online.relationships());
        const ::testing::AssertionResult people = sameRecords(offline->people(), online.people());
        EXPECT_TRUE(rows);
        EXPECT_TRUE(people);
        EXPECT_EQ(offline->peopleInGraph(), online.peopleInGraph());
        if ((!rows || !people) && reply.size() < 4'000)
            ADD_FAILURE() << "the reply: " << reply.toPercentEncoding(" {}[]\":,.-+").toStdString();
        return offline;
    }

    QByteArray body;
};

// Two people whose ids differ only by a byte order mark opening one of them, written as an escape in the reply: both
// are kept, and both come back from the cache.
TEST_F(CacheFaithful, AnIdOpeningWithAByteOrderMarkStaysItsOwnPerson)
{
    const auto reply = [](const QByteArray& firstId) {
        QByteArray out = R"({"count":2,"relationships":[)";
        for (const QByteArray& id : {firstId, QByteArray("p-1")})
            out += QByteArray(out.endsWith('[') ? "" : ",") + R"({"peer_id":")" + id
                   + R"(","channel":"imessage","is_dormant_strong":false,"is_group_context":false,"is_noise":false,)"
                     R"("msg_count_lifetime":1,"msg_count_30d":1,"msg_count_90d":1,"msg_count_365d":1,)"
                     R"("outbound_count_lifetime":1,"inbound_count_lifetime":0,"distinct_active_days_lifetime":1,)"
                     R"("user_muted":false,"user_hidden":false,"user_pinned":false,"display_name":"\ufeffAda"})";
        return out + "]}";
    };
    for (const QByteArray& id : {QByteArray(R"(\ufeffp-1)"), QByteArray(R"(\ufeff\ufeffp-1)")}) {
        const std::unique_ptr<GraphViewModel> offline = keptAndReadBack(reply(id), id.toStdString());
        ASSERT_EQ(offline->people().size(), 2);
        const QString mark(QChar(0xfeff));
        EXPECT_TRUE(offline->peopleByID().contains(mark.repeated(int(id.count("ufeff"))) + QStringLiteral("p-1")));
        EXPECT_TRUE(offline->peopleByID().contains(QStringLiteral("p-1")));
        EXPECT_EQ(offline->people().first().display_name, mark + QStringLiteral("Ada"));
    }
}

// Seeded random replies, the readers' edits among them: whatever the model keeps, a start with the servers silent reads
// back. A seed that failed once stays in the list.
TEST_F(CacheFaithful, WhatTheModelKeepsIsWhatTheNextStartReads)
{
    // 21402: a byte order mark opening an expertise item's domain came back without it; 21403: one opening a
    // person's id made two people one.
    std::vector<unsigned> seeds = {21'402, 21'403};
    constexpr unsigned kFirstSeed = 21'404;
    for (unsigned seed = kFirstSeed; seed < kFirstSeed + 100; ++seed)
        seeds.push_back(seed);
    int withRows = 0;
    for (const unsigned seed : seeds) {
        RandomReply random(seed);
        withRows += !keptAndReadBack(random.body(), "seed " + std::to_string(seed))->relationships().isEmpty();
        if (HasFailure())
            break;
    }
    // Most replies are read and kept, not refused.
    EXPECT_GT(withRows, 40);
}

} // namespace
} // namespace orvane
