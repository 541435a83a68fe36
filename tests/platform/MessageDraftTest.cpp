/*
 * Runs draftMessage and draftToPerson against a fake address book and a fake message composer, so
 * no real contact is read and no real app opens. A name goes in, the fake contacts answer with
 * handles or an error, and the composer records the draft it is handed. The tests then compare
 * that record with what the completion reported. Completions come through the event loop, so each
 * test has to wait before it looks at a result.
 */
#include "platform/gui/MessageDraft.h"

#include "FakeContacts.h"
#include "FakeMessageComposer.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// What the completion reported and how it was delivered. The count shows a completion that ran
// twice, and it tells apart the two cases in which result is empty: the completion never ran, or
// it ran and nothing had opened.
struct Outcome {
    int calls = 0;
    std::optional<DraftApp> result;
    bool toRecipient = false;
    bool onGuiThread = false;
    bool afterReturn = false;
};

// Runs draftMessage and waits for its completion.
Outcome draft(const QString& name, const QString& text)
{
    // Shared with the completion rather than captured by reference: if the wait below times out, a
    // completion that runs after this function has returned still writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    auto returned = std::make_shared<bool>(false);
    draftMessage(name, text, [outcome, returned](const DraftOpened& opened) {
        ++outcome->calls;
        outcome->result = opened.app;
        outcome->toRecipient = opened.toRecipient;
        outcome->onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Still false while draftMessage is on the stack, so a completion run inside the call is
        // recorded as such.
        outcome->afterReturn = *returned;
    });
    *returned = true;
    EXPECT_TRUE(waitUntil([&] { return outcome->calls > 0; }));
    // Runs what is already queued on this thread, so a second completion waiting there is counted
    // before the outcome is copied.
    QCoreApplication::processEvents();
    return *outcome;
}

TEST(MessageDraft, FindsTheRecipientAndOpensTheDraft)
{
    // Two numbers and a mail address: expecting "+1 555 0100" below shows both that a number goes
    // before an e-mail address and that the first number is taken.
    const ContactHandles phoneAndMail{{QStringLiteral("+1 555 0100"), QStringLiteral("+1 555 0101")},
                                      {QStringLiteral("ada@example.com")}};
    const ContactHandles mailOnly{{}, {QStringLiteral("grace@example.com"), QStringLiteral("g@example.org")}};
    using Status = ContactsAuthorizationStatus;
    struct Case {
        const char* what;
        Status status;
        QString name;
        std::expected<QList<ContactHandles>, QString> answer;
        // Whether the address book may be asked at all. The cases with false still hold a usable
        // contact in their answer, so a draft that names a recipient there would reveal a lookup
        // that should not happen.
        bool fetches;
        // Empty for an unaddressed draft. The expected toRecipient flag is derived from it as
        // well.
        std::optional<QString> recipient;
        DraftApp app;
    };
    const Case cases[] = {
        // Without a recipient the draft opens in the mail app: a text draft needs a number.
        {"not determined", Status::notDetermined, "Ada", QList{phoneAndMail}, false, {}, DraftApp::mail},
        {"denied", Status::denied, "Ada", QList{phoneAndMail}, false, {}, DraftApp::mail},
        {"restricted", Status::restricted, "Ada", QList{phoneAndMail}, false, {}, DraftApp::mail},
        {"blank name", Status::authorized, " \t  ", QList{phoneAndMail}, false, {}, DraftApp::mail},
        {"no match", Status::authorized, "Ada", QList<ContactHandles>{}, true, {}, DraftApp::mail},
        {"two matches", Status::authorized, "Ada", QList{phoneAndMail, mailOnly}, true, {}, DraftApp::mail},
        {"phone and e-mail", Status::authorized, "Ada", QList{phoneAndMail}, true, "+1 555 0100", DraftApp::texting},
        {"e-mail only", Status::authorized, "Grace", QList{mailOnly}, true, "grace@example.com", DraftApp::mail},
        {"neither", Status::authorized, "Alan", QList{ContactHandles{}}, true, {}, DraftApp::mail},
        {"fetch error", Status::authorized, "Ada", std::unexpected(QString("store failed")), true, {}, DraftApp::mail},
        // The address book matches the name as written.
        {"untrimmed", Status::authorized, " Ada Lovelace\t", QList{phoneAndMail}, true, "+1 555 0100",
         DraftApp::texting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both fakes are installed inside the loop so that the drafts and fetches checked below
        // belong to this case alone.
        FakeContacts::Installed contacts;
        contacts.fake->status = c.status;
        contacts.fake->answer = c.answer;
        FakeMessageComposer::Installed composer;

        const Outcome outcome = draft(c.name, QStringLiteral("What would you buy?"));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.result, c.app);
        EXPECT_EQ(outcome.toRecipient, c.recipient.has_value());
        EXPECT_TRUE(outcome.onGuiThread);
        EXPECT_TRUE(outcome.afterReturn);
        // An assertion rather than an expectation, because first() on an empty list is not
        // allowed. A failure here ends the whole test, so the remaining cases do not run.
        ASSERT_EQ(composer.fake->drafts.size(), 1);
        EXPECT_EQ(composer.fake->drafts.first(),
                  (FakeMessageComposer::Draft{c.recipient, QStringLiteral("What would you buy?"), {}}));
        // At most one lookup is expected, with the name exactly as it was passed: the untrimmed
        // case must arrive with its leading space and its tab.
        EXPECT_EQ(contacts.fake->fetchedNames(), c.fetches ? QStringList{c.name} : QStringList{});
        // The lookup must stay off the GUI thread. In the cases without a fetch the list is empty
        // and this loop checks nothing.
        for (QThread* thread : contacts.fake->fetchThreads())
            EXPECT_NE(thread, QCoreApplication::instance()->thread());
    }
}

TEST(MessageDraft, WithoutAHandlerOrWhenItFailsNothingOpens)
{
    struct Case {
        const char* what;
        bool textingHandler;
        bool mailHandler;
        bool opens;
        // How many drafts reach the composer. Without a texting handler none is handed over; when
        // opening fails the draft has already been recorded, so the count is 1 although the
        // reported result is empty.
        int drafts;
    };
    // The contact has a phone number: only the texting handler counts for it.
    const Case cases[] = {
        {"no handler", false, false, true, 0},
        {"only a mail app", false, true, true, 0},
        {"the handler fails", true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeContacts::Installed contacts;
        contacts.fake->answer = QList{ContactHandles{{QStringLiteral("+1 555 0100")}, {}}};
        FakeMessageComposer::Installed composer;
        composer.fake->textingHandler = c.textingHandler;
        composer.fake->mailHandler = c.mailHandler;
        composer.fake->opens = c.opens;

        const Outcome outcome = draft(QStringLiteral("Ada"), QStringLiteral("Hi"));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.result, std::nullopt);
        EXPECT_TRUE(outcome.onGuiThread);
        EXPECT_EQ(composer.fake->drafts.size(), c.drafts);
    }
}

// An address book whose service is slow to start holds no draft back: past the wait the draft opens without it, and
// its late answer changes nothing.
TEST(MessageDraft, ASlowAddressBookIsNotWaitedFor)
{
    FakeContacts::Installed contacts;
    contacts.fake->answer = QList{ContactHandles{{QStringLiteral("+1 555 0100")}, {}}};
    // Keeps the fetches from answering until releaseFetches, so only the 20 ms limit given to the
    // two calls below can end their wait.
    contacts.fake->holdFetches();
    FakeMessageComposer::Installed composer;
    std::optional<DraftOpened> opened;
    draftMessage(
        QStringLiteral("Ada"), QStringLiteral("Hi"), [&](const DraftOpened& o) { opened = o; },
        std::chrono::milliseconds(20));
    std::optional<PersonDraftOutcome> toPerson;
    draftToPerson(
        {}, QStringLiteral("Ada"), QStringLiteral("Hi"), [&](PersonDraftOutcome o) { toPerson = o; },
        std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return opened.has_value() && toPerson.has_value(); }));
    EXPECT_EQ(*opened, (DraftOpened{DraftApp::mail, false})) << "without a recipient, in the mail app";
    EXPECT_EQ(toPerson->kind, PersonDraftOutcome::Kind::noHandle);
    const FakeMessageComposer::Draft unaddressed{std::nullopt, QStringLiteral("Hi"), std::nullopt};
    // Two calls were made but one draft is recorded: draftToPerson ended with noHandle and opened
    // nothing, while draftMessage opened its draft without a recipient.
    EXPECT_EQ(composer.fake->drafts, QList<FakeMessageComposer::Draft>{unaddressed});

    contacts.fake->releaseFetches();
    // The pool has to finish first, and only then can processEvents deliver what its work queued
    // for this thread. In the other order the check below could pass before the late answer had
    // arrived.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(composer.fake->drafts.size(), 1) << "the late answer opens nothing more";
}

} // namespace
