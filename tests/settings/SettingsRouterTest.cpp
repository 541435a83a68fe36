/*
 * Checks the list of settings pages, the router that holds the current one, and the comparison of
 * account ids. The page functions turn raw strings into pages and back and supply the sidebar's
 * order, titles and symbols. The router is tested for the signals it sends, the comparison for how
 * it treats an absent id.
 */
#include "settings/SettingsRouter.h"
#include "session/JwtClaims.h"
#include "settings/SettingsPage.h"

#include "support/FakeSession.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

TEST(SettingsPage, FromRawTakesExactlyTheFiveRawValues)
{
    // The match is exact: a capital letter or a space at either end gives no page, as does the
    // empty string.
    const struct {
        const char* raw;
        std::optional<SettingsPage> page;
    } cases[] = {
        {"behavior", SettingsPage::behavior},
        {"sources", SettingsPage::sources},
        {"people", SettingsPage::people},
        {"privacy", SettingsPage::privacy},
        {"about", SettingsPage::about},
        {"Behavior", std::nullopt},
        {"", std::nullopt},
        {" people", std::nullopt},
        {"people ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsPages::fromRaw(QString::fromUtf8(c.raw)), c.page) << c.raw;
}

TEST(SettingsPage, SidebarOrderTitlesAndSymbols)
{
    QStringList raw, titles, symbols;
    // The three lists are filled in one pass, so equal positions belong to one page and the order
    // of SettingsPages::all is checked as well.
    for (const SettingsPage page : SettingsPages::all) {
        raw << SettingsPages::rawValue(page);
        titles << SettingsPages::title(page);
        symbols << SettingsPages::symbol(page);
    }
    EXPECT_EQ(raw, (QStringList{"behavior", "sources", "people", "privacy", "about"}));
    EXPECT_EQ(titles, (QStringList{"Behavior", "Sources", "People", "Privacy", "About"}));
    EXPECT_EQ(symbols, (QStringList{"gearshape", "link", "person.2", "shield", "info.circle"}));
}

TEST(SettingsRouter, StartsOnBehaviorAndSignalsRealChangesOnly)
{
    SettingsRouter router;
    EXPECT_EQ(router.page(), SettingsPage::behavior);
    QSignalSpy changes(&router, &SettingsRouter::changed);
    // Setting the page that is already current sends nothing; of the two calls with people below,
    // the first alone counts.
    router.setPage(SettingsPage::behavior);
    EXPECT_EQ(changes.count(), 0);
    router.setPage(SettingsPage::people);
    router.setPage(SettingsPage::people);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(router.page(), SettingsPage::people);
    EXPECT_EQ(&SettingsRouter::shared(), &SettingsRouter::shared());
}

TEST(SameAccount, TwoAbsentIdsAreTheSameAccount)
{
    const std::optional<QString> none;
    const std::optional<QString> a = QStringLiteral("user-a");
    const std::optional<QString> b = QStringLiteral("user-b");
    EXPECT_TRUE(sameAccount(none, none));
    EXPECT_TRUE(sameAccount(a, QStringLiteral("user-a")));
    EXPECT_FALSE(sameAccount(a, b));
    EXPECT_FALSE(sameAccount(a, none));
    EXPECT_FALSE(sameAccount(none, b));

    // As a completion sees it: the account captured at the start against the one signed in now.
    orvane::testing::FakeSession session;
    // The first call gets the function, the second asks it. What is kept is the answer at this
    // moment, so signing in below does not alter it.
    const auto started = session.currentAccount()();
    EXPECT_TRUE(sameAccount(started, session.currentAccount()())) << "signed out then and now";
    session.signIn(QStringLiteral("user-a"));
    EXPECT_FALSE(sameAccount(started, session.currentAccount()()));
}
