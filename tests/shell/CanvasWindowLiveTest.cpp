#include "BuildPaths.h"
#include "LaunchTestSupport.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/PinnedPersonCard.h"
#include "canvas/peer/PeerDetailView.h"
#include "engine/EngineClient.h"
#include "purchases/PurchasesDrawerView.h"
#include "purchases/RestockDrawerRow.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "DemoSeed.h"
#include "FakeContacts.h"
#include "QtPrinters.h"
#include "RecordingDesktop.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "graph/Relationship.h"
#include "standins/engine/EngineTestKit.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The seeded account's people the graph shows: one per peer id of its shown rows.
QStringList seededPeople()
{
    QFile file(kDemoSeedPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> ids;
    for (const QJsonValue& row : QJsonDocument::fromJson(file.readAll())["accounts"][0]["relationships"].toArray()) {
        if (!row["is_noise"].toBool() && !row["user_hidden"].toBool())
            ids.insert(row["peer_id"].toString());
    }
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return sorted;
}

// The shell's canvas window over the live hook, against the real engine with the demo account signed in.
class CanvasWindowLive : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    TracedShell shell;
    std::unique_ptr<AppDelegate> delegate;
    QWidget* window = nullptr;
    CanvasWindowView* view = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(
            engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", kDemoSeedPath}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClient::shared().setBaseURL(engine.baseURL());

        ShellServices services = shell.services();
        services.makeCanvasView = ShellServices::live().makeCanvasView;
        ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
        delegate = std::make_unique<AppDelegate>(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
        delegate->showGraphWindow();
        window = delegate->graphWindow();
        ASSERT_NE(window, nullptr);
        view = window->findChild<CanvasWindowView*>();
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override
    {
        CanvasState::shared().setPinnedPersonId(std::nullopt);
        if (window)
            window->close();
    }
};

// The content is the canvas view, fills the window and follows it, and the first reply fills the view's people.
TEST_F(CanvasWindowLive, TheShellsCanvasWindowShowsTheSeededPeople)
{
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), window->rect());
    window->resize(window->size() + QSize(120, 60));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), window->rect()) << "the content follows the window";

    const QStringList expected = seededPeople();
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !view->aggregated().isEmpty(); }, 30s));
    QStringList shown;
    for (const Relationship& r : view->aggregated())
        shown << r.peer_id;
    shown.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(view->byID().size(), expected.size());

    // The rings field sits in its slot and draws those people.
    auto* field = qobject_cast<CanvasFieldView*>(view->findChild<QWidget*>("canvas.field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field, view->fieldSlot());
    // The window hands the list on in a later turn.
    EXPECT_TRUE(waitUntil([&] { return field->inputs().field.relationships() == view->aggregated(); }, 30s));
}

// A new user's first look at a person: opening a seeded person fills the history and the context cards, and the
// sealed loop is never shown.
TEST_F(CanvasWindowLive, OpeningASeededPersonFillsTheDetailSheet)
{
    ASSERT_TRUE(waitUntil([&] { return view->byID().contains("peer-001"); }, 30s));

    view->openPeer(view->byID().value("peer-001"), false);
    PeerDetailView* sheet = view->sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->loadingHistory() && !sheet->loadingContext(); }, 30s));
    ASSERT_TRUE(sheet->history().has_value());
    EXPECT_EQ(sheet->history()->months.size(), 12);
    EXPECT_FALSE(sheet->history()->points.isEmpty());
    EXPECT_FALSE(sheet->contextFailed());
    QCoreApplication::processEvents();
    const QStringList cards = sheet->renderedCards();
    EXPECT_EQ(cards.mid(0, 2), (QStringList{"peerDetail.openLoops", "peerDetail.threads"}));
    for (const char* card : {"peerDetail.knownFor", "peerDetail.recommends", "peerDetail.bought", "peerDetail.facts"})
        EXPECT_TRUE(cards.contains(card)) << card;
    QStringList loops;
    for (const QLabel* text : sheet->cardsColumn()->findChildren<QLabel*>("peerDetail.loopText"))
        loops << text->text();
    EXPECT_EQ(loops.size(), 4);
    for (const QString& text : loops)
        EXPECT_FALSE(text.contains("kenc:")) << text.toStdString();

    sheet->doneButton()->click();
    EXPECT_FALSE(view->selected());
}

// A new user opening Purchases from the menu bar: the shell's canvas window shows the drawer with the seeded cards
// below the history, "Not now" reaches the engine, and a week's snooze holds across the next poll.
TEST_F(CanvasWindowLive, ShowPurchasesOpensTheDrawerWithTheSeededCards)
{
    EngineClient& client = EngineClient::shared();
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));
    PurchasesDrawerView::resetLastRefresh();
    delegate->showPurchases();
    PurchasesDrawerView* drawer = view->drawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(waitUntil([&] { return drawer->isVisible(); }, 5s)) << "the window shows it on its next render";
    const QString first = QStringLiteral("restock:restock-demo-001");
    const QString other = QStringLiteral("restock:restock-demo-003");
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList ids = drawer->blockIds();
            return ids.contains(first) && ids.contains(other) && ids.contains("divider");
        },
        30s))
        << drawer->blockIds().join(", ").toStdString();
    const QStringList ids = drawer->blockIds();
    EXPECT_EQ(ids.mid(0, 3), (QStringList{"history", "divider", "label:due"}));
    for (const char* section : {"label:racks", "label:asks"})
        EXPECT_TRUE(ids.contains(section)) << section;

    const auto pollOnce = [&] {
        bool done = false;
        client.pollCards([&] { done = true; });
        return waitUntil([&] { return done; }, 30s);
    };
    // The appearance's poll may still be on its way back: let it land before acting on its cards.
    ASSERT_TRUE(pollOnce());
    auto* row = qobject_cast<RestockDrawerRow*>(drawer->blockContent(first));
    ASSERT_NE(row, nullptr);
    row->notNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(drawer->blockIds().contains(first));
    // The engine keeps the dismissal: a later poll leaves the card out (one may overtake the dismissal).
    bool dismissed = false;
    for (int round = 0; round < 10 && !dismissed; ++round) {
        ASSERT_TRUE(pollOnce());
        dismissed = std::none_of(client.pendingRestockCards().begin(), client.pendingRestockCards().end(),
                                 [](const RestockCard& c) { return c.suggestionId == "restock-demo-001"; });
    }
    EXPECT_TRUE(dismissed);

    row = qobject_cast<RestockDrawerRow*>(drawer->blockContent(other));
    ASSERT_NE(row, nullptr);
    row->snooze();
    EXPECT_FALSE(drawer->blockIds().contains(other));
    ASSERT_TRUE(pollOnce());
    QCoreApplication::processEvents();
    EXPECT_FALSE(drawer->blockIds().contains(other)) << "still snoozed after the poll";
    CanvasState::shared().reset();
}

// The right panel sits on the canvas page, and a pin in the shared state brings that person's card into it.
TEST_F(CanvasWindowLive, APinInTheSharedStateShowsThatPersonsCard)
{
    auto* panel = view->findChild<CanvasRightPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, view->rightPanelSlot());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), 302);
    ASSERT_TRUE(waitUntil([&] { return view->byID().contains("peer-001"); }, 30s));

    CanvasState::shared().setPinnedPersonId(QStringLiteral("peer-001"));
    ASSERT_TRUE(waitUntil([&] { return panel->pinnedCard() && panel->pinnedCard()->isVisible(); }, 30s));
    EXPECT_EQ(panel->pinnedCard()->person().peer_id, QStringLiteral("peer-001"));
    EXPECT_EQ(panel->pinnedCard()->content().name, view->byID().value("peer-001").display_name);
    EXPECT_FALSE(panel->placeholder()->isVisible());
}

// "Message" on a pinned person asks the engine for their handles and opens a draft in this desktop's mail app: the
// person writes by mail, so their address comes first.
TEST_F(CanvasWindowLive, MessageOnAPinnedPersonOpensAMailDraftToTheirAddress)
{
    RecordingDesktop desktop(home);
    desktop.handler(QStringLiteral("mailto"));
    FakeContacts::Installed contacts;
    auto* panel = view->findChild<CanvasRightPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->byID().contains("peer-001"); }, 30s));
    CanvasState::shared().setPinnedPersonId(QStringLiteral("peer-001"));
    ASSERT_TRUE(waitUntil([&] { return panel->pinnedCard() && panel->pinnedCard()->isVisible(); }, 30s));
    OVButton* message = panel->pinnedCard()->messageButton();
    ASSERT_TRUE(message->isVisible());
    QTest::mouseClick(message, Qt::LeftButton, {}, message->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !desktop.handed().isEmpty(); }, 30s));
    EXPECT_EQ(desktop.handed(), QStringList{"mailto:ada.okafor@example.com?body="});
    ASSERT_TRUE(waitUntil([&] { return panel->pinnedCard()->draftNoteLabel()->isVisible(); }, 30s));
    EXPECT_EQ(panel->pinnedCard()->draftNoteLabel()->text(), "Draft opened in your mail app. You send it.");
}

} // namespace
} // namespace orvane
