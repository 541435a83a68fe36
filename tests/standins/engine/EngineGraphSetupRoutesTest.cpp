/*
 * Tests the set-up progress that the engine plays back from seeded stages. Reading is what moves
 * it on: each GET uses up one read of the present stage, and the last stage then stays. So read()
 * and states() change the state they report, and the number of calls before a check matters.
 * Seeding again goes back to the first stage.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "engine/GraphSetup.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

const QString kGraphSetup = QStringLiteral("/api/v1/user/graph_setup");

class EngineGraphSetupRoutesTest : public engine::test::SeededEngine {
protected:
    // One read, as the app decodes it.
    GraphSetup read()
    {
        const EngineReply reply = send("GET", kGraphSetup);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const auto decoded = GraphSetup::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << reply.body.toStdString();
        return decoded ? *decoded : GraphSetup{};
    }
    // Makes `reads` requests, each of which counts towards the present stage.
    QStringList states(int reads)
    {
        QStringList out;
        for (int i = 0; i < reads; ++i)
            out.append(read().state);
        return out;
    }
};

TEST_F(EngineGraphSetupRoutesTest, TheDemoSetUpServesEachStageForItsReadsAndThenStaysReady)
{
    const GraphSetup first = read();
    EXPECT_EQ(first.state, "importing");
    ASSERT_EQ(first.sources.size(), 2);
    EXPECT_EQ(first.sources[0].source, "gmail");
    EXPECT_EQ(first.sources[0].accepted_count, 6400);
    // A missing started_at becomes an empty text, which parses to an invalid time and fails the
    // comparison instead of throwing.
    EXPECT_EQ(QDateTime::fromString(first.started_at.value_or(""), Qt::ISODate), m_clock->now().addSecs(-240))
        << "seeded ages become times";
    // With the read above, "importing" is served 1 + 2 = 3 times and "scoring" 3 times. An extra
    // read() before this line would shift the whole list.
    EXPECT_EQ(states(7), (QStringList{"importing", "importing", "scoring", "scoring", "scoring", "ready", "ready"}));
    EXPECT_TRUE(read().ringsReady());

    seed();
    EXPECT_EQ(read().state, "importing") << "seeding again starts over";
    EXPECT_EQ(send("GET", kGraphSetup, QByteArray(), false).status, 401);
}

// A database made before the set-up table existed gains it on open and keeps its accounts and sessions; until the seed
// names stages, the account counts as set up.
TEST_F(EngineGraphSetupRoutesTest, AnOlderDatabaseGainsTheSetUpTableOnOpen)
{
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("graph_setups")));
    open();
    // No stages are stored after the reopen, so this read falls back to a finished set-up without
    // sources.
    const GraphSetup finished = read();
    EXPECT_EQ(finished.state, "ready");
    EXPECT_TRUE(finished.sources.isEmpty());
    EXPECT_EQ(finished.scoring.status, "completed");
    seed();
    EXPECT_EQ(read().state, "importing");
}

} // namespace
