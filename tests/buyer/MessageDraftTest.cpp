/*
 * Runs draftMessage against fake contacts and a fake composer, checking whom the draft is
 * addressed to and how the completion arrives. A helper turns the asynchronous completion into an
 * Outcome the tests can compare. A lookup that finds no single usable contact still opens the
 * draft, just without a recipient; the answer turns false when the composer can't take the text.
 * The last test installs no fakes and so meets the desktop's own behaviour.
 */
#include "buyer/MessageDraft.h"

#include "FakeContacts.h"
#include "FakeMessageComposer.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// How the completion came, besides its result: how often, on which thread, and whether
// draftMessage had already returned.
struct Outcome {
    int calls = 0;
    bool result = false;
    bool onGuiThread = false;
    bool afterReturn = false;
};

// Runs draftMessage and waits for its completion.
Outcome draft(const QString& name, const QString& text)
{
    // Shared with the callback rather than captured by reference, since a completion arriving
    // after the wait gave up would otherwise write to a dead stack frame.
    auto outcome = std::make_shared<Outcome>();
    auto returned = std::make_shared<bool>(false);
    draftMessage(name, text, [outcome, returned](bool opened) {
        ++outcome->calls;
        outcome->result = opened;
        outcome->onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Still false if the completion runs inside draftMessage, because the flag is set only
        // once that call is back.
        outcome->afterReturn = *returned;
    });
    *returned = true;
    EXPECT_TRUE(waitUntil([&] { return outcome->calls > 0; }));
    // One more turn of the event loop lets a second completion already queued be counted, so the
    // tests' check for exactly one call means something.
    QCoreApplication::processEvents();
    return *outcome;
}

TEST(MessageDraft, FindsTheRecipientAndOpensTheDraft)
{
    // Two numbers and an address: the first number is expected to win over both the second and the
    // e-mail.
    const ContactHandles phoneAndMail{{QStringLiteral("+1 555 0100"), QStringLiteral("+1 555 0101")},
                                      {QStringLiteral("ada@example.com")}};
    const ContactHandles mailOnly{{}, {QStringLiteral("grace@example.com"), QStringLiteral("g@example.org")}};
    using Status = ContactsAuthorizationStatus;
    struct Case {
        const char* what;
        Status status;
        QString name;
        std::expected<QList<ContactHandles>, QString> answer;
        bool fetches;
        QStringList recipients;
    };
    // The first four rows hold a usable contact on purpose, so a lookup made without authorization
    // or with a blank name would show up as a recipient. Two matches leave the recipient empty
    // instead of picking one of them.
    const Case cases[] = {
        {"not determined", Status::notDetermined, QStringLiteral("Ada"), QList{phoneAndMail}, false, {}},
        {"denied", Status::denied, QStringLiteral("Ada"), QList{phoneAndMail}, false, {}},
        {"restricted", Status::restricted, QStringLiteral("Ada"), QList{phoneAndMail}, false, {}},
        {"blank name", Status::authorized, QStringLiteral(" \t  "), QList{phoneAndMail}, false, {}},
        {"no match", Status::authorized, QStringLiteral("Ada"), QList<ContactHandles>{}, true, {}},
        {"two matches", Status::authorized, QStringLiteral("Ada"), QList{phoneAndMail, mailOnly}, true, {}},
        {"phone and e-mail",
         Status::authorized,
         QStringLiteral("Ada"),
         QList{phoneAndMail},
         true,
         {QStringLiteral("+1 555 0100")}},
        {"e-mail only",
         Status::authorized,
         QStringLiteral("Grace"),
         QList{mailOnly},
         true,
         {QStringLiteral("grace@example.com")}},
        {"neither", Status::authorized, QStringLiteral("Alan"), QList{ContactHandles{}}, true, {}},
        {"fetch error",
         Status::authorized,
         QStringLiteral("Ada"),
         std::unexpected(QStringLiteral("store failed")),
         true,
         {}},
        // The address book matches the name as written.
        {"untrimmed",
         Status::authorized,
         QStringLiteral(" Ada Lovelace\t"),
         QList{phoneAndMail},
         true,
         {QStringLiteral("+1 555 0100")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Installed afresh for each row, so the names and drafts recorded belong to this row
        // alone.
        FakeContacts::Installed contacts;
        contacts.fake->status = c.status;
        contacts.fake->answer = c.answer;
        FakeMessageComposer::Installed composer;

        const Outcome outcome = draft(c.name, QStringLiteral("What would you buy?"));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.result);
        EXPECT_TRUE(outcome.onGuiThread);
        EXPECT_TRUE(outcome.afterReturn);
        // Stops here when no draft was recorded, as first() needs a list that isn't empty.
        ASSERT_EQ(composer.fake->drafts.size(), 1);
        EXPECT_EQ(composer.fake->drafts.first(),
                  (FakeMessageComposer::Draft{c.recipients, {QStringLiteral("What would you buy?")}}));
        // The fetched name is compared unchanged: " Ada Lovelace\t" must arrive with its space and
        // tab.
        EXPECT_EQ(contacts.fake->fetchedNames(), c.fetches ? QStringList{c.name} : QStringList{});
        // The lookup must stay off the GUI thread, though the completion comes back on it. Rows
        // without a fetch have no threads to check.
        for (QThread* thread : contacts.fake->fetchThreads())
            EXPECT_NE(thread, QCoreApplication::instance()->thread());
    }
}

TEST(MessageDraft, WithoutAServiceThatTakesTheTextNothingOpens)
{
    // Two separate refusals: no service at all, and a service that is there but won't take the
    // items. Either one alone must give false.
    for (const auto& [available, takesItems] : {std::pair{false, true}, std::pair{true, false}}) {
        FakeContacts::Installed contacts;
        contacts.fake->answer = QList{ContactHandles{{QStringLiteral("+1 555 0100")}, {}}};
        FakeMessageComposer::Installed composer;
        composer.fake->available = available;
        composer.fake->takesItems = takesItems;

        const Outcome outcome = draft(QStringLiteral("Ada"), QStringLiteral("Hi"));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.result);
        EXPECT_TRUE(outcome.onGuiThread);
        EXPECT_TRUE(composer.fake->drafts.isEmpty());
    }
}

TEST(MessageDraft, OnThisDesktopTheAnswerIsFalse)
{
    // With no fake installed, the lookup has no handle to give and the draft answers false, still
    // through exactly one completion.
    EXPECT_EQ(contactHandle(QStringLiteral("Ada")), std::nullopt);
    const Outcome outcome = draft(QStringLiteral("Ada"), QStringLiteral("Hi"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.result);
}

} // namespace
