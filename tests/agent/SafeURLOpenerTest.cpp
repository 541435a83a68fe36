/*
 * Checks which links SafeURLOpener passes on to the workspace, in what form, and what it logs or
 * tells the user about the rest. A fake workspace records the URLs it is asked to open and a
 * capturing log collects the system lines, so no real application is started. open() has to agree
 * with both records: an accepted link gives one opened URL and no line, a refused one gives one
 * line and no URL. refusal() is checked separately, since it only returns the text to show.
 */
#include "agent/SafeURLOpener.h"

#include "CapturingLog.h"
#include "FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(SafeURLOpenerTest, OpensOnlyHttpsAndMailtoAndNamesTheRefusedSchemeAsWritten)
{
    const struct {
        const char* url;
        bool opens;
        const char* logged; // the scheme in the refusal line
    } cases[] = {
        {"https://shop.example/item?id=1", true, nullptr},
        {"HTTPS://shop.example/", true, nullptr},
        {"mailto:help@nembry.example", true, nullptr},
        {"http://shop.example/", false, "http"},
        {"HTTP://shop.example/", false, "HTTP"},
        {"file:///etc/passwd", false, "file"},
        {"javascript:alert(1)", false, "javascript"},
        {"shop.example/item", false, "(none)"},
        {"", false, "(none)"},
    };
    for (const auto& c : cases) {
        // A new workspace and log for each case, so the counts below start from zero.
        FakeWorkspace::Installed workspace;
        CapturingLog log;
        const QString url = QString::fromUtf8(c.url);
        // The link goes in as a string because QUrl lower-cases schemes, and the refusal has to
        // show "HTTP" as it was written.
        EXPECT_EQ(SafeURLOpener::open(url), c.opens) << c.url;
        EXPECT_EQ(workspace.fake->opened().size(), c.opens ? 1 : 0) << c.url;
        if (c.logged) {
            EXPECT_EQ(log.systemLines(),
                      QStringList{QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ")
                                  + QString::fromUtf8(c.logged)})
                << c.url;
        } else {
            EXPECT_TRUE(log.systemLines().isEmpty()) << c.url;
            // value(0) gives an empty QUrl when nothing was opened, so a failure is reported here
            // instead of indexing past the end of the list.
            EXPECT_EQ(workspace.fake->opened().value(0), QUrl(url)) << c.url;
        }
    }
}

// A mail link from a server or a listing reaches the mail app as the draft it describes: the copies and attachments
// it also names never do, and one without a single plain address opens nothing.
TEST(SafeURLOpenerTest, AMailLinkOpensOnlyAsItsAddressSubjectAndBody)
{
    // In the first case `attach` and `cc` are dropped while `subject` and `body` stay in order. In
    // the last one %27 is an encoded quote, so the address is not a plain one and the link is
    // refused.
    const struct {
        const char* link;
        const char* opened; // none: refused
    } cases[] = {
        {"mailto:seller@sale.craigslist.org?subject=Desk&attach=%2Fetc%2Fpasswd&cc=%27x%40evil.example%27&body=Hi",
         "mailto:seller@sale.craigslist.org?subject=Desk&body=Hi"},
        {"MAILTO:help@nembry.example?bcc=%22y%40evil.example%22", "mailto:help@nembry.example"},
        {"mailto:a@x.example,b@y.example", nullptr},
        {"mailto:%27a%27@x.example", nullptr},
    };
    for (const auto& c : cases) {
        FakeWorkspace::Installed workspace;
        CapturingLog log;
        EXPECT_EQ(SafeURLOpener::open(QString::fromUtf8(c.link)), c.opened != nullptr) << c.link;
        // Comparing the whole list also catches a second open or an extra query item that slipped
        // through.
        EXPECT_EQ(workspace.fake->opened(), c.opened ? QList<QUrl>{QUrl(QString::fromUtf8(c.opened))} : QList<QUrl>{})
            << c.link;
        EXPECT_EQ(log.systemLines().size(), c.opened ? 0 : 1) << c.link;
    }
}

TEST(SafeURLOpenerTest, ReportsTheWorkspaceFailure)
{
    FakeWorkspace::Installed workspace;
    // The fake still records the request but reports failure, which open() has to pass on as
    // false.
    workspace.fake->succeeds = false;
    EXPECT_FALSE(SafeURLOpener::open(QStringLiteral("https://shop.example/")));
    // One request only: a failed open is not tried again.
    EXPECT_EQ(workspace.fake->opened().size(), 1);

    workspace.fake->succeeds = true;
    EXPECT_TRUE(SafeURLOpener::open(QUrl(QStringLiteral("mailto:a@b.example"))));
    // Installed only now, so it holds just the line for the ftp link. That link goes in as a QUrl,
    // so the refusal is covered for this overload too.
    CapturingLog log;
    EXPECT_FALSE(SafeURLOpener::open(QUrl(QStringLiteral("ftp://x.example/"))));
    EXPECT_EQ(log.systemLines(), QStringList{QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ftp")});
}

// What a window says where a link was refused: the scheme when it is one a user could know, never a link that opens.
TEST(SafeURLOpenerTest, ARefusalSaysWhy)
{
    // Continues right after the scheme name, so it begins with the colon and the closing quote.
    const QString only = QStringLiteral(":”, and Nembry opens only web pages (https) and mail links.");
    // Expected both for a link with no scheme and for one whose forty-letter scheme would mean
    // nothing to the reader.
    const QString noAddress = QStringLiteral("Nembry didn’t open that link: it isn’t a web address.");
    const struct {
        QString url;
        // No value means that the link would open, so there is nothing to say.
        std::optional<QString> said;
    } cases[] = {
        {QStringLiteral("https://shop.example/"), std::nullopt},
        {QStringLiteral("mailto:help@nembry.example"), std::nullopt},
        {QStringLiteral("file:///etc/passwd"),
         QStringLiteral("Nembry didn’t open that link: it starts with “file") + only},
        {QStringLiteral("HTTP://shop.example/"),
         QStringLiteral("Nembry didn’t open that link: it starts with “HTTP") + only},
        {QStringLiteral("shop.example/item"), noAddress},
        {QString(40, u'x') + QStringLiteral(":y"), noAddress},
        {QStringLiteral("mailto:a@x.example,b@y.example"),
         QStringLiteral("Nembry didn’t open that link: it isn’t a mail link to one plain address.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeURLOpener::refusal(c.url), c.said) << c.url.toStdString();
}
