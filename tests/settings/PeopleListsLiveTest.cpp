/*
 * Checks the hidden-people and connections lists of the People settings page at two levels. Two
 * fixture tests drive the section models through their live dependencies over a fake network,
 * pinning request targets and bodies and feeding back canned replies to see how model state
 * changes. The end-to-end test clicks the actual widgets against a demo engine session. Its steps
 * depend on the seeded account and on their order, because the unhide and the removal change what
 * the reopened page must show.
 */
#include "engine/EngineClient.h"
#include "settings/ConnectionRemovalDialog.h"
#include "settings/ConnectionsSection.h"
#include "settings/HiddenPeopleSection.h"
#include "settings/SettingsPeoplePage.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSidebarRow.h"
#include "settings/SettingsView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"

#include "QtPrinters.h"
#include "WaitUntil.h"
#include "support/DemoEngineSession.h"
#include "support/LiveWiring.h"
#include "support/RecordIds.h"

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

class PeopleListsLiveWiring : public LiveWiringFixture {};

} // namespace

TEST_F(PeopleListsLiveWiring, HiddenPeopleRequests)
{
    HiddenPeopleSectionModel::Deps deps = HiddenPeopleSectionModel::Deps::live(*client);
    deps.bus = &bus;
    int graphRefreshes = 0;
    // The counter stands in for the live graph refresh. It is captured by reference, so it is
    // declared before the model and outlives it.
    deps.refreshGraph = [&] { ++graphRefreshes; };
    HiddenPeopleSectionModel model(deps);
    model.load();
    // Queued work has to run before the call log is read, and again after each answer before model
    // state is read.
    FakePipeline::settle();
    const QString query = QStringLiteral(
        "/api/v1/relationships?include_noise=true&include_hidden=true&only_hidden=true");
    // Counts calls of every method and target, so a load that sent any second request would fail
    // here. The assert also guards first() against an empty list.
    ASSERT_EQ(net->calls().size(), 1);
    EXPECT_EQ(net->calls().first().method, "GET");
    EXPECT_EQ(net->calls().first().target, query);
    ASSERT_TRUE(net->answer("GET", query, 200, QJsonObject{{"count", 0}, {"relationships", QJsonArray{}}}));
    FakePipeline::settle();
    EXPECT_FALSE(model.loading());
    EXPECT_FALSE(model.failed());

    // The list reply was empty, so unhide must work from the person passed in, not from a loaded
    // row. The slash in the id must reach the JSON body unescaped.
    model.unhide(HiddenPerson{QStringLiteral("peer/1"), QStringLiteral("Ann")});
    FakePipeline::settle();
    const QString override = QStringLiteral("/api/v1/relationships/override");
    ASSERT_EQ(net->calls("POST", override).size(), 1);
    // Whole objects are compared, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(net->calls("POST", override).first().body,
              (QJsonObject{{"peer_id", "peer/1"}, {"clear_overrides", false}, {"user_hidden", false}}));
    ASSERT_TRUE(net->answer("POST", override, 200,
                            QJsonObject{{"status", "ok"}, {"updated_rows", 1}, {"relationships", QJsonArray{}}}));
    FakePipeline::settle();
    EXPECT_EQ(graphRefreshes, 1);
    EXPECT_FALSE(model.unhideError().has_value());
}

TEST_F(PeopleListsLiveWiring, ConnectionRequests)
{
    ConnectionsSectionModel::Deps deps = ConnectionsSectionModel::Deps::live(*client);
    deps.bus = &bus;
    deps.scheduler = scheduler;
    ConnectionsSectionModel model(deps);
    model.load();
    FakePipeline::settle();
    const QString list = QStringLiteral("/api/v1/cross_tenant/connections");
    ASSERT_EQ(net->calls("GET", list).size(), 1);
    ASSERT_TRUE(
        net->answer("GET", list, 200, QJsonObject{{"connections", QJsonArray{QJsonObject{{"peer_user_id", "u-1"}}}}}));
    FakePipeline::settle();
    ASSERT_EQ(model.connections().size(), 1);

    // Blanks only: no "reason" key at all.
    const QString remove = QStringLiteral("/api/v1/cross_tenant/remove_connection");
    // The typed text is trimmed before sending: " spam " becomes "spam", while " \t " trims to
    // nothing. Both passes remove the same connection, which works because a failed removal leaves
    // it in the list.
    for (const auto& [typed, body] :
         {std::pair{QStringLiteral(" \t "), QJsonObject{{"peer_user_id", "u-1"}}},
          std::pair{QStringLiteral(" spam "), QJsonObject{{"peer_user_id", "u-1"}, {"reason", "spam"}}}}) {
        model.askToRemove(model.connections().first());
        model.setRemoveReason(typed);
        model.confirmRemove();
        FakePipeline::settle();
        // Answered calls stay in the log, so on the second pass last() picks the new POST over the
        // one from the first.
        const FakePipeline::Call sent = net->calls("POST", remove).last();
        EXPECT_EQ(sent.body, body);
        EXPECT_EQ(sent.timeout, RequestTimeout::s10);
        ASSERT_TRUE(net->fail("POST", remove));
        FakePipeline::settle();
    }
    EXPECT_EQ(net->calls("GET", list).size(), 1) << "failed removals reload nothing";
}

namespace {

// A null button records a failure but leaves only this helper; the calling test carries on.
// Scrolling comes first so that the button's centre can receive the click.
void clickButton(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    scrollIntoView(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Reads the labels on screen, not the model, so the rows must be refreshed before calling it.
QStringList connectionNames(const ConnectionsSection& section)
{
    QStringList names;
    for (const ConnectionsSection::Row& row : section.shown().rows)
        names.append(row.name->text());
    return names;
}

} // namespace

// The People page opened through the router against the real stand-in engine and its demo account.
TEST(PeopleListsEndToEnd, SeedListsUnhidingAndRemoving)
{
    // Declared before the view, which is built on its client, so that it is destroyed after it.
    DemoEngineSession demo;
    ASSERT_TRUE(demo.start());

    SettingsRouter::shared().setPage(SettingsPage::people);
    SettingsView view(*demo.client, nullptr, demo.auth, {});
    view.resize(720, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    struct Cards {
        HiddenPeopleSection* hidden = nullptr;
        ConnectionsSection* connections = nullptr;
    };
    // The page on screen once both cards have loaded.
    const auto cards = [&]() -> Cards {
        // Yields null when another page is showing. That case, a missing card and a load timeout
        // all return empty Cards, so callers must check a pointer before use.
        auto* page = qobject_cast<SettingsPeoplePage*>(view.pageContent());
        if (!page || !page->hiddenPeople() || !page->connections())
            return {};
        const bool loaded = waitUntil(
            [&] { return !page->hiddenPeople()->model().loading() && !page->connections()->model().loading(); }, 15s);
        if (!loaded)
            return {};
        // The loading flags describe the models only. Running pending events and refreshing both
        // sections brings the rows up to date before they are read.
        QApplication::processEvents();
        page->hiddenPeople()->refreshNow();
        page->connections()->refreshNow();
        return {page->hiddenPeople(), page->connections()};
    };
    // Leaves for another page and comes back. Use the returned cards afterwards, not pointers
    // taken earlier.
    const auto reopen = [&] {
        QTest::mouseClick(view.sidebarRow(SettingsPage::behavior), Qt::LeftButton);
        QTest::mouseClick(view.sidebarRow(SettingsPage::people), Qt::LeftButton);
        return cards();
    };

    Cards shown = cards();
    ASSERT_NE(shown.hidden, nullptr);
    auto* page = qobject_cast<SettingsPeoplePage*>(view.pageContent());
    EXPECT_EQ(shown.hidden->parentWidget(), page->hiddenPeopleSlot());
    EXPECT_EQ(shown.connections->parentWidget(), page->connectionsSlot());
    EXPECT_TRUE(page->hiddenPeopleSlot()->isVisible());
    EXPECT_TRUE(page->connectionsSlot()->isVisible());
    EXPECT_EQ(idsOf(shown.hidden->model().people()), QStringList{"peer-036"});
    ASSERT_EQ(shown.hidden->shown().rows.size(), 1);
    EXPECT_EQ(shown.hidden->shown().rows.first()->titleLabel()->text(), "June Park");
    // Order matters: the removal below clicks the first row's button and expects that row to be
    // Ada.
    EXPECT_EQ(connectionNames(*shown.connections), (QStringList{"Ada Okafor", "+14155550302"}));
    EXPECT_EQ(shown.connections->shown().rows.first().subtitle->text(), "ada.okafor@example.com · Connected 1w ago");

    // Unhide June.
    clickButton(shown.hidden->shown().unhideButtons.first());
    const HiddenPeopleSectionModel& hidden = shown.hidden->model();
    // An unhide that fails also ends the wait, hence the separate checks on the error and the
    // emptied list.
    ASSERT_TRUE(waitUntil([&] { return !hidden.unhiding().has_value(); }, 15s));
    EXPECT_FALSE(hidden.unhideError().has_value());
    EXPECT_TRUE(hidden.people().isEmpty());

    // Remove Ada, with a reason.
    clickButton(shown.connections->shown().rows.first().remove);
    ASSERT_TRUE(waitUntil([&] { return shown.connections->dialog() != nullptr; }));
    ConnectionRemovalDialog* dialog = shown.connections->dialog();
    QTest::keyClicks(dialog->reasonField(), QStringLiteral("met once"));
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    const ConnectionsSectionModel& connections = shown.connections->model();
    // Waits for the list load as well as the removal, since the connections checked next must be
    // the reloaded ones.
    ASSERT_TRUE(waitUntil([&] { return !connections.removingId() && !connections.loading(); }, 15s));
    EXPECT_EQ(connections.status().text(), "Removed.");
    ASSERT_EQ(connections.connections().size(), 1);
    EXPECT_EQ(connections.connections().first().peer_user_id, "6fa459ea-ee8a-4ca4-894e-db77e160355e");

    // Both hold on a page opened afresh.
    shown = reopen();
    ASSERT_NE(shown.hidden, nullptr);
    EXPECT_TRUE(shown.hidden->model().people().isEmpty());
    EXPECT_EQ(connectionNames(*shown.connections), QStringList{"+14155550302"});
}
