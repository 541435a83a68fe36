/*
 * Tests how a draft message reaches the desktop's handler for sms or mailto addresses, and how a
 * mailto link from elsewhere is reduced to a MailDraft first. RecordingDesktop stands in for the
 * handlers and records each address handed over. The composer answers through a callback, so the
 * tests wait for it before they look at the answer and at the record. An answer that names an app
 * means the handler took the draft; an empty one means that nothing opened.
 */
#include "platform/gui/MessageComposer.h"

#include "RecordingDesktop.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(MessageComposerTest, OpensTheDraftInTheHandlerOfItsKindAndSaysWhereOnlyWhenItOpened)
{
    // The ampersand, question mark and percent sign all have a meaning in a URL. Left unencoded,
    // the ampersand would end the body after "socks ".
    const QString text = QStringLiteral("Hey Ann, what would you get for socks & shoes? 100%");
    struct Case {
        const char* what;
        std::optional<QString> recipient;
        QStringList handlers; // schemes with a handler
        std::optional<DraftApp> opened;
        QString scheme; // of the address the handler was handed; empty: nothing was handed
        QString to;
        int handlerStatus = 0;
    };
    // The recipient picks the scheme: a number goes to sms, an address or no recipient to mailto,
    // and neither falls back to the other. A number loses its punctuation, so +1 (555) 010-0199
    // becomes +15550100199. Rows that leave out the last field get a handler status of 0, a
    // handler that succeeds.
    const Case cases[] = {
        {"a number, a text handler", "+1 (555) 010-0199", {"sms", "mailto"}, DraftApp::texting, "sms", "+15550100199"},
        {"a number, only a mail app", "+1 (555) 010-0199", {"mailto"}, std::nullopt, {}, {}},
        {"an address, a mail app", "ada@home.example", {"sms", "mailto"}, DraftApp::mail, "mailto", "ada@home.example"},
        {"an address, only a text handler", "ada@home.example", {"sms"}, std::nullopt, {}, {}},
        {"no recipient, a mail app", std::nullopt, {"mailto"}, DraftApp::mail, "mailto", ""},
        {"no recipient, only a text handler", std::nullopt, {"sms"}, std::nullopt, {}, {}},
        {"no handler at all", "+1 (555) 010-0199", {}, std::nullopt, {}, {}},
        {"the handler fails", "ada@home.example", {"mailto"}, std::nullopt, "mailto", "ada@home.example", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new desktop for each case, so handlers and recorded addresses don't carry over from
        // the row before.
        RecordingDesktop desktop;
        for (const QString& scheme : c.handlers)
            desktop.handler(scheme, c.handlerStatus);
        DesktopMessageComposer composer(std::chrono::seconds(30));

        const bool expectsHandler = !c.scheme.isEmpty();
        // draftApp speaks before anything is started, so in the failing-handler row it still names
        // an app although open then reports none.
        EXPECT_EQ(composer.draftApp(c.recipient).has_value(), expectsHandler);
        // The outer optional says whether the callback has run, the inner one is its answer. With
        // a single optional, "not answered yet" and "nothing opened" would look the same.
        std::optional<std::optional<DraftApp>> result;
        composer.open(c.recipient, text, [&result](std::optional<DraftApp> app) { result = app; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*result, c.opened);

        const QStringList handed = desktop.handed();
        // Stops the test on a wrong count, since first() below needs a non-empty list.
        ASSERT_EQ(handed.size(), expectsHandler ? 1 : 0) << qPrintable(handed.join(u'\n'));
        if (!expectsHandler)
            continue;
        // Strict parsing turns a badly encoded address into an invalid URL with no scheme, which
        // fails the next check instead of being quietly repaired.
        const QUrl url(handed.first(), QUrl::StrictMode);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.path(QUrl::FullyDecoded), c.to);
        // Full decoding is needed to compare with the original text; otherwise the percent sign
        // would come back as %25.
        EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), text);
    }
}

// A server's link (or a listing's relay address) says only who the draft is to, its subject and its body: nothing else
// of it reaches the mail app.
TEST(MessageComposerTest, AMailDraftFromALinkCarriesOnlyItsAddressSubjectAndBody)
{
    const QString relay = QStringLiteral("seller-7712@sale.craigslist.org");
    const QString question = QStringLiteral("Is it still available?");
    struct Case {
        const char* what;
        const char* link;
        std::optional<MailDraft> draft;
    };
    // A link yields either a draft with exactly one plain address or nothing at all. Other headers
    // are dropped however they are spelled, while a bad address refuses the whole link, even if a
    // to header names a usable one. Values are percent-decoded and a plus is not read as a space.
    // In the subject, the carriage return and the line feed each become a space, hence the two
    // blanks in "Hi  Bcc:", so it can't start a header of its own.
    const Case cases[] = {
        {"address, subject and body",
         "mailto:seller-7712@sale.craigslist.org?subject=Baratza%20Encore&body=Is%20it%20still%20available%3F",
         MailDraft{relay, "Baratza Encore", question}},
        {"an attachment",
         "mailto:seller-7712@sale.craigslist.org?attach=%2Fetc%2Fpasswd&body=Is%20it%20still%20available%3F",
         MailDraft{relay, {}, question}},
        {"attachments in other spellings",
         "mailto:seller-7712@sale.craigslist.org?Attachment=file:///home/u/.ssh/id_rsa&ATTACH=~/.gnupg",
         MailDraft{relay, {}, {}}},
        {"copies with quotes",
         "mailto:seller-7712@sale.craigslist.org?cc=%27x%40evil.example%27,attach=%27%2Fetc%2Fshadow%27"
         "&bcc=%22y%40evil.example%22&subject=Hi",
         MailDraft{relay, "Hi", {}}},
        {"more recipients in the headers", "mailto:seller-7712@sale.craigslist.org?to=z%40evil.example&body=Hi",
         MailDraft{relay, {}, "Hi"}},
        {"a file link in the body is only text",
         "mailto:seller-7712@sale.craigslist.org?body=See%20file%3A%2F%2F%2Fetc%2Fpasswd%27%2Cattachment%3D%27x",
         MailDraft{relay, {}, "See file:///etc/passwd',attachment='x"}},
        {"a subject on one line", "mailto:seller-7712@sale.craigslist.org?subject=Hi%0D%0ABcc%3A%20y%40evil.example",
         MailDraft{relay, "Hi  Bcc: y@evil.example", {}}},
        {"a plus stays a plus", "mailto:a+b@x.example?body=1+1", MailDraft{"a+b@x.example", {}, "1+1"}},
        {"the scheme in capitals", "MAILTO:seller-7712@sale.craigslist.org", MailDraft{relay, {}, {}}},
        {"two addresses", "mailto:a@x.example,b@y.example?body=Hi", std::nullopt},
        {"a quoted address", "mailto:%27a%27@x.example", std::nullopt},
        {"an address that breaks out of quotes", "mailto:a@x.example%27,attach=%27%2Fetc%2Fpasswd", std::nullopt},
        {"no address, only headers", "mailto:?to=a%40x.example&body=Hi", std::nullopt},
        {"an address with a space", "mailto:a%20b@x.example", std::nullopt},
        {"a domain without a dot", "mailto:a@localhost", std::nullopt},
        {"another scheme", "file:///etc/passwd", std::nullopt},
        {"a page", "https://sfbay.craigslist.org/reply/7712", std::nullopt},
        {"a text draft", "sms:+15550100?body=Hi", std::nullopt},
        {"no link", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MailDraft::fromLink(QString::fromUtf8(c.link)), c.draft);
    }
}

// Follows a link through both steps, parsing and opening, and checks the exact address the mail
// app receives.
TEST(MessageComposerTest, AMailDraftMadeElsewhereReachesTheMailAppRebuilt)
{
    RecordingDesktop desktop;
    desktop.handler(QStringLiteral("mailto"));
    DesktopMessageComposer composer(std::chrono::seconds(30));
    const std::optional<MailDraft> draft = MailDraft::fromLink(
        QStringLiteral("mailto:seller-7712@sale.craigslist.org?attach=%2Fetc%2Fpasswd"
                       "&cc=%27x%40evil.example%27&subject=Baratza%20Encore&body=Still%20there%3F"));
    // The draft is dereferenced below, so a refused link has to end the test here.
    ASSERT_TRUE(draft);
    std::optional<std::optional<DraftApp>> result;
    composer.openMail(*draft, [&result](std::optional<DraftApp> app) { result = app; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*result, DraftApp::mail);
    // The address is built anew from the three kept fields: attach and cc are gone, blanks are
    // written as %20 and the question mark in the body as %3F.
    EXPECT_EQ(desktop.handed(), QStringList{"mailto:seller-7712@sale.craigslist.org?subject=Baratza%20Encore"
                                            "&body=Still%20there%3F"});

    // An address that is not a plain one opens nothing, whoever made the draft.
    result.reset();
    // The answer was cleared first, or the wait below would return at once with the one from the
    // earlier draft. This draft is made directly, without fromLink, so openMail has to check the
    // address itself.
    composer.openMail(MailDraft{QStringLiteral("a@x.example,b@y.example"), {}, {}},
                      [&result](std::optional<DraftApp> app) { result = app; });
    // A refused draft still gets its callback, so a caller that waits for the answer is not left
    // hanging.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    // Still the one address from the first draft, so nothing was handed over for the second.
    EXPECT_EQ(desktop.handed().size(), 1);
}

} // namespace
