// The user's own Quit while purchases they approved are under way says what quitting leaves of them and lets them stay:
// Cancel keeps the application running, Quit goes on; with nothing under way it quits without a question.
#include "shell/QuitQuestion.h"

#include "checkout/ExecutorOrderLedger.h"
#include "session/AuthSessionStore.h"
#include "shell/ShellServices.h"

#include "FakeAlertPresenter.h"
#include "JwtBuilder.h"
#include "TempHome.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The same id is used for the ledger entry and as the subject of the sign-in token; the question
// appears only if the two match.
const QString kUser = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// State defaults to running, so a row names it only for a purchase that has ended or been placed.
// The two link flags are left for the row to set.
ExecutorOrderRecord record(const QString& title, bool awaitingLink,
                           ExecutorOrderRecord::State state = ExecutorOrderRecord::State::running)
{
    ExecutorOrderRecord r;
    r.runID = QStringLiteral("run-") + title;
    r.terms.title = title;
    r.awaitingLink = awaitingLink;
    r.state = state;
    return r;
}

TEST(QuitQuestion, SaysWhatQuittingLeavesOfThePurchasesUnderWay)
{
    // Shared ending of the single-purchase texts. The text for several purchases uses "they" and
    // is written out in full.
    const QString later = QStringLiteral("Nembry tells you how it ended when you open it again.");
    // A row without a said text expects no question at all, which covers both an empty list and
    // one whose records are all placed or ended. In the others the flags pick the wording, and a
    // title of blanks is replaced by "your item".
    const struct {
        const char* name;
        QList<ExecutorOrderRecord> records;
        std::optional<QString> said;
    } rows[] = {
        {"nothing", {}, std::nullopt},
        {"only ended ones",
         {record("Kettle", false, ExecutorOrderRecord::State::placed),
          record("Soap", false, ExecutorOrderRecord::State::ended)},
         std::nullopt},
        {"waiting in Link",
         {record("Kettle", true)},
         "Your purchase of Kettle still waits for your answer in Link. Quitting doesn't cancel it: approve or decline "
         "it in Link, and "
             + later},
        {"with the agent",
         {record("Kettle", false)},
         "Nembry is placing your order for Kettle. Quitting doesn't cancel it: " + later},
        {"released by Link",
         {[] {
             // Not awaiting Link any more, yet still running: the released flag must win over the
             // plain "placing your order" wording that a record with both flags false gets.
             ExecutorOrderRecord r = record("Kettle", false);
             r.linkReleased = true;
             return r;
         }()},
         "Nembry is still checking on your purchase of Kettle, which Link didn't approve. " + later},
        {"let go by Link, approved or not",
         {[] {
             // Here the outcome in Link is unknown, so the text must not claim that it wasn't
             // approved.
             ExecutorOrderRecord r = record("Kettle", false);
             r.linkGone = true;
             return r;
         }()},
         "Nembry is still checking on your purchase of Kettle. " + later},
        {"no title",
         {record("  ", false)},
         "Nembry is placing your order for your item. Quitting doesn't cancel it: " + later},
        {"two",
         {record("Kettle", true), record("Soap", false), record("Mug", false, ExecutorOrderRecord::State::placed)},
         "2 purchases are still under way, in Link or with the shopping agent. Quitting doesn't cancel them: Nembry "
         "tells you how they ended when you open it again."},
    };
    // In the last row three records go in but the sentence says 2, because the placed Mug is not
    // under way and is left out of the count.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Alert> question = quitQuestion(row.records);
        // Asserted, not just expected, because the question and the expected text are both
        // dereferenced below and must be present together.
        ASSERT_EQ(question.has_value(), row.said.has_value());
        if (!question)
            continue;
        EXPECT_EQ(question->messageText, QStringLiteral("Quit Nembry?"));
        EXPECT_EQ(question->informativeText, *row.said);
        EXPECT_EQ(question->buttons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Cancel")}));
        // The index points into the button list above: 0 is Quit and 1 is Cancel.
        EXPECT_EQ(question->cancelButton, 1);
    }
}

// The menu's Quit and the quit keys ask about the signed-in account's own purchases, and only while one is under way.
TEST(QuitQuestion, TheUsersQuitAsksAboutTheSignedInAccountsPurchases)
{
    TempHome home;
    FakeAlertPresenter::Installed alerts;
    ExecutorOrderLedger& ledger = ExecutorOrderLedger::shared();
    PurchaseTerms terms;
    terms.title = QStringLiteral("Kettle");
    // An approved purchase starts out waiting for the answer in Link, which is why the question
    // further down uses that wording.
    ASSERT_TRUE(ledger.approved(kUser, QStringLiteral("run-1"), QStringLiteral("s1"), terms, 10));

    // Signed out, no purchase is the user's to ask about.
    EXPECT_TRUE(quitAllowed());
    EXPECT_TRUE(alerts.fake->shown.isEmpty());

    JwtBuilder jwt;
    jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
        .sub(kUser)
        .exp(QDateTime::currentSecsSinceEpoch() + 3600);
    // The saved token's subject makes kUser the signed-in account, so from here on the ledger
    // entry belongs to the user who quits.
    ASSERT_TRUE(AuthSessionStore::standard().saveSignIn(jwt.token(), QStringLiteral("refresh-1"), std::nullopt));
    // Answers are button indexes, used up in order: 1 is Cancel and makes quitAllowed() false, 0
    // is Quit and makes it true.
    alerts.fake->answers = {1, 0};
    EXPECT_FALSE(quitAllowed()) << "Cancel keeps the application";
    EXPECT_TRUE(quitAllowed());
    ASSERT_EQ(alerts.fake->shown.size(), 2);
    EXPECT_TRUE(alerts.fake->shown.first().informativeText.startsWith("Your purchase of Kettle still waits"));

    // The live Quit asks the same; Cancel leaves the application running.
    alerts.fake->answers = {1};
    // Returning from this call is part of the check: with Cancel as the answer the test process
    // carries on, and the third alert proves that the question was asked.
    ShellServices::live().quit();
    EXPECT_EQ(alerts.fake->shown.size(), 3);

    // Ends the only purchase under way. The next quit is allowed without asking, so the number of
    // alerts stays at three.
    ledger.notPlaced(kUser, QStringLiteral("run-1"), {QStringLiteral("spend_request_denied")}, 20);
    EXPECT_TRUE(quitAllowed());
    EXPECT_EQ(alerts.fake->shown.size(), 3);
}

} // namespace
} // namespace orvane
