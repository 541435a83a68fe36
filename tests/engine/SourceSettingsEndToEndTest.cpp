/*
 * Saves and then flips source switches through a store against a running engine, and reads the
 * result back through newly made stores, so the comparison doesn't rest on the memory of the store
 * that wrote it. The fixture signs in and connects one client, which every store it makes shares,
 * along with one counter of finished saves.
 */
#include "engine/EngineClient.h"
#include "sources/SourceSettingsStore.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/SourceSettings.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Switches = SourceSettingsStore::Switches;

// Stores over the app's client against the real engine, signed in as an account that never chose its sources.
class SourceSettingsEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    // Runs across all stores of a test, so expectations are running totals: 1 after the save, 2
    // after the flip.
    int afterSaves = 0;

    void SetUp() override
    {
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }

    // The callbacks hold the fixture and use its client when called, so a store must not outlive
    // the test.
    std::unique_ptr<SourceSettingsStore> freshStore()
    {
        return std::make_unique<SourceSettingsStore>(
            [this](SourceSettingsStore::Completion done) { client->fetchSourceSettings(std::move(done)); },
            [this](const Switches& sources, SourceSettingsStore::Completion done) {
                client->updateSourceSettings(sources, std::move(done));
            },
            [this] { ++afterSaves; });
    }

    static std::optional<SourceSettings> load(SourceSettingsStore& store)
    {
        // The outer optional says whether an answer came, the inner one is that answer; a timeout
        // also returns nullopt, but fails the test first.
        std::optional<std::optional<SourceSettings>> out;
        store.refresh([&out](const std::optional<SourceSettings>& settings) { out = settings; });
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 30s));
        return out.value_or(std::nullopt);
    }
};

TEST_F(SourceSettingsEndToEnd, AWizardSaveIsRecordedAndAFlipOutlivesTheStore)
{
    auto store = freshStore();
    const std::optional<SourceSettings> first = load(*store);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->recorded);

    const Switches chosen{{"imessage", true}, {"whatsapp", false}, {"ios_calls", false},
                          {"contacts", true}, {"browser", true},   {"tabs", false}};
    // Empty until the completion runs, so a refused save ends the wait too and fails on the value
    // instead.
    std::optional<bool> saved;
    store->save(chosen, [&saved](bool ok) { saved = ok; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 30s));
    EXPECT_EQ(saved, true);
    EXPECT_EQ(afterSaves, 1);
    EXPECT_EQ(load(*freshStore()), (SourceSettings{true, chosen}));

    // No completion is passed here, so the wait is on flushing(), and the two empty optionals then
    // tell a saved flip from a failed one.
    store->flip("imessage", false);
    ASSERT_TRUE(waitUntil([&] { return !store->flushing(); }, 30s));
    EXPECT_EQ(store->unsaved(), std::nullopt);
    EXPECT_EQ(store->flipError(), std::nullopt);
    EXPECT_EQ(afterSaves, 2);

    // Comparing the whole map also shows that the other five switches kept their saved values.
    Switches flipped = chosen;
    flipped["imessage"] = false;
    auto later = freshStore();
    EXPECT_EQ(load(*later), (SourceSettings{true, flipped}));
    EXPECT_FALSE(later->isOn("imessage"));
    EXPECT_TRUE(later->isOn("contacts"));
}

} // namespace
} // namespace orvane
