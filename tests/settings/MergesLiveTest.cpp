/*
 * Checks the merges card and the person sheet against the engine's HTTP interface in two ways. The
 * first test keeps the live dependencies over a fake pipeline: it inspects the requests, hands
 * back replies itself and settles after each batch so that callbacks run. The second drives the
 * settings window against a running demo engine, where replies come in their own time, so it waits
 * on model state instead. Its expected ids come from the demo account's seed data, and its steps
 * build on one another because accepting a suggestion changes that data.
 */
#include "engine/EngineClient.h"
#include "session/HookedClientFixture.h"
#include "settings/MergesSection.h"
#include "settings/MergesSectionRows.h"
#include "settings/PersonDetailSheet.h"
#include "settings/SettingsPeoplePage.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSidebarRow.h"
#include "settings/SettingsView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "FakePipeline.h"
#include "QtPrinters.h"
#include "WaitUntil.h"
#include "graph/NameSuggestion.h"
#include "graph/PersonDetail.h"
#include "support/DemoEngineSession.h"
#include "support/LiveWiring.h"
#include "support/RecordIds.h"

#include <QApplication>
#include <QJsonArray>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

class MergesLiveWiring : public LiveWiringFixture {};

} // namespace

TEST_F(MergesLiveWiring, RequestsAndTheMissingNameList)
{
    MergesSectionModel::Deps deps = MergesSectionModel::Deps::live(*client);
    // live() fills in the real requests; the bus and the graph refresh are then replaced, before
    // the model is built from the result.
    deps.bus = &bus;
    int graphRefreshes = 0;
    deps.refreshGraph = [&] { ++graphRefreshes; };
    MergesSectionModel model(deps);
    EXPECT_EQ(model.account(), QString::fromLatin1(kSubject));
    model.refreshAll();
    FakePipeline::settle();
    const QStringList targets = {"/api/v1/persons/name-suggestions", "/api/v1/persons/pending-merges",
                                 "/api/v1/persons/list", "/api/v1/persons/merges?status=dismissed&limit=50&offset=0"};
    const QList<FakePipeline::Call> sent = net->calls();
    // Stops the test on a wrong count, since the loop below reads sent at the positions of
    // targets. The comparison also fixes the order in which the four lists are asked.
    ASSERT_EQ(sent.size(), targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const FakePipeline::Call& call = sent[i];
        EXPECT_EQ(call.method, "GET");
        EXPECT_EQ(call.target, targets[i]);
        EXPECT_EQ(call.timeout, RequestTimeout::s10);
        EXPECT_TRUE(call.retryOnTimeout);
        EXPECT_FALSE(call.body.has_value());
    }

    // No name list here (404): loaded, empty, and the Names block stays hidden.
    ASSERT_TRUE(net->answer("GET", targets[0], 404, QJsonObject{{"detail", "Not Found"}}));
    ASSERT_TRUE(net->answer("GET", targets[1], 200, QJsonObject{{"pending_merges", QJsonArray{}}}));
    // Ada has two different handles and counts as linked. The second person has an id and nothing
    // else: the absent fields must not fail the whole reply, and without handles that person is
    // left out of the list.
    const QJsonArray persons = {
        QJsonObject{
            {"id", "a"},
            {"name", "Ada"},
            {"identifiers",
             QJsonArray{QJsonObject{{"platform", "imessage"}, {"identifier", "+14155550100"}, {"type", "phone"}},
                        QJsonObject{{"platform", "gmail"}, {"identifier", "ada@x.y"}, {"type", "email"}}}}},
        QJsonObject{{"id", "b"}},
    };
    ASSERT_TRUE(net->answer("GET", targets[2], 200, QJsonObject{{"persons", persons}}));
    ASSERT_TRUE(net->answer("GET", targets[3], 200, QJsonObject{{"merges", QJsonArray{}}, {"has_more", false}}));
    FakePipeline::settle();
    EXPECT_EQ(model.namesLoad(), MergeListLoad::loaded);
    EXPECT_TRUE(model.nameSuggestions().isEmpty());
    EXPECT_FALSE(model.showsNamesBlock());
    EXPECT_EQ(model.pendingLoad(), MergeListLoad::loaded);
    EXPECT_EQ(idsOf(model.linkedPersons()), QStringList{"a"});
    EXPECT_EQ(model.dismissedLoad(), MergeListLoad::loaded);

    // Ids go into paths as one segment each.
    NameSuggestion suggestion;
    // Left as they are, the slash would split the path and the question mark would start a query.
    // Encoded, the id travels as ns%2F1%3Fx.
    suggestion.id = QStringLiteral("ns/1?x");
    // The model's own list is empty here, so the decision is sent from the suggestion passed in.
    model.decideName(suggestion, true);
    FakePipeline::settle();
    const QString decision = QStringLiteral("/api/v1/persons/name-suggestions/ns%2F1%3Fx");
    ASSERT_EQ(net->calls("POST", decision).size(), 1);
    EXPECT_EQ(net->calls("POST", decision).first().body, (QJsonObject{{"accept", true}}));
    ASSERT_TRUE(net->answer("POST", decision, 200, QJsonObject{{"status", "accepted"}}));
    FakePipeline::settle();
    EXPECT_EQ(graphRefreshes, 1);
    // The first GET for each of these targets has been answered, so a pending count of 1 is the
    // reload alone.
    EXPECT_EQ(net->pending("GET", targets[2]), 1) << "the linked people reload";
    EXPECT_EQ(net->pending("GET", targets[0]), 1) << "and the names";

    // The outer optional tells whether the callback ran, the inner one whether it brought a
    // person. With a single optional, a failed request and a callback that was not called would
    // look the same.
    std::optional<std::optional<PersonDetail>> delivered;
    PersonDetailSheet::liveFetch (*client)(QStringLiteral("peer/1"),
                                           [&](std::optional<PersonDetail> d) { delivered = d; });
    FakePipeline::settle();
    ASSERT_TRUE(net->fail("GET", "/api/v1/persons/peer%2F1"));
    FakePipeline::settle();
    ASSERT_TRUE(delivered.has_value());
    EXPECT_FALSE(delivered->has_value());
}

// The People page opened through the router against the real stand-in engine and its demo account.
TEST(MergesEndToEnd, SeedListsAcceptingAndThePersonSheet)
{
    DemoEngineSession demo;
    ASSERT_TRUE(demo.start());

    // The router is shared by the whole process. The page is set before the view exists, so the
    // view opens on People whatever page was chosen earlier.
    SettingsRouter::shared().setPage(SettingsPage::people);
    SettingsView view(*demo.client, nullptr, demo.auth, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A failed list does not count as loaded, so a load that fails shows up below as a wait that
    // runs out.
    const auto loaded = [](const MergesSectionModel& m) {
        return m.namesLoad() == MergeListLoad::loaded && m.pendingLoad() == MergeListLoad::loaded
               && m.linkedLoad() == MergeListLoad::loaded && m.dismissedLoad() == MergeListLoad::loaded;
    };
    // Gives the card on the page now open, or nullptr when another page is up, the card is absent
    // or its lists are not loaded within 15 seconds. The refresh before returning brings shown()
    // in line with the model.
    const auto merges = [&]() -> MergesSection* {
        auto* page = qobject_cast<SettingsPeoplePage*>(view.pageContent());
        if (!page || !page->merges() || !waitUntil([&] { return loaded(page->merges()->model()); }, 15s))
            return nullptr;
        QApplication::processEvents();
        page->merges()->refreshNow();
        return page->merges();
    };
    // Leaving for another page and coming back gives a new People page with a new load. Pointers
    // and references taken from the earlier page should not be used after this.
    const auto reopen = [&] {
        QTest::mouseClick(view.sidebarRow(SettingsPage::behavior), Qt::LeftButton);
        QTest::mouseClick(view.sidebarRow(SettingsPage::people), Qt::LeftButton);
        return merges();
    };

    MergesSection* section = merges();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->parentWidget(), qobject_cast<SettingsPeoplePage*>(view.pageContent())->mergesSlot());
    const MergesSectionModel& model = section->model();
    EXPECT_EQ(idsOf(model.nameSuggestions()), (QStringList{"ns-001", "ns-002"}));
    EXPECT_EQ(idsOf(model.pendingMerges()), (QStringList{"merge-001", "merge-002"}));
    EXPECT_EQ(idsOf(model.dismissed().rows), QStringList{"merge-102"});
    ASSERT_FALSE(model.linkedPersons().isEmpty());
    EXPECT_EQ(model.linkedPersons().first().id, "peer-001");
    EXPECT_EQ(section->shown().sectionLabels, (QStringList{"Names", "Pending", "Linked", "Dismissed"}));
    EXPECT_EQ(section->shown().dismissedRows.first()->titleLabel()->text(), "Mom / Mo");

    // Accept the first suggestion; it stays accepted on a page opened afresh.
    PendingMergeRow* first = section->shown().pendingRows.first();
    ASSERT_EQ(first->merge().id, "merge-001");
    scrollIntoView(first->acceptButton());
    QTest::mouseClick(first->acceptButton(), Qt::LeftButton);
    // The busy id goes when the decision comes back, while the reloads that follow may still be
    // out, so the wait asks for both.
    ASSERT_TRUE(waitUntil([&] { return model.busyMergeIDs().isEmpty() && loaded(model); }, 15s));
    EXPECT_FALSE(model.actionError().has_value());
    EXPECT_EQ(idsOf(model.pendingMerges()), QStringList{"merge-002"});
    section = reopen();
    // The model reference above belongs to the page that was left, so the check below goes through
    // the new section.
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(idsOf(section->model().pendingMerges()), QStringList{"merge-002"});

    // A linked person's sheet shows their messages.
    LinkedPersonRow* ada = section->shown().linkedRows.first();
    ASSERT_EQ(ada->person().id, "peer-001");
    scrollIntoView(ada);
    QTest::mouseClick(ada, Qt::LeftButton);
    // The sheet opens before its details arrive. Testing the pointer first keeps isLoading() from
    // being called on a null sheet.
    ASSERT_TRUE(waitUntil([&] { return section->sheet() && !section->sheet()->isLoading(); }, 15s));
    PersonDetailSheet* sheet = section->sheet();
    ASSERT_TRUE(sheet->detail().has_value());
    EXPECT_EQ(sheet->shown().name->text(), "Ada Okafor");
    ASSERT_FALSE(sheet->shown().messages.isEmpty());
    EXPECT_EQ(sheet->shown().messages.first().content->text(), "See you Saturday!");
    EXPECT_FALSE(sheet->shown().identifierRows.isEmpty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The sheet may outlast the key press by a turn of the event loop, so this waits for it to go.
    ASSERT_TRUE(waitUntil([&] { return section->sheet() == nullptr; }));
}
