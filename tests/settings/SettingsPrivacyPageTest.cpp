/*
 * Checks the privacy page twice: as the settings window builds it over a fixture client, and as a
 * user works it against a running engine. The first test reads the cards from the page's layout
 * and follows how signing in enables export and deletion. The second exports to disk, exports
 * again over the same file, then turns purchase sharing on and rebuilds the page to see that the
 * server kept the choice. Work there finishes asynchronously, so each step waits on the card's
 * model before it looks at the result.
 */
#include "settings/SettingsPrivacyPage.h"
#include "account/AuthManager.h"
#include "settings/DataExportCard.h"
#include "settings/PurchaseSharingCard.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsStatus.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsView.h"
#include "uikit/ControlStates.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "EngineTestKit.h"
#include "FakeFileDialogs.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "session/PipelineFixture.h"

#include <QFile>
#include <QLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// The page's blocks under its title, top to bottom.
QList<QWidget*> blocks(const SettingsPrivacyPage& page)
{
    // Layout items without a widget, such as stretches and spacers, give null here and are passed
    // over.
    QList<QWidget*> out;
    QLayout* layout = page.scaffold()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (widget && widget != page.scaffold()->titleLabel())
            out.append(widget);
    }
    return out;
}

// Finds the SettingsCard in a block, either the block itself or the one held by the sharing or
// export card. Other blocks and cards without a label give an empty string, so a stray block still
// shows up as an extra entry in the compared list.
QString cardLabel(QWidget* block)
{
    auto* card = qobject_cast<SettingsCard*>(block);
    if (!card) {
        if (auto* sharing = qobject_cast<PurchaseSharingCard*>(block))
            card = sharing->card();
        else if (auto* exporting = qobject_cast<DataExportCard*>(block))
            card = exporting->card();
    }
    // The section labels show their text in capitals.
    return card && card->label() ? card->label()->text().toLower() : QString();
}

class SettingsPrivacyPageTest : public PipelineFixture {};

} // namespace

TEST_F(SettingsPrivacyPageTest, TheWindowBuildsTheFourCardsInOrderAndDeletionFollowsTheSignIn)
{
    // Nothing is signed in yet; the page is built on the signed-out state so that the later
    // sign-in has to reach it as a change.
    client->loadAuthState();
    ASSERT_FALSE(client->isAuthenticated());
    AuthManager auth([](auto) {});
    std::unique_ptr<QWidget> built(SettingsView::makeLivePage(SettingsPage::privacy, *client, nullptr, auth));
    auto* page = qobject_cast<SettingsPrivacyPage*>(built.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scaffold()->titleLabel()->text(), "Privacy");

    QStringList labels;
    for (QWidget* block : blocks(*page))
        labels.append(cardLabel(block));
    EXPECT_EQ(labels, (QStringList{"how nembry handles your data", "purchase sharing", "your data", "delete account"}));

    // Signed out: all four cards, deletion and export held back at half opacity.
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    EXPECT_EQ(shownOpacity(page->deleteButton()), 0.5);
    EXPECT_FALSE(page->exportCard()->exportButton()->isEnabled());
    page->deleteButton()->click(); // nothing to present, nothing happens

    signIn();
    client->loadAuthState();
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    EXPECT_EQ(shownOpacity(page->deleteButton()), 1.0);
    EXPECT_TRUE(page->exportCard()->exportButton()->isEnabled());
    int presented = 0;
    // Set after the first click, so the count covers the click made while signed in.
    page->setDeleteSheetPresenter([&] { ++presented; });
    page->deleteButton()->click();
    EXPECT_EQ(presented, 1);
}

// The page as a new user meets it, against the real stand-in engine.
TEST(SettingsPrivacyPageEndToEnd, ExportsReplacesAndKeepsASharingChange)
{
    // Destruction runs from the bottom up: the engine stops before the folder holding its database
    // is removed.
    TempHome home;
    QTemporaryDir data;
    QTemporaryDir downloads;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("pia@example.com")));
    EngineClient client(engine.baseURL());
    // Reads the session saved just above, so it has to come after the sign-in and before the
    // connection.
    client.loadAuthState();
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    auto dialogs = std::make_shared<FakeFileDialogs>();
    // Builds a page on live models with the file dialog alone replaced. The fake is shared with
    // the test, which can set its answer after the page exists.
    const auto makePage = [&] {
        DataExportCardModel::Deps exporting = DataExportCardModel::Deps::live(client);
        exporting.dialogs = dialogs;
        return std::make_unique<SettingsPrivacyPage>(client, nullptr, PurchaseSharingCardModel::Deps::live(client),
                                                     exporting);
    };
    auto page = makePage();
    page->show();

    // Export into the folder the chooser answers with.
    DataExportCard& card = *page->exportCard();
    const QString name = DataExportCardModel::exportFileName(QDateTime::currentDateTimeUtc());
    const QString path = downloads.filePath(name);
    dialogs->answer = path;
    card.exportButton()->click();
    // Requires the export to be over as well as the line to be there, because the line names the
    // file and reads the same for both exports.
    const auto saved = [&] {
        return !card.model().exporting() && card.statusLine()
               && card.statusLine()->messageLabel()->text() == "Saved " + name + ".";
    };
    ASSERT_TRUE(waitUntil(saved, 30s)) << (card.model().status() ? card.model().status()->toStdString() : "");
    QFile archive(path);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    // A zip archive starts with these two letters.
    EXPECT_TRUE(archive.read(2) == "PK");
    archive.close();

    // Exporting again over the file replaces it.
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Text that is no archive, so finding "PK" again proves the content was replaced.
    archive.write("an older file");
    archive.close();
    card.exportButton()->click();
    // The first export's line can still satisfy saved() right after the click, so the running
    // export is looked for first. The second condition covers one that ends between two polls.
    ASSERT_TRUE(waitUntil([&] { return card.model().exporting(); }, 1s) || saved());
    ASSERT_TRUE(waitUntil(saved, 30s));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_TRUE(archive.read(2) == "PK");
    archive.close();
    // Hidden files are listed too, so a temporary file left beside the archive would show.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    // Turn sharing on; a page shown again reads it back from the server.
    PurchaseSharingCard& sharing = *page->sharingCard();
    // The settings stay empty until the server has answered. They must start as off, or the click
    // below would turn sharing off.
    ASSERT_TRUE(waitUntil([&] { return sharing.model().sharingSettings().has_value(); }, 15s));
    ASSERT_FALSE(sharing.model().sharingSettings()->optedIn);
    sharing.sharingSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return !sharing.model().sharingBusy(); }, 15s));
    EXPECT_EQ(sharing.model().status().text(), QStringLiteral("Purchase sharing on."));

    // The old page is destroyed by this assignment, and the references card and sharing go with
    // it; from here on the cards are reached through page.
    page = makePage();
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->sharingCard()->model().sharingSettings().has_value(); }, 15s));
    EXPECT_TRUE(page->sharingCard()->model().sharingSettings()->optedIn);
    EXPECT_TRUE(page->sharingCard()->sharingSwitch()->isChecked());
}
