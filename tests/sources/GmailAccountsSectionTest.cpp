/*
 * Shows the Gmail section in a window and checks what it displays and what its buttons and
 * switches send. Status JSON enters through AuthManager::applyStatus, the section and its tiles
 * follow the manager, and clicks come out as requests that the fake network records and the test
 * answers by hand. The first two tests use a manager whose status fetch returns nothing at once.
 * The fixture queues its fetches instead, so a test can look at the screen before any refreshed
 * status arrives. Events have to be processed between an action and the check of its result.
 */
#include "sources/GmailAccountsSection.h"
#include "sources/GmailAccountTile.h"

#include "account/AuthManager.h"
#include "settings/SettingsSwitch.h"
#include "sources/SourceIcon.h"
#include "sources/SourceLifecycleBadge.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/ElidedLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "session/HookedClientFixture.h"

#include "FakeAlertPresenter.h"
#include "FakePipeline.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "WindowClick.h"

#include <QApplication>
#include <QJsonArray>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

// A Gmail account as the status reply lists it.
QJsonObject gmailEntry(const QString& email, const QJsonObject& more = {})
{
    // The address is inserted last, so it wins over an "email" key in the extra fields.
    QJsonObject entry = more;
    entry.insert(QStringLiteral("email"), email);
    return entry;
}

// The list order matters, because the tests compare tiles with their expectations by index.
QJsonObject gmailStatus(bool connectAvailable, const QList<QJsonObject>& accounts)
{
    QJsonArray list;
    for (const QJsonObject& account : accounts)
        list.append(account);
    return QJsonObject{{"gmail", QJsonObject{{"connect_available", connectAvailable}, {"accounts", list}}}};
}

// The section alone in a shown window of a settings page's width.
struct GmailWindow {
    QWidget window;
    // Owned by the window as its Qt child, so it must not be deleted separately. The tests create
    // the manager before the window, so it outlives the section that refers to it.
    GmailAccountsSection* section;

    explicit GmailWindow(AuthManager& auth, int width = 520)
    {
        auto* layout = new QVBoxLayout(&window);
        section = new GmailAccountsSection(auth, &window);
        layout->addWidget(section);
        // The stretch takes the spare height, so the section is not pulled out to the full 700
        // pixels.
        layout->addStretch(1);
        window.resize(width, 700);
        window.show();
        // isVisible() is true only when every ancestor is shown too, so the visibility checks mean
        // nothing until the window is up.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The account manager's changes drawn, as after one turn of the event loop.
    void settle() const
    {
        // Handling one event can post another, such as a layout request after a text change, so a
        // single turn might leave the tiles half updated.
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    }
};

std::optional<OVButtonStyle::Kind> reconnectKind(const GmailAccountTile* tile)
{
    // isHidden() reads the button's own state and ignores its ancestors, so an empty result means
    // that the tile itself offers no reconnect.
    if (tile->reconnectButton()->isHidden())
        return std::nullopt;
    return tile->reconnectButton()->buttonStyle().kind;
}

TEST(GmailAccountsSection, VisibilityHeaderAndButtonsFollowTheAccountManager)
{
    // An edition without Gmail never shows the block, accounts or not.
    GmailAccountState listed;
    listed.email = QStringLiteral("a@gmail.test");
    EXPECT_FALSE(GmailAccountsSection::isShown(false, true, {listed}));

    using Kind = OVButtonStyle::Kind;
    const QString longAddress = QStringLiteral(
        "someone.with.a.remarkably.long.mailbox.name.for.receipts.and.orders@example-mail.test");
    // The block shows when connecting is offered or an account exists. Without the offer an
    // account has no Reconnect button, even if it needs one. With it, needs_reconnect gives a
    // primary button, while connected false or a last_error gives an outline one. An error of only
    // white space, " \n ", counts as no error.
    const struct {
        const char* name;
        QJsonObject status;
        bool shown;
        std::optional<QString> connectTitle; // none: no button
        std::optional<Kind> connectKind;
        bool notConnected;
        bool dimmed;
        QList<std::optional<Kind>> reconnect; // per tile
    } rows[] = {
        {"not offered, no accounts", gmailStatus(false, {}), false, {}, {}, true, true, {}},
        {"not offered, one account needing a reconnect",
         gmailStatus(false, {gmailEntry("a@gmail.test", {{"needs_reconnect", true}})}),
         true,
         {},
         {},
         false,
         false,
         {std::nullopt}},
        {"offered, no accounts", gmailStatus(true, {}), true, "Connect Gmail", Kind::primary, true, true, {}},
        {"offered, one healthy account",
         gmailStatus(true, {gmailEntry("a@gmail.test")}),
         true,
         "Add account",
         Kind::outline,
         false,
         false,
         {std::nullopt}},
        {"offered, each health",
         gmailStatus(true, {gmailEntry("a@gmail.test", {{"needs_reconnect", true}}),
                            gmailEntry("b@gmail.test", {{"connected", false}}),
                            gmailEntry("c@gmail.test", {{"last_error", "quota exceeded"}}),
                            gmailEntry("d@gmail.test", {{"last_error", " \n "}}), gmailEntry(longAddress)}),
         true,
         "Add account",
         Kind::outline,
         false,
         false,
         {Kind::primary, Kind::outline, Kind::outline, std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fetch answers at once with nothing, so the status applied next is the only one the
        // section sees. Each row gets its own manager and window, and nothing carries over from
        // the row before.
        AuthManager auth([](auto done) { done(std::nullopt); });
        auth.applyStatus(row.status);
        GmailWindow shown(auth);
        GmailAccountsSection& section = *shown.section;
        EXPECT_EQ(section.isVisible(), row.shown);
        if (!row.shown)
            continue;
        EXPECT_EQ(section.nameLabel()->text(), "Gmail");
        EXPECT_EQ(section.icon()->icon(), "envelope.fill");
        EXPECT_EQ(section.icon()->dimmed(), row.dimmed);
        EXPECT_EQ(section.notConnectedLabel()->isVisible(), row.notConnected);
        EXPECT_EQ(section.notConnectedLabel()->text(), "Not connected");
        EXPECT_EQ(section.connectButton()->isVisible(), row.connectTitle.has_value());
        if (row.connectTitle) {
            EXPECT_EQ(section.connectButton()->text(), *row.connectTitle);
            EXPECT_EQ(section.connectButton()->buttonStyle().kind, *row.connectKind);
            EXPECT_TRUE(section.connectButton()->buttonStyle().compact);
        }
        // Fatal, because the loop below indexes both lists by the same position.
        ASSERT_EQ(section.tiles().size(), row.reconnect.size());
        // The note belongs to the tiles: with no account it stays hidden even when the section is
        // shown.
        EXPECT_EQ(section.note()->isVisible(), !row.reconnect.isEmpty());
        for (qsizetype i = 0; i < row.reconnect.size(); ++i) {
            SCOPED_TRACE(section.tiles()[i]->email().toStdString());
            EXPECT_EQ(reconnectKind(section.tiles()[i]), row.reconnect[i]);
            EXPECT_EQ(section.tiles()[i]->disconnectButton()->text(), "Disconnect");
            EXPECT_EQ(section.tiles()[i]->disconnectButton()->buttonStyle().kind, Kind::text);
        }
    }

    // A very long address is cut in its middle, on one line, and keeps both ends.
    AuthManager auth([](auto done) { done(std::nullopt); });
    auth.applyStatus(gmailStatus(true, {gmailEntry(longAddress)}));
    GmailWindow narrow(auth, 360);
    // Where the address is cut depends on the width the label gets, so the layout has to finish
    // first.
    narrow.settle();
    const ElidedLabel* address = narrow.section->tile(longAddress)->emailLabel();
    // text() keeps the whole address, and only shownText() holds the shortened form with the
    // ellipsis character, U+2026.
    EXPECT_EQ(address->text(), longAddress);
    const QString shown = address->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("some")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("mail.test")));
    // Two pixels of slack allow for rounding or a frame, while a second line of text would go well
    // beyond them.
    EXPECT_LE(address->height(), address->fontMetrics().height() + 2);
    EXPECT_LE(address->fontMetrics().horizontalAdvance(shown), address->width());
}

TEST(GmailAccountsSection, TheGraphEditionMarksGmailInDevelopment)
{
    AuthManager auth([](auto done) { done(std::nullopt); });
    auth.applyStatus(gmailStatus(true, {}));
    GmailWindow shown(auth);
    // The product is changed on a section already on screen, and the badge must follow in both
    // directions without a turn of the event loop.
    shown.section->setProduct(OrvaneProduct::graph);
    EXPECT_EQ(shown.section->badge()->text(), "In development");
    shown.section->setProduct(OrvaneProduct::commerce);
    EXPECT_EQ(shown.section->badge()->text(), "");
}

// A signed-in engine client over a fake network, an account manager whose status requests wait for the test, and the
// section in a shown window.
class GmailAccountsActions : public HookedClientFixture {
protected:
    // Members are destroyed in reverse order, so the window goes before the manager it displays,
    // and the manager before the network.
    std::unique_ptr<FakePipeline> net;
    // Each entry is the callback of one status request that is still waiting. The size counts the
    // refreshes asked for, and calling an entry delivers its reply.
    QList<std::function<void(std::optional<QJsonObject>)>> statusFetches;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<GmailWindow> shown;
    FakeAlertPresenter::Installed alerts;
    FakeWorkspace::Installed browser;

    const QString settingsPath = QStringLiteral("/auth/gmail/account/settings");
    const QString disconnectPath = QStringLiteral("/auth/gmail/account/disconnect");

    void SetUp() override
    {
        // Has to run first, because the lines below dereference the client it provides.
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        auth = std::make_unique<AuthManager>([this](auto done) { statusFetches.append(std::move(done)); });
        auth->setEngine(client.get());
        // Applied directly, so no fetch is queued by it. The quiet account leaves out its switch
        // settings to exercise the defaults, and the paused one has both uses on while Sync is
        // off.
        auth->applyStatus(gmailStatus(true, {gmailEntry("quiet@gmail.test", {{"message_count", 0}}),
                                             gmailEntry("paused@gmail.test", {{"sync_enabled", false},
                                                                              {"use_for_context", true},
                                                                              {"use_for_commerce", true},
                                                                              {"message_count", 1523}})}));
        shown = std::make_unique<GmailWindow>(*auth);
    }

    // Gives null once the account is gone, which the disconnect test relies on.
    GmailAccountTile* tile(const QString& email) const { return shown->section->tile(email); }

    // Bodies come in the order sent. A request without a body becomes an empty object, so it
    // spoils the comparison instead of slipping through.
    QList<QJsonObject> sentSettings() const
    {
        QList<QJsonObject> bodies;
        for (const FakePipeline::Call& call : net->calls("POST", settingsPath))
            bodies.append(call.body.value_or(QJsonObject{}));
        return bodies;
    }

    void click(QWidget* control)
    {
        // The pipeline is settled after the click so that the request is recorded by the time the
        // test looks for it.
        clickInWindow(control);
        FakePipeline::settle();
    }
};

TEST_F(GmailAccountsActions, SyncOffPausesTheAccountAndEachSwitchSendsOnlyItsOwnKey)
{
    // Both pointers are used again after a later status reply, so the test also depends on tiles
    // being updated in place while their account stays listed.
    GmailAccountTile* quiet = tile("quiet@gmail.test");
    GmailAccountTile* paused = tile("paused@gmail.test");
    ASSERT_TRUE(quiet && paused);
    // A count of zero is still written out, and 1523 gets a thousands separator.
    EXPECT_EQ(quiet->countLabel()->text(), "0 msgs");
    EXPECT_EQ(paused->countLabel()->text(), "1,523 msgs · paused");

    // Sync off: Context and Commerce keep their values but cannot be used, and say why.
    EXPECT_FALSE(paused->sync().control->isChecked());
    const struct {
        const GmailAccountTile::Use* use;
        const char* tip;
    } dependent[] = {
        {&paused->context(), "Turn on Sync to feed this account into context."},
        {&paused->commerce(), "Turn on Sync to extract receipts from this account."},
    };
    // The tip sits on the group and on the switch, so hovering over either one explains why it is
    // off limits.
    for (const auto& [use, tip] : dependent) {
        EXPECT_TRUE(use->control->isChecked());
        EXPECT_FALSE(use->control->isEnabled());
        EXPECT_DOUBLE_EQ(drawnOpacity(use->group), 0.5);
        EXPECT_EQ(use->group->toolTip(), tip);
        EXPECT_EQ(use->control->toolTip(), tip);
    }
    // Sync itself must stay usable, or a paused account could never be resumed from here.
    EXPECT_TRUE(paused->sync().control->isEnabled());
    EXPECT_EQ(paused->sync().group->toolTip(), "");
    // The quiet account's status has no sync_enabled key, and a missing key counts as on, so its
    // uses are available.
    for (const GmailAccountTile::Use* use : {&quiet->context(), &quiet->commerce()}) {
        EXPECT_TRUE(use->control->isEnabled());
        EXPECT_DOUBLE_EQ(drawnOpacity(use->group), 1.0);
        EXPECT_EQ(use->group->toolTip(), "");
    }

    // A disabled switch takes no click.
    click(paused->context().control);
    EXPECT_TRUE(sentSettings().isEmpty());

    click(quiet->commerce().control);
    click(quiet->context().control);
    click(paused->sync().control);
    // The quiet account starts with Context on and Commerce off, the defaults for missing keys, so
    // its clicks send true for Commerce and false for Context. Each body holds the address and one
    // changed key, which keeps a click from overwriting the other settings.
    EXPECT_EQ(sentSettings(), (QList<QJsonObject>{{{"account_email", "quiet@gmail.test"}, {"use_for_commerce", true}},
                                                  {{"account_email", "quiet@gmail.test"}, {"use_for_context", false}},
                                                  {{"account_email", "paused@gmail.test"}, {"sync_enabled", true}}}));
    // Shown at once: the paused account's other uses come back with the values they kept.
    shown->settle();
    // None of the three requests has been answered yet, so the tile has changed on the click
    // alone.
    EXPECT_EQ(paused->countLabel()->text(), "1,523 msgs");
    EXPECT_TRUE(paused->context().control->isEnabled());
    EXPECT_TRUE(paused->context().control->isChecked());
    EXPECT_TRUE(paused->commerce().control->isChecked());
    EXPECT_DOUBLE_EQ(drawnOpacity(paused->commerce().group), 1.0);
    EXPECT_TRUE(quiet->commerce().control->isChecked());
    EXPECT_FALSE(quiet->context().control->isChecked());

    // Every answer, accepted or refused, is followed by one status refresh.
    EXPECT_TRUE(statusFetches.isEmpty());
    ASSERT_TRUE(net->answer("POST", settingsPath, 200));
    ASSERT_TRUE(net->answer("POST", settingsPath, 400));
    ASSERT_TRUE(net->answer("POST", settingsPath, 200));
    FakePipeline::settle();
    // Three requests were open and got 200, 400 and 200, so the refused one also asks for a status
    // and the count is three.
    EXPECT_EQ(statusFetches.size(), 3);

    // Turning Sync off again leaves the other two alone, on screen and on the wire.
    click(paused->sync().control);
    EXPECT_EQ(sentSettings().last(), (QJsonObject{{"account_email", "paused@gmail.test"}, {"sync_enabled", false}}));
    shown->settle();
    EXPECT_TRUE(paused->commerce().control->isChecked());
    EXPECT_FALSE(paused->commerce().control->isEnabled());

    // The server's answer is what stays.
    statusFetches.takeFirst()(gmailStatus(true, {gmailEntry("quiet@gmail.test"), gmailEntry("paused@gmail.test")}));
    shown->settle();
    // The reply names no switch setting, so the defaults replace what was on screen: Sync returns
    // to on although it was just turned off, and Commerce goes off although it was checked.
    EXPECT_TRUE(paused->sync().control->isChecked());
    EXPECT_FALSE(paused->commerce().control->isChecked());
}

TEST_F(GmailAccountsActions, ADisconnectRemovesTheTileBeforeTheRefreshAndAFailedOneKeepsIt)
{
    click(tile("quiet@gmail.test")->disconnectButton());
    EXPECT_EQ(net->calls("POST", disconnectPath).first().body, (QJsonObject{{"account_email", "quiet@gmail.test"}}));
    EXPECT_TRUE(alerts.fake->shown.isEmpty()) << "no confirmation is asked";
    ASSERT_TRUE(net->answer("POST", disconnectPath, 200));
    FakePipeline::settle();
    shown->settle();
    // The accepted answer alone removes the tile, as the status fetch is still waiting in the
    // queue.
    EXPECT_EQ(tile("quiet@gmail.test"), nullptr);
    ASSERT_EQ(shown->section->tiles().size(), 1);
    EXPECT_EQ(statusFetches.size(), 1) << "the refreshed list is asked for, and has not arrived";

    click(tile("paused@gmail.test")->disconnectButton());
    // A refusal leaves the tile in place but still asks for a status, which takes the queue from
    // one to two.
    ASSERT_TRUE(net->answer("POST", disconnectPath, 500));
    FakePipeline::settle();
    shown->settle();
    EXPECT_NE(tile("paused@gmail.test"), nullptr);
    EXPECT_EQ(statusFetches.size(), 2);

    // The last account gone: the header asks to connect again.
    click(tile("paused@gmail.test")->disconnectButton());
    // The same tile is tried again after its failure, and this time the account goes. The header
    // changes although no refreshed status has been delivered.
    ASSERT_TRUE(net->answer("POST", disconnectPath, 200));
    FakePipeline::settle();
    shown->settle();
    EXPECT_TRUE(shown->section->tiles().isEmpty());
    EXPECT_EQ(shown->section->connectButton()->text(), "Connect Gmail");
    EXPECT_TRUE(shown->section->notConnectedLabel()->isVisible());
}

TEST_F(GmailAccountsActions, ConnectingAsksForAnyAccountAndReconnectingForItsOwn)
{
    // Replaces both accounts from SetUp with one that needs a reconnect.
    auth->applyStatus(gmailStatus(true, {gmailEntry("expired@gmail.test", {{"needs_reconnect", true}})}));
    shown->settle();
    // Reads the recorded calls afresh each time, in the order they were made. Matching only the
    // start of the target leaves the rest of the query free to vary.
    const auto handoffTargets = [&] {
        QStringList targets;
        for (const FakePipeline::Call& call : net->calls()) {
            if (call.method == "GET" && call.target.startsWith(QLatin1String("/auth/gmail/url?")))
                targets << call.target;
        }
        return targets;
    };
    // Set before the click, because the request is expected to be recorded as soon as click()
    // returns.
    alerts.fake->answers = {0};
    click(tile("expired@gmail.test")->reconnectButton());
    ASSERT_EQ(handoffTargets().size(), 1);
    // The @ of the address has to be percent-encoded as %40, and the address must be the last
    // parameter for this check to pass.
    EXPECT_TRUE(handoffTargets()[0].endsWith(QLatin1String("&email=expired%40gmail.test")))
        << handoffTargets()[0].toStdString();
    EXPECT_EQ(tile("expired@gmail.test")->statusLine()->text(),
              "Google signed Nembry out of this account. Reconnect to keep syncing.");
    // Ends the first handoff with a failure, so it is no longer open when the other button is
    // clicked.
    ASSERT_TRUE(net->answer("GET", handoffTargets()[0], 500));
    FakePipeline::settle();

    // Set again, so the second click does not depend on what the first one left over.
    alerts.fake->answers = {0};
    click(shown->section->connectButton());
    ASSERT_EQ(handoffTargets().size(), 2);
    // Index 1 is the request from the Connect button, which must not be tied to the expired
    // account even though that is the only one listed.
    EXPECT_FALSE(handoffTargets()[1].contains(QLatin1String("email="))) << handoffTargets()[1].toStdString();
}

} // namespace
} // namespace orvane
