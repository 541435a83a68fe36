#include "sources/SourceSettingsStore.h"

#include "QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using Switches = SourceSettingsStore::Switches;

const QString kFlipFailed = QStringLiteral("Couldn't save that change. Check your connection and try again.");

SourceSettings recorded(Switches sources, bool isRecorded = true)
{
    return SourceSettings{isRecorded, std::move(sources)};
}

// Every switch on, as a recorded choice.
SourceSettings allOn()
{
    return recorded({{"imessage", true},
                     {"whatsapp", true},
                     {"ios_calls", true},
                     {"contacts", true},
                     {"browser", true},
                     {"tabs", true}});
}

// The store over hand-completed reads and saves, counting the after-save runs.
struct StoreRig {
    struct Put {
        Switches sent;
        SourceSettingsStore::Completion done;
    };
    QList<SourceSettingsStore::Completion> reads;
    QList<Put> puts;
    int afterSaves = 0;
    std::unique_ptr<SourceSettingsStore> store = std::make_unique<SourceSettingsStore>(
        [this](SourceSettingsStore::Completion done) { reads.append(std::move(done)); },
        [this](const Switches& sent, SourceSettingsStore::Completion done) {
            puts.append({sent, std::move(done)});
        },
        [this] { ++afterSaves; });

    // A loaded store: one read answered with `settings`.
    void load(const SourceSettings& settings)
    {
        store->refresh();
        reads.takeLast()(settings);
    }
};

// Each waiter's answer as a text: "-" for none, else whether recorded.
QString describe(const std::optional<SourceSettings>& settings)
{
    return settings ? (settings->recorded ? QStringLiteral("recorded") : QStringLiteral("unrecorded"))
                    : QStringLiteral("-");
}

TEST(SourceSettingsStore, RefreshesCoalesceIntoOneReadAnsweredInCallOrder)
{
    StoreRig rig;
    QSignalSpy settingsChanged(rig.store.get(), &SourceSettingsStore::settingsChanged);
    QSignalSpy readFailedChanged(rig.store.get(), &SourceSettingsStore::readFailedChanged);
    QStringList answers;
    for (int i = 1; i <= 3; ++i)
        rig.store->refresh([&answers, i](const auto& s) { answers << QString::number(i) + describe(s); });
    ASSERT_EQ(rig.reads.size(), 1);
    EXPECT_TRUE(rig.store->fetching());
    EXPECT_TRUE(answers.isEmpty());

    rig.reads.takeFirst()(allOn());
    EXPECT_EQ(answers, (QStringList{"1recorded", "2recorded", "3recorded"}));
    EXPECT_EQ(rig.store->settings(), allOn());
    EXPECT_FALSE(rig.store->readFailed());
    EXPECT_FALSE(rig.store->fetching());
    EXPECT_EQ(settingsChanged.size(), 1);
    EXPECT_EQ(readFailedChanged.size(), 0);

    // The same record again publishes nothing.
    rig.load(allOn());
    EXPECT_EQ(settingsChanged.size(), 1);
}

TEST(SourceSettingsStore, AResetDuringAReadAnswersTheWaitersAndDropsTheLateReply)
{
    StoreRig rig;
    rig.load(allOn());
    QStringList answers;
    rig.store->refresh([&answers](const auto& s) { answers << "a" + describe(s); });
    rig.store->refresh([&answers](const auto& s) { answers << "b" + describe(s); });
    ASSERT_EQ(rig.reads.size(), 1);
    const SourceSettingsStore::Completion late = rig.reads.takeFirst();

    QSignalSpy changed(rig.store.get(), &SourceSettingsStore::changed);
    rig.store->reset();
    EXPECT_EQ(answers, (QStringList{"a-", "b-"}));
    EXPECT_EQ(rig.store->settings(), std::nullopt);
    EXPECT_EQ(changed.size(), 1);

    // A new refresh reads at once; the old reply neither publishes nor answers the new waiter.
    rig.store->refresh([&answers](const auto& s) { answers << "c" + describe(s); });
    EXPECT_EQ(rig.reads.size(), 1);
    late(allOn());
    EXPECT_EQ(rig.store->settings(), std::nullopt);
    EXPECT_FALSE(rig.store->readFailed());
    EXPECT_TRUE(rig.store->fetching());
    EXPECT_EQ(answers.size(), 2);
    EXPECT_EQ(changed.size(), 1);

    rig.reads.takeFirst()(recorded({}, false));
    EXPECT_EQ(answers.last(), "cunrecorded");
}

// A read sent while nobody was signed in fails; one who signs in meanwhile must not be answered by it (the set-up's
// apps step waited for ever on such a failure). A refresh in the new session reads again, and the late reply of the
// old read answers nobody.
TEST(SourceSettingsStore, ARefreshNeverWaitsOnAReadSentInAnotherSession)
{
    StoreRig rig;
    std::optional<QString> session;
    rig.store->setSessionOf([&session] { return session; });
    QStringList answers;
    rig.store->refresh([&answers](const auto& s) { answers << "signed out" + describe(s); });
    ASSERT_EQ(rig.reads.size(), 1);

    session = QStringLiteral("new session");
    rig.store->refresh([&answers](const auto& s) { answers << "signed in:" + describe(s); });
    ASSERT_EQ(rig.reads.size(), 2) << "joined the read sent while signed out";
    rig.store->refresh([&answers](const auto& s) { answers << "again:" + describe(s); });
    EXPECT_EQ(rig.reads.size(), 2) << "reads of one session coalesce";

    rig.reads.takeFirst()(std::nullopt);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_FALSE(rig.store->readFailed());
    rig.reads.takeFirst()(allOn());
    EXPECT_EQ(answers, (QStringList{"signed out" + describe(allOn()), "signed in:" + describe(allOn()),
                                    "again:" + describe(allOn())}));
    EXPECT_FALSE(rig.store->fetching());
}

TEST(SourceSettingsStore, AFailedReadKeepsTheEarlierSettings)
{
    StoreRig rig;
    rig.load(allOn());
    std::optional<std::optional<SourceSettings>> answer;
    rig.store->refresh([&answer](const auto& s) { answer = s; });
    rig.reads.takeFirst()(std::nullopt);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(rig.store->settings(), allOn());
    EXPECT_TRUE(rig.store->readFailed());

    rig.load(allOn());
    EXPECT_FALSE(rig.store->readFailed());
}

TEST(SourceSettingsStore, FlipsThatChangeNothing)
{
    struct Case {
        const char* name;
        std::optional<SourceSettings> settings;
        QString key;
    };
    const Case cases[] = {
        {"no settings", std::nullopt, "imessage"},
        {"nothing recorded", recorded({{"imessage", true}}, false), "imessage"},
        {"WhatsApp calls follow WhatsApp", allOn(), "whatsapp_calls"},
        {"Gmail is kept per account", allOn(), "gmail"},
        {"unknown key", allOn(), "fax"},
    };
    for (const Case& c : cases) {
        StoreRig rig;
        if (c.settings)
            rig.load(*c.settings);
        QSignalSpy changed(rig.store.get(), &SourceSettingsStore::changed);
        rig.store->flip(c.key, false);
        EXPECT_TRUE(rig.puts.isEmpty()) << c.name;
        EXPECT_EQ(rig.store->unsaved(), std::nullopt) << c.name;
        EXPECT_EQ(changed.size(), 0) << c.name;
    }
}

// A flip while another is being saved rides on the next PUT; the pending map clears once the server has all of it.
TEST(SourceSettingsStore, FlipsDuringASaveGoOutInOneMorePut)
{
    StoreRig rig;
    rig.load(recorded({{"imessage", true}, {"browser", true}, {"extra", true}}));
    rig.store->flip("imessage", false);
    ASSERT_EQ(rig.puts.size(), 1);
    const Switches first{{"imessage", false}, {"whatsapp", false}, {"ios_calls", false},
                         {"contacts", false}, {"browser", true},   {"tabs", false}};
    EXPECT_EQ(rig.puts[0].sent, first);
    EXPECT_FALSE(rig.store->isOn("imessage"));
    EXPECT_TRUE(rig.store->isOn("browser"));

    rig.store->flip("browser", false);
    EXPECT_EQ(rig.puts.size(), 1) << "one save at a time";
    EXPECT_FALSE(rig.store->isOn("browser"));

    rig.puts[0].done(recorded(first));
    EXPECT_EQ(rig.afterSaves, 1);
    EXPECT_EQ(rig.store->settings(), recorded(first));
    ASSERT_EQ(rig.puts.size(), 2);
    Switches second = first;
    second["browser"] = false;
    EXPECT_EQ(rig.puts[1].sent, second);
    EXPECT_EQ(rig.store->unsaved(), second);

    rig.puts[1].done(recorded(second));
    EXPECT_EQ(rig.afterSaves, 2);
    EXPECT_EQ(rig.store->unsaved(), std::nullopt);
    EXPECT_EQ(rig.store->settings(), recorded(second));
    EXPECT_FALSE(rig.store->isOn("browser"));
    EXPECT_EQ(rig.puts.size(), 2);
}

// A failed PUT drops every pending flip and shows the message until the next flip; a flip to the value shown
// sends nothing and keeps the message.
TEST(SourceSettingsStore, AFailedFlipSaveDropsThePendingFlips)
{
    StoreRig rig;
    rig.load(allOn());
    QSignalSpy flipErrorChanged(rig.store.get(), &SourceSettingsStore::flipErrorChanged);
    rig.store->flip("imessage", false);
    rig.store->flip("tabs", false);
    ASSERT_EQ(rig.puts.size(), 1);

    rig.puts[0].done(std::nullopt);
    EXPECT_EQ(rig.puts.size(), 1);
    EXPECT_EQ(rig.store->unsaved(), std::nullopt);
    EXPECT_EQ(rig.store->flipError(), kFlipFailed);
    EXPECT_TRUE(rig.store->isOn("imessage"));
    EXPECT_TRUE(rig.store->isOn("tabs"));
    EXPECT_EQ(rig.store->settings(), allOn());
    EXPECT_EQ(rig.afterSaves, 0);
    EXPECT_FALSE(rig.store->flushing());

    rig.store->flip("imessage", true);
    EXPECT_EQ(rig.puts.size(), 1);
    EXPECT_EQ(rig.store->flipError(), kFlipFailed);

    rig.store->flip("imessage", false);
    EXPECT_EQ(rig.puts.size(), 2);
    EXPECT_EQ(rig.store->flipError(), std::nullopt);
    EXPECT_EQ(flipErrorChanged.size(), 2);
}

// A read sent before a successful flip save and answered after it gives way to the saved record.
TEST(SourceSettingsStore, AReadOverlappingASaveGivesWayToTheSavedRecord)
{
    StoreRig rig;
    rig.load(allOn());
    std::optional<std::optional<SourceSettings>> answer;
    rig.store->refresh([&answer](const auto& s) { answer = s; });
    rig.store->flip("contacts", false);
    ASSERT_EQ(rig.puts.size(), 1);
    const SourceSettings saved = recorded(rig.puts[0].sent);
    rig.puts[0].done(saved);

    rig.reads.takeFirst()(std::nullopt);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, saved);
    EXPECT_EQ(rig.store->settings(), saved);
    EXPECT_FALSE(rig.store->readFailed());
}

// The wizard's save: after-save on success only, and a reply after a reset or for a store that is gone reports
// false. Flip replies after a reset change nothing.
TEST(SourceSettingsStore, WholeChoiceSavesAndStaleReplies)
{
    StoreRig rig;
    rig.load(recorded({}, false));
    QList<bool> results;
    const auto record = [&results](bool ok) { results << ok; };

    rig.store->save(allOn().sources, record);
    ASSERT_EQ(rig.puts.size(), 1);
    EXPECT_EQ(rig.puts[0].sent, allOn().sources);
    rig.puts[0].done(allOn());
    EXPECT_EQ(results, QList<bool>{true});
    EXPECT_EQ(rig.afterSaves, 1);
    EXPECT_EQ(rig.store->settings(), allOn());
    EXPECT_EQ(rig.store->saves(), 1);

    rig.store->save({}, record);
    rig.puts[1].done(std::nullopt);
    EXPECT_EQ(results.last(), false);
    EXPECT_EQ(rig.afterSaves, 1);

    // A flip save and a wizard save both out when the account changes.
    rig.store->flip("imessage", false);
    rig.store->save({}, record);
    ASSERT_EQ(rig.puts.size(), 4);
    rig.store->reset();
    rig.puts[2].done(allOn());
    rig.puts[3].done(allOn());
    EXPECT_EQ(results.last(), false);
    EXPECT_EQ(rig.afterSaves, 1);
    EXPECT_EQ(rig.store->settings(), std::nullopt);
    EXPECT_EQ(rig.store->saves(), 1);

    rig.store->save({}, record);
    rig.store.reset();
    rig.puts[4].done(allOn());
    EXPECT_EQ(results, (QList<bool>{true, false, false, false}));
    EXPECT_EQ(rig.afterSaves, 1);
}

} // namespace
} // namespace orvane
