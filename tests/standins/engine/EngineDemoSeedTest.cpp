// What the demo account shows in the views that read it: summaries with their ages, and people
// with facts the person detail lists and the flag menus act on.
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "platform/core/OtherDesktopSources.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <functional>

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

// Every string of the seed with the key that holds it (an array's strings take the array's key), and where it is.
void eachString(const QJsonValue& value, const QString& key, const QString& at,
                const std::function<void(const QString& key, const QString& text, const QString& at)>& visit)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            eachString(it.value(), it.key(), at + u'/' + it.key(), visit);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            eachString(array.at(i), key, at + u'/' + QString::number(i), visit);
    } else if (value.isString()) {
        visit(key, value.toString(), at);
    }
}

// The demo shows only sources this computer can have: no person's channel, platform or messages, no ask, card, pick
// reason, merge or piece of evidence comes from another desktop's app (its Messages, WhatsApp) or a text, and no
// label or line names one. The drawer would say "Dev Patel · WhatsApp" or "Elena Rossi · Text" where Settings says
// neither is available here.
TEST(EngineDemoSeedFile, NamesOnlySourcesThisComputerCanHave)
{
    QFile file(engine::test::demoSeedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument seed = QJsonDocument::fromJson(file.readAll());
    ASSERT_TRUE(seed.isObject());
    static const QStringList kSourceKeys{QStringLiteral("channel"),         QStringLiteral("platform"),
                                         QStringLiteral("platforms"),       QStringLiteral("source"),
                                         QStringLiteral("source_platform"), QStringLiteral("sources_connected")};
    // A source tag left at the end of a handle's name, which the app never shows, is not a source.
    static const QRegularExpression kNamed(QStringLiteral("whats ?app|i ?message"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kTexted(QStringLiteral("\\b(texts?|texted|sms)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    int sources = 0;
    QStringList found;
    eachString(seed.object(), QString(), QString(), [&](const QString& key, const QString& text, const QString& at) {
        if (kSourceKeys.contains(key)) {
            ++sources;
            if (readsAnotherDesktopsApp(text) || text.compare(QLatin1String("sms"), Qt::CaseInsensitive) == 0)
                found << at + QStringLiteral(": ") + text;
        }
        if (kNamed.match(text).hasMatch() || (key == QLatin1String("source_label") && kTexted.match(text).hasMatch())
            || (key == QLatin1String("reason") && kTexted.match(text).hasMatch()))
            found << at + QStringLiteral(": ") + text;
    });
    EXPECT_GT(sources, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

} // namespace
