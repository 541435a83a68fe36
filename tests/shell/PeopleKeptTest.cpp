// Everyone of a large network is kept and found: a reply from a real HTTP server reaches the graph model, the canvas
// window (its count, palette, rings, pinned card and person sheet), the menu-bar panel's card and the next start's
// cache read; past the bound the closest are kept and every count says so. One odd name in a reply of any size is
// read as the object reader reads it, and one row the app can't use is left out and said.

#include "canvas/field/CanvasFieldView.h"
#include "canvas/field/RingsField.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/panel/PinnedPersonCard.h"
#include "foundation/json/FastReader.h"
#include "session/ReplyDecoding.h"

#include "PeopleKeptFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

TEST_F(PeopleKept, FiveThousandPeopleAreFoundCountedAndKeptAcrossARestart)
{
    constexpr int kPeople = 5'000;
    body = relationshipsBody(inert.clock->now(), kPeople);
    ASSERT_TRUE(showWith(kPeople));
    EXPECT_EQ(graph->peopleInGraph(), kPeople);
    EXPECT_EQ(caption(), QLocale::system().toString(kPeople) + QStringLiteral(" people, weighted by closeness"));
    EXPECT_EQ(card(), QStringLiteral("5,000 people \u00B7 500 going quiet"));
    // The rings draw what they can show apart; the rest are counted and found all the same.
    EXPECT_EQ(window->fieldSlot()->state().motion.nodes.size(), kMaxPeopleDrawn);

    // The 4,999th, far past the people the rings draw, is found by name, pinned, drawn and opened.
    CommandPaletteView* palette = search(QStringLiteral("Person 4999"));
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->model().people().size(), 1);
    EXPECT_EQ(palette->model().people().first().peer_id, QStringLiteral("p4998"));
    palette->pickSelection();
    settle();
    EXPECT_EQ(inert.state.pinnedPersonId(), QStringLiteral("p4998"));
    EXPECT_NE(window->fieldSlot()->byID(QStringLiteral("p4998")), nullptr);
    EXPECT_EQ(window->fieldSlot()->state().motion.nodes.size(), kMaxPeopleDrawn + 1);
    PinnedPersonCard* pinned = window->rightPanelSlot()->pinnedCard();
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->person().display_name, QStringLiteral("Person 4999"));
    pinned->nameButton()->click();
    settle();
    ASSERT_TRUE(window->selected().has_value());
    EXPECT_EQ(window->selected()->relationship.peer_id, QStringLiteral("p4998"));
    EXPECT_NE(window->sheet(), nullptr);

    // The next start reads every one of them back from the cache.
    ASSERT_TRUE(waitUntil([&] {
        const auto cached = GraphCache::load<Relationship>(GraphCache::relationshipsFile(cache.path()));
        return cached && cached->size() == kPeople;
    }));
    window.reset();
    panel.reset();
    server.setHandler("GET", "/api/v1/relationships", [](const FakeHttpServer::Request&) { return Reply::stalled(); });
    graph = makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph->people().size() == kPeople; }));
    EXPECT_EQ(graph->peopleInGraph(), kPeople);
    CanvasWindowView::Models models = inert.models();
    models.graph = graph.get();
    window = std::make_unique<CanvasWindowView>(models);
    window->show();
    settle();
    EXPECT_EQ(caption(), QLocale::system().toString(kPeople) + QStringLiteral(" people, weighted by closeness"));
    palette = search(QStringLiteral("Person 4999"));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->model().people().size(), 1);
    inert.state.setPaletteOpen(false);
    settle();
    server.closeAllConnections();
}

// Past the bound the closest are kept, each with its channels up to the bound of those, and the window's count, its
// palette and the panel's card say of how many.
TEST_F(PeopleKept, PastTheBoundTheClosestAreKeptAndEveryCountSaysSo)
{
    constexpr int kPeople = 30'000;
    constexpr int kChannelsOfBusiest = 40;
    body = relationshipsBody(inert.clock->now(), kPeople - 1, kChannelsOfBusiest);
    ASSERT_TRUE(showWith(GraphViewModel::kMaxPeopleKept));
    EXPECT_EQ(graph->peopleInGraph(), kPeople);

    QSet<QString> kept;
    int busiestRows = 0;
    for (const Relationship& r : graph->relationships()) {
        kept.insert(r.peer_id);
        busiestRows += r.peer_id == u"busiest";
    }
    EXPECT_EQ(kept.size(), GraphViewModel::kMaxPeopleKept);
    EXPECT_EQ(busiestRows, GraphViewModel::kMaxRowsPerPersonKept);
    // Busiest and the next closest, p0 on: the farthest of them is kept, the one after it is not.
    const QString farthestKept = QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 2);
    EXPECT_TRUE(kept.contains(farthestKept));
    EXPECT_FALSE(kept.contains(QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 1)));

    const QLocale system = QLocale::system();
    const QString keptText = system.toString(qlonglong(GraphViewModel::kMaxPeopleKept));
    EXPECT_EQ(caption(), QStringLiteral("The closest ") + keptText + QStringLiteral(" of ") + system.toString(kPeople)
                             + QStringLiteral(" people, weighted by closeness"));
    EXPECT_EQ(card(), QStringLiteral("Closest ") + kEnglish.toString(GraphViewModel::kMaxPeopleKept)
                          + QStringLiteral(" of 30,000"));
    CommandPaletteView* palette = search(QStringLiteral("nobody by this name"));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->areaText(), QStringLiteral("No matches across the closest ") + keptText + QStringLiteral(" of ")
                                       + system.toString(kPeople) + QStringLiteral(" people."));
    palette = search(QStringLiteral("Person %1").arg(GraphViewModel::kMaxPeopleKept - 1));
    ASSERT_NE(palette, nullptr);
    ASSERT_FALSE(palette->model().people().isEmpty());
    EXPECT_EQ(palette->model().people().first().peer_id, farthestKept);
    inert.state.setPaletteOpen(false);
    settle();
    EXPECT_EQ(window->fieldSlot()->state().motion.nodes.size(), kMaxPeopleDrawn);
}

// One display name holding a cut emoji, one count written 3.0 and one name given twice, in a reply of `people`.
QByteArray oddReply(const QDateTime& now, int people)
{
    QByteArray out = relationshipsBody(now, people);
    const auto change = [&out](const QByteArray& find, const QByteArray& replace) {
        const qsizetype at = out.indexOf(find);
        EXPECT_GE(at, 0) << find.toStdString();
        out.replace(at, find.size(), replace);
    };
    change(R"("peer_id":"p123","display_name":"Person 124")", R"("peer_id":"p123","display_name":"Ada \ud83d")");
    const qsizetype p124 = out.indexOf(R"("peer_id":"p124")");
    const QByteArray count = R"("msg_count_lifetime":40)";
    out.replace(out.indexOf(count, p124), count.size(), R"("msg_count_lifetime":3.0)");
    change(R"("display_name":"Person 126")", R"("display_name":"Someone Else","display_name":"Person 126")");
    return out;
}

class OddNames : public PeopleKept {};

TEST_F(OddNames, OneOddNameInAReplyOfAnySizeIsReadAsTheObjectReaderReadsIt)
{
    for (const int people : {20'000, 8'000}) {
        SCOPED_TRACE(people);
        body = oddReply(inert.clock->now(), people);
        EXPECT_EQ(body.size() > kLargestBodyReadTwice, people == 20'000) << body.size();
        // What the object reader makes of the reply, person for person.
        const QJsonDocument object = QJsonDocument::fromJson(body);
        ASSERT_TRUE(object.isObject());
        const json::Decoded<RelationshipsResponse> expected = json::Decoder<RelationshipsResponse>::decode(
            object.object());
        ASSERT_TRUE(expected.has_value());

        graph->refresh(inert.clock->now());
        ASSERT_TRUE(showWith(people));
        EXPECT_FALSE(graph->repliesFailing());
        EXPECT_EQ(graph->relationships(), expected->relationships.items);
        const Relationship& ada = graph->peopleByID().value(QStringLiteral("p123"));
        EXPECT_EQ(ada.display_name, QStringLiteral("Ada ") + QChar(0xd83d));
        EXPECT_EQ(graph->peopleByID().value(QStringLiteral("p124")).msg_count_lifetime, 3);
        EXPECT_EQ(graph->peopleByID().value(QStringLiteral("p125")).display_name, QStringLiteral("Person 126"));

        CommandPaletteView* palette = search(QStringLiteral("Ada"));
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->model().people().size(), 1);
        EXPECT_EQ(palette->model().people().first().nameText().text, QStringLiteral("Ada ") + QChar(0xd83d));
        palette = search(QStringLiteral("Person %1").arg(people));
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->model().people().size(), 1);
        EXPECT_EQ(palette->model().people().first().peer_id, QStringLiteral("p%1").arg(people - 1));
        inert.state.setPaletteOpen(false);
        settle();
    }
    server.closeAllConnections();
}

class ReadersAgreeOnRows : public PeopleKept {};

// One row of the wrong type in a reply of either size: the rest of the network is read, the row left out, and the
// window says so where it counts the people; the next reply without it says nothing of it.
TEST_F(ReadersAgreeOnRows, ARowOfTheWrongTypeIsLeftOutAndSaidInAReplyOfAnySize)
{
    const QString unread = QStringLiteral(". 1 entry in Nembry's answer couldn't be read.");
    for (const int people : {20'000, 8'000}) {
        SCOPED_TRACE(people);
        body = relationshipsBody(inert.clock->now(), people);
        const QByteArray name = R"("peer_id":"p77","display_name":"Person 78")";
        body.replace(body.indexOf(name), name.size(), R"("peer_id":"p77","display_name":78)");
        EXPECT_EQ(body.size() > kLargestBodyReadTwice, people == 20'000) << body.size();

        graph->refresh(inert.clock->now());
        ASSERT_TRUE(showWith(people - 1));
        EXPECT_FALSE(graph->repliesFailing());
        EXPECT_EQ(graph->rowsSkipped(), 1);
        EXPECT_FALSE(graph->peopleByID().contains(QStringLiteral("p77")));
        EXPECT_TRUE(graph->peopleByID().contains(QStringLiteral("p%1").arg(people - 1)));
        EXPECT_EQ(caption(),
                  QLocale::system().toString(people - 1) + QStringLiteral(" people, weighted by closeness") + unread);
    }
    body = relationshipsBody(inert.clock->now(), 8'000);
    graph->refresh(inert.clock->now());
    ASSERT_TRUE(waitUntil([&] { return graph->rowsSkipped() == 0 && graph->people().size() == 8'000; }, 60s));
    settle();
    EXPECT_EQ(caption(), QLocale::system().toString(8'000) + QStringLiteral(" people, weighted by closeness"));
    server.closeAllConnections();
}

} // namespace
} // namespace orvane
