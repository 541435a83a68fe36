// What the demo account shows in the views that read it: summaries with their ages, and people
// with facts the person detail lists and the flag menus act on.
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

class EngineDemoSeed : public engine::test::SeededEngine {};

// Every written summary carries the age the summary cards caption and a summary flag records, a
// time in the past; the texts read as sentences about the person.
TEST_F(EngineDemoSeed, SummariesCarryTheirAges)
{
    const EngineReply reply = send("GET", QStringLiteral("/api/v1/relationships"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QJsonArray rows = reply.json().value("relationships").toArray();
    ASSERT_FALSE(rows.isEmpty());
    const QDateTime now = m_clock->now();
    const QRegularExpression generated(QStringLiteral(" is a (family|work|acquaintance) "));
    int essences = 0;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        const QString who = row.value("peer_id").toString();
        for (const auto& [summary, age] : {std::pair{"summary_essence", "essence_generated_at"},
                                           std::pair{"summary_recent", "recent_generated_at"}}) {
            if (!row.contains(QLatin1String(summary)))
                continue;
            const QDateTime at = QDateTime::fromString(row.value(QLatin1String(age)).toString(), Qt::ISODateWithMs);
            EXPECT_TRUE(at.isValid()) << who.toStdString() << " " << age;
            EXPECT_LT(at, now) << who.toStdString() << " " << age;
        }
        if (row.contains("summary_essence")) {
            ++essences;
            EXPECT_FALSE(generated.match(row.value("summary_essence").toString()).hasMatch()) << who.toStdString();
        }
    }
    EXPECT_GT(essences, 20);
}

// Several of the closest people have facts (and open loops) in their detail.
TEST_F(EngineDemoSeed, ThePeopleNearestTheCentreHaveFacts)
{
    int withFacts = 0;
    for (int n = 1; n <= 8; ++n) {
        const QString person = QStringLiteral("peer-%1").arg(n, 3, 10, QLatin1Char('0'));
        const EngineReply reply = send("GET", QStringLiteral("/api/v1/persons/context?person_id=") + person);
        ASSERT_EQ(reply.status, 200) << person.toStdString() << reply.body.toStdString();
        const QJsonObject data = reply.json().value("data").toObject();
        if (!data.value("facts").toArray().isEmpty() && !data.value("loops").toArray().isEmpty())
            ++withFacts;
    }
    EXPECT_EQ(withFacts, 8);
}

} // namespace
