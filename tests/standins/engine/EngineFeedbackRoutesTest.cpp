/*
 * Checks which feedback codes the engine offers, with and without a vocabulary in the seed.
 * loadSeedWith() copies the demo seed, adds or replaces top-level entries and loads the result
 * into the running store, and vocabularies() then reads back what the route serves. Each load
 * decides the vocabulary afresh, so a seed without one brings the full set back.
 */
#include "SeededEngine.h"

#include <QFile>
#include <QJsonArray>

namespace orvane::engine::test {
namespace {

class EngineFeedbackRoutes : public SeededEngine {
protected:
    // Loads a seed of the demo account alone with `extra` at its top level.
    std::expected<int, QString> loadSeedWith(const QJsonObject& extra)
    {
        QFile demo(demoSeedPath());
        EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
        QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
        // insert() overwrites, so an entry in `extra` takes the place of a top-level entry of the
        // same name in the demo seed.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            seed.insert(it.key(), it.value());
        const QString path = m_dir.filePath(QStringLiteral("seed.json"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(seed).toJson());
        // Closed before loading, because loadSeed() reads the file by its path and bytes still in
        // this object's buffer would be missing.
        out.close();
        return loadSeed(m_service->store(), path, m_clock->now().toSecsSinceEpoch());
    }

    QJsonObject vocabularies() { return send("GET", QStringLiteral("/api/v1/feedback/vocabularies")).json(); }
};

TEST_F(EngineFeedbackRoutes, WithoutASeededVocabularyEveryCodeIsOffered)
{
    const QJsonObject v = vocabularies();
    // The array comparison includes the order in which the codes are offered.
    EXPECT_EQ(v.value("person_tier").toArray(), (QJsonArray{"too_close", "too_far", "dont_know_them", "other"}));
    EXPECT_EQ(v.value("commerce_fact").toArray().size(), 7);
    const QJsonArray summary = v.value("person_summary").toArray();
    EXPECT_EQ(summary.size(), 12);
    EXPECT_TRUE(summary.contains("essence_not_them") && summary.contains("recent_wrong"));
    EXPECT_EQ(v.value("note_max_length"), 280);
    EXPECT_EQ(send("GET", QStringLiteral("/api/v1/feedback/vocabularies"), {}, false).status, 401);
}

TEST_F(EngineFeedbackRoutes, ASeedNarrowsTheVocabularyUntilItIsLoadedWithoutOne)
{
    const QJsonObject narrowed{{"commerce_fact", QJsonArray{"stale"}}, {"person_tier", QJsonArray{"too_far"}}};
    ASSERT_TRUE(loadSeedWith({{"feedback_vocabularies", narrowed}}).has_value());
    // The seeded object is served as it stands: keys it leaves out are absent, not filled in from
    // the full set.
    EXPECT_EQ(vocabularies(), narrowed) << "no summary codes and no note limit";

    ASSERT_TRUE(loadSeedWith({}).has_value());
    EXPECT_EQ(vocabularies().value("note_max_length"), 280);
}

TEST_F(EngineFeedbackRoutes, ABadVocabularyFailsTheSeed)
{
    // In order: commerce_fact is missing, a code is a number, the note limit is a text, and the
    // summary codes are a text instead of a list.
    const QJsonObject bad[] = {
        {{"person_tier", QJsonArray{}}},
        {{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{1}}},
        {{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{}}, {"note_max_length", "280"}},
        {{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{}}, {"person_summary", "essence_stale"}},
    };
    for (const QJsonObject& entry : bad)
        EXPECT_FALSE(loadSeedWith({{"feedback_vocabularies", entry}}).has_value())
            << QJsonDocument(entry).toJson().toStdString();
}

} // namespace
} // namespace orvane::engine::test
