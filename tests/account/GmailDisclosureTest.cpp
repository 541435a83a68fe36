/*
 * Checks the parts of connecting Gmail that need no network: the PKCE pair, the reading of the
 * callback URL, the texts and health shown for an account, the split of accounts that feed
 * commerce, and the alert that asks for consent. Most of it is plain input and output laid out in
 * tables. The alert test swaps in a fake presenter and a fake workspace, which supply the user's
 * answer and record what was shown and opened.
 */
#include "account/GmailDisclosure.h"

#include "CapturingLog.h"
#include "FakeAlertPresenter.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Kind = GmailCallback::Kind;

TEST(GmailPKCE, AFreshPairIsBase64UrlAndTheChallengeIsItsS256)
{
    const auto pair = GmailDisclosure::makePKCE();
    ASSERT_TRUE(pair.has_value());
    // 32 bytes in base64url without padding take 43 characters, as 256 bits at 6 bits each round
    // up from 42.7. A SHA-256 hash is 32 bytes long too, so one pattern fits the verifier and the
    // challenge.
    const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    EXPECT_TRUE(base64url.match(pair->verifier).hasMatch()) << pair->verifier.toStdString();
    EXPECT_TRUE(base64url.match(pair->challenge).hasMatch()) << pair->challenge.toStdString();
    EXPECT_EQ(pair->challenge, GmailDisclosure::pkceChallenge(pair->verifier));
    // A second pair must differ, so the verifier cannot be a constant.
    EXPECT_NE(GmailDisclosure::makePKCE()->verifier, pair->verifier);

    // RFC 7636, appendix B.
    EXPECT_EQ(GmailDisclosure::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // makePKCE accepts a replacement for its source of random bytes. With fixed bytes the whole
    // path from bytes to verifier to challenge can be compared with known values.
    const auto appendixB = GmailDisclosure::makePKCE([](unsigned char* bytes, int length) {
        const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                        22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
        // Copies as many bytes as makePKCE asks for, which must not be more than the 32 in the
        // array.
        std::copy(octets, octets + length, bytes);
        return true;
    });
    EXPECT_EQ(appendixB->verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(appendixB->challenge, QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));

    // Without random bytes there is no pair.
    EXPECT_FALSE(GmailDisclosure::makePKCE([](unsigned char*, int) { return false; }).has_value());
}

struct CallbackCase {
    const char* url;
    // Rows with {} expect a default GmailCallback, the result for a URL that yields no usable
    // answer.
    GmailCallback expected;
};

TEST(GmailCallbackParse, ReadsStateThenCodeThenError)
{
    // The scheme and host are matched first, without regard to case. A non-empty state is then
    // required, after that a non-empty code wins, and the error is looked at last. So
    // "state=s&code=&error=access_denied" passes over the empty code and ends as denied, while
    // "server_error" ends as failed. Percent escapes are decoded: "x%2By" becomes "x+y".
    const CallbackCase cases[] = {
        {"orvane://gmail-oauth?state=s1&code=c1", {Kind::code, "c1", "s1"}},
        {"ORVANE://GMAIL-OAUTH?code=c1&state=s1", {Kind::code, "c1", "s1"}},
        {"orvane://gmail-oauth?state=first&state=second&code=c", {Kind::code, "c", "first"}},
        // An empty first item counts as absent; a later one never stands in.
        {"orvane://gmail-oauth?state=&state=s&code=c", {}},
        {"orvane://gmail-oauth?code=c", {}},
        {"orvane://gmail-oauth?state=s&code=&error=access_denied", {Kind::denied, "", "s"}},
        {"orvane://gmail-oauth?state=s&error=access_denied", {Kind::denied, "", "s"}},
        {"orvane://gmail-oauth?state=s&error=server_error", {Kind::failed, "", "s"}},
        {"orvane://gmail-oauth?state=s&code=", {}},
        {"orvane://gmail-oauth?state=s&error=", {}},
        {"nembry://gmail-oauth?state=s&code=c", {}},
        {"orvane://buy?state=s&code=c", {}},
        {"https://gmail-oauth?state=s&code=c", {}},
        {"orvane://gmail-oauth", {}},
        {"orvane://gmail-oauth?state=a%20b&code=x%2By", {Kind::code, "x+y", "a b"}},
    };
    for (const CallbackCase& c : cases)
        EXPECT_EQ(GmailDisclosure::parseCallback(QUrl(QString::fromLatin1(c.url))), c.expected) << c.url;
}

GmailAccountState account(bool syncEnabled, bool needsReconnect, std::optional<QString> lastError = std::nullopt,
                          bool connected = true)
{
    // Members that are not set here keep their defaults, so a test that depends on another one has
    // to set it itself.
    GmailAccountState a;
    a.email = QStringLiteral("a@gmail.test");
    a.syncEnabled = syncEnabled;
    a.needsReconnect = needsReconnect;
    a.lastError = std::move(lastError);
    a.connected = connected;
    return a;
}

TEST(GmailAccountTexts, SyncStatusTextFollowsReconnectNeedLastErrorAndOffer)
{
    const QString signedOut = QStringLiteral("Google signed Nembry out of this account. Reconnect to keep syncing.");
    const QString problem = QStringLiteral("Gmail sync hit a problem. Reconnect if it doesn’t clear on its own.");
    const QString cannotSync = QStringLiteral("Google signed Nembry out of this account, so it isn’t syncing.");
    const QString retrying = QStringLiteral("Sync hit a problem and is retrying.");
    // A need to reconnect is looked at first and counts even with sync off. When reconnecting is
    // offered, the trimmed error is the text, so "  token revoked\n" gives "token revoked", and a
    // blank error gives the signed-out sentence. When it is not offered, the fixed sentence is
    // used whatever the error says. Without that need, a text appears just when sync is on and the
    // error is not blank.
    const struct {
        GmailAccountState account;
        bool offered;
        std::optional<QString> text;
    } cases[] = {
        {account(true, true, QStringLiteral("  token revoked\n")), true, QStringLiteral("token revoked")},
        {account(true, true, QStringLiteral(" \n\t ")), true, signedOut},
        {account(false, true), true, signedOut},
        {account(true, false, QStringLiteral("quota")), true, problem},
        {account(true, false, QStringLiteral("   ")), true, std::nullopt},
        {account(true, false), true, std::nullopt},
        {account(true, true, QStringLiteral("x")), false, cannotSync},
        {account(true, false, QStringLiteral("x")), false, retrying},
        {account(true, false), false, std::nullopt},
        // Sync off and no reconnect need: nothing, whatever the error.
        {account(false, false, QStringLiteral("x")), true, std::nullopt},
        {account(false, false, QStringLiteral("x")), false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmailDisclosure::syncStatusText(c.account, c.offered), c.text)
            << c.account.lastError.value_or("-").toStdString() << ' ' << c.account.needsReconnect << c.offered;
}

TEST(GmailAccountTexts, HealthAndCommerceFeeds)
{
    // The need to reconnect is reported as its own state. A lost connection or an error with
    // visible text makes a problem, while an error made up of white space counts as none.
    EXPECT_EQ(GmailDisclosure::health(account(true, true)), GmailAccountHealth::reconnectRequired);
    EXPECT_EQ(GmailDisclosure::health(account(true, false, std::nullopt, false)), GmailAccountHealth::problem);
    EXPECT_EQ(GmailDisclosure::health(account(true, false, QStringLiteral("x"))), GmailAccountHealth::problem);
    EXPECT_EQ(GmailDisclosure::health(account(true, false, QStringLiteral(" \n"))), GmailAccountHealth::healthy);
    EXPECT_EQ(GmailDisclosure::health(account(false, false)), GmailAccountHealth::healthy);

    // Takes the account by value, so the copy can be given a name and the commerce choice. The
    // name then shows up in the result lists.
    const auto commerce = [](const char* email, GmailAccountState a, bool useForCommerce = true) {
        a.email = QString::fromLatin1(email);
        a.useForCommerce = useForCommerce;
        return a;
    };
    // Accounts outside commerce or with sync off appear in neither list. The others feed if they
    // are healthy and are paused otherwise: "feeds-1" has a blank error and still feeds. Both
    // results keep the order of the input.
    const QList<GmailAccountState> accounts{
        commerce("paused-reconnect", account(true, true)),
        commerce("feeds-1", account(true, false, QStringLiteral("  "))),
        commerce("not-commerce", account(true, false), false),
        commerce("sync-off", account(false, false)),
        commerce("paused-error", account(true, false, QStringLiteral("quota"))),
        commerce("paused-disconnected", account(true, false, std::nullopt, false)),
        commerce("feeds-2", account(true, false)),
    };
    EXPECT_EQ(GmailDisclosure::commerceFeeds(accounts),
              (GmailCommerceFeeds{{QStringLiteral("feeds-1"), QStringLiteral("feeds-2")},
                                  {QStringLiteral("paused-reconnect"), QStringLiteral("paused-error"),
                                   QStringLiteral("paused-disconnected")}}));
}

TEST(GmailDisclosureAlert, AsksToContinueAndItsHelpOpensThePrivacyPage)
{
    // The answers are button positions: 0 is "Continue to Google" and 1 is "Cancel". The -1
    // matches no button and has to count as a refusal too.
    for (const int answer : {0, 1, -1}) {
        // New fakes are installed in each round, so the counts of one alert and one opened page
        // hold for that round alone.
        FakeAlertPresenter::Installed alerts;
        FakeWorkspace::Installed workspace;
        alerts.fake->answers = {answer};
        // Help is pressed in each round, so the privacy page has to open whether or not the user
        // goes on, and without a second alert.
        alerts.fake->pressHelp = true;
        EXPECT_EQ(GmailDisclosure::confirm(), answer == 0);
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        const Alert& alert = alerts.fake->shown.first();
        EXPECT_EQ(alert.messageText, QStringLiteral("Connect Gmail to Nembry"));
        EXPECT_EQ(alert.style, Alert::Style::informational);
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Continue to Google"), QStringLiteral("Cancel")}));
        EXPECT_TRUE(alert.showsHelp);
        const QStringList paragraphs = alert.informativeText.split(QStringLiteral("\n\n"));
        // Stops the test before first() and last() if the text did not split into paragraphs as
        // expected.
        ASSERT_EQ(paragraphs.size(), 5);
        EXPECT_EQ(paragraphs.first(), QStringLiteral("Nembry asks Google for read-only access to this Gmail account. "
                                                     "It never sends, deletes or changes mail."));
        EXPECT_EQ(paragraphs.last(),
                  QStringLiteral("Disconnecting stops new mail and removes Nembry’s access in your Google account."));
        ASSERT_EQ(workspace.fake->opened().size(), 1);
        const QUrl page = workspace.fake->opened().first();
        // The page is checked by scheme, path and fragment; the host is left open.
        EXPECT_EQ(page.scheme(), QStringLiteral("https"));
        EXPECT_EQ(page.path(), QStringLiteral("/privacy"));
        EXPECT_EQ(page.fragment(), QStringLiteral("google"));
    }
}

} // namespace
} // namespace orvane
