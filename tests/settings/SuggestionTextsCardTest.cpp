/*
 * Drives the suggestion texts card through its model while the network calls are held, so a test
 * decides when each fetch or save is answered and then reads the widgets. The fixture joins a fake
 * session, two queues of held calls, the model, a bus and the card, and showing the card starts
 * the first fetch. Redraws come on a later turn of the event loop, so the usual order is to
 * release a reply, settle, and only then look. The last test follows a click through to the
 * desktop's texting app.
 */
#include "settings/SuggestionTextsCard.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsSwitch.h"
#include "settings/SuggestionTexts.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"

#include "FakeMessageComposer.h"
#include "FakeWorkspace.h"
#include "RecordingDesktop.h"
#include "WaitUntil.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Outcome = RequestOutcome<TextConsentStatus>;

const QString kPhone = QStringLiteral("+14155550123");
const QString kLine = QStringLiteral("+14155550000");

// The starting point for the tables: offered and not consented, with a phone and a line. A row
// then needs to change only the fields it is about.
TextConsentStatus offeredStatus()
{
    TextConsentStatus s;
    s.offered = true;
    s.phone = kPhone;
    s.line = kLine;
    s.provider = QStringLiteral("linq");
    return s;
}

// What the card shows, in a form a table can spell out.
struct Shown {
    // Without a card the other fields stay at these defaults, so {} in the table stands for a card
    // that is not drawn.
    bool card = false;
    bool switchEnabled = false;
    // No value means that the switch row has no detail label at all, which differs from a label
    // with empty text.
    std::optional<QString> detail;
    bool links = false;
    QString state; // the status line, or "row: " and the detail of the "Text us once to start" row
    bool stateIsError = false;

    bool operator==(const Shown&) const = default;
    // Used by the test library when a comparison fails, so a wrong table row prints each field
    // instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Shown& s)
    {
        return os << "{card " << s.card << ", enabled " << s.switchEnabled << ", detail \""
                  << s.detail.value_or("none").toStdString() << "\", links " << s.links << ", state \""
                  << s.state.toStdString() << "\", error " << s.stateIsError << "}";
    }
};

// The member order matters. The composer and the session exist before the model, the model takes
// hooks from both queues, and the card points to the model and the bus. Destruction runs
// backwards, so the card goes first and never outlives what it points to.
class SuggestionTextsCardTest : public ::testing::Test {
protected:
    // This desktop's draft apps: KDE Connect's texting handler and a mail app, unless a test says otherwise.
    FakeMessageComposer::Installed composer;
    FakeSession session{QStringLiteral("user-1")};
    HeldCalls<Outcome> fetches;
    // Each held save also keeps its arguments, the wanted state and the source, for a test to
    // inspect.
    HeldCalls<Outcome, bool, QString> saves;
    SuggestionTexts texts{QStringLiteral("settings"), session.currentAccount(), fetches.hook(), saves.hook()};
    NotificationBus bus;
    SuggestionTextsCard card{&texts, &bus};

    // Showing the card starts fetch 0, so a test begins with one read open. The tests that use
    // loadWith leave it unanswered.
    SuggestionTextsCardTest() { card.show(); }

    // Views redraw on the next turn of the loop.
    static void settle() { QCoreApplication::processEvents(); }

    // Starts one more read and answers the newest. On the first call in a test, fetch 0 is still
    // open, load brings the count to 2 and index 1 is released; the newer read supersedes the
    // older one.
    void loadWith(const TextConsentStatus& status)
    {
        texts.load();
        fetches.release(fetches.count() - 1, status);
        settle();
    }

    Shown shown() const
    {
        Shown s;
        s.card = card.card() != nullptr;
        if (!s.card)
            return s;
        // During a save the switch is gone and this pointer is null, which counts as not enabled.
        s.switchEnabled = card.switchControl() && card.switchControl()->isEnabled();
        if (card.switchRow()->detailLabel())
            s.detail = card.switchRow()->detailLabel()->text();
        s.links = card.linksLabel() != nullptr;
        // The status line is read first, so the row that asks for a text is reported only when
        // there is no status line.
        if (card.stateStatus()) {
            s.state = card.stateStatus()->messageLabel()->text();
            // Whether the line is an error is told from its symbol, compared with the one
            // inlineStatusLook(true) gives.
            s.stateIsError = card.stateStatus()->look().symbol == inlineStatusLook(true).symbol;
        } else if (card.textUsOnceRow()) {
            s.state = QStringLiteral("row: ") + card.textUsOnceRow()->detailLabel()->text();
        }
        return s;
    }
};

TEST(SuggestionTextsCardRules, ConsentSentence)
{
    EXPECT_EQ(SuggestionTextsCard::consentText(QStringLiteral("+14155550123")),
              QString(
                  "By turning this on, you agree that Nembry may send automated texts to +14155550123: ideas to buy, "
                  "for you or for people you know, and reminders before occasions. Up to 3 texts a day. Reply STOP "
                  "to end, HELP for help. Message and data rates may apply. You don't have to agree to use Nembry or "
                  "to buy anything."));
    // Without a phone the sentence names "your verified mobile number" instead. Only the start is
    // compared, since the rest is covered above.
    EXPECT_TRUE(SuggestionTextsCard::consentText(std::nullopt)
                    .startsWith("By turning this on, you agree that Nembry may send automated texts to your verified "
                                "mobile number: ideas to buy"));
}

TEST_F(SuggestionTextsCardTest, WhatEachStatusShows)
{
    // %1 becomes the service's line, or the words "our number" when the status has none.
    const QString stopOn = "This number replied STOP. Text START to %1 to get texts again.";
    const QString stopOff =
        "This number replied STOP. To get suggestion texts again, text START to %1 and turn this on.";
    const auto offDetail = SuggestionTextsCard::consentText(kPhone);
    // The rows run on one card, one after another. Each starts from a fresh offeredStatus(), so no
    // field carries over, but the card must redraw correctly from whatever the row before it left,
    // down to vanishing in the last one.
    const struct {
        const char* name;
        std::function<void(TextConsentStatus&)> change;
        Shown shows;
    } rows[] = {
        {"off, with a phone", [](auto&) {}, {true, true, offDetail, true, "", false}},
        {"no phone beats opted out",
         [](auto& s) {
             // Both conditions hold here. The missing phone decides the message and is also the
             // one case in the table where a visible card has its switch disabled.
             s.phone.reset();
             s.opted_out = true;
         },
         {true, false, SuggestionTextsCard::consentText(std::nullopt), true, "Verify your mobile number first.", true}},
        {"STOP while on",
         [](auto& s) { s.consented = s.opted_out = true; },
         {true, true, std::nullopt, false, stopOn.arg(kLine), true}},
        {"STOP while on, no line",
         [](auto& s) {
             // Once consent is given, the consent sentence and the links disappear, while the
             // switch stays enabled so that the texts can still be turned off.
             s.consented = s.opted_out = true;
             s.line.reset();
         },
         {true, true, std::nullopt, false, stopOn.arg("our number"), true}},
        {"STOP while off",
         [](auto& s) { s.opted_out = true; },
         {true, true, offDetail, true, stopOff.arg(kLine), true}},
        {"STOP while off, no line",
         [](auto& s) {
             s.opted_out = true;
             s.line.reset();
         },
         {true, true, offDetail, true, stopOff.arg("our number"), true}},
        {"on, line not texted yet",
         [](auto& s) { s.consented = true; },
         {true, true, std::nullopt, false, "row: Nembry can text you only after you text it from " + kPhone + ".",
          false}},
        {"on and active",
         [](auto& s) { s.consented = s.texted_line = s.active = true; },
         {true, true, std::nullopt, false, "On. Up to 3 texts a day. Reply STOP to end.", false}},
        {"texted line, inactive",
         [](auto& s) { s.consented = s.texted_line = true; },
         {true, true, std::nullopt, false, "", false}},
        {"on, a line Messages cannot take",
         [](auto& s) {
             // A line without "+" cannot be texted, so the row asking for a first text is left out
             // and no status line takes its place.
             s.consented = true;
             s.line = QStringLiteral("415-555-0000");
         },
         {true, true, std::nullopt, false, "", false}},
        {"not offered", [](auto& s) { s.offered = false; }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TextConsentStatus status = offeredStatus();
        row.change(status);
        loadWith(status);
        EXPECT_EQ(shown(), row.shows);
        // A status that is not offered leaves no card, and so no switch to ask.
        if (card.card()) {
            EXPECT_EQ(card.switchControl()->isChecked(), status.consented);
        }
        // The button belongs to the "Text us once to start" row: it must be there exactly when the
        // expected state begins with "row: ".
        EXPECT_EQ(card.openMessagesButton() != nullptr, row.shows.state.startsWith("row: "));
    }
}

TEST_F(SuggestionTextsCardTest, SavingShowsTheSpinnerThenTheError)
{
    loadWith(offeredStatus());
    // Kept from before the click, because the consent sentence and the links must stay unchanged
    // while the save is open.
    const Shown before = shown();
    card.switchControl()->click();
    settle();
    ASSERT_EQ(saves.count(), 1);
    EXPECT_EQ(saves.arguments(0), std::make_tuple(true, QString("settings")));
    // The switch is removed during the save, not merely disabled, and the spinner is shown, so
    // there is nothing to click a second time.
    EXPECT_EQ(card.switchControl(), nullptr);
    EXPECT_NE(card.spinner(), nullptr);
    EXPECT_EQ(card.switchRow()->detailLabel()->text(), *before.detail);
    EXPECT_NE(card.linksLabel(), nullptr);

    saves.release(0, std::unexpected(RequestError(EngineAPIError::timeout())));
    settle();
    EXPECT_EQ(card.spinner(), nullptr);
    ASSERT_NE(card.switchControl(), nullptr);
    // The click asked for on, but the failed save left the loaded status in place, so the switch
    // comes back off.
    EXPECT_FALSE(card.switchControl()->isChecked());
    ASSERT_NE(card.errorStatus(), nullptr);
    EXPECT_EQ(card.errorStatus()->messageLabel()->text(),
              QString("Couldn't reach Nembry. Check your connection and try again."));
}

TEST_F(SuggestionTextsCardTest, LinksOpenOnlySafeAddresses)
{
    FakeWorkspace::Installed workspace;
    loadWith(offeredStatus());
    ASSERT_NE(card.linksLabel(), nullptr);
    // This looks at the label's rich text, not at what a user reads, so the order of the links and
    // the dot between them are fixed by it.
    EXPECT_TRUE(card.linksLabel()->text().contains(">SMS terms</a> · <a href="))
        << qPrintable(card.linksLabel()->text());
    emit card.linksLabel()->linkActivated("https://nembry.example/sms-terms");
    emit card.linksLabel()->linkActivated("file:///etc/passwd");
    // Both links were activated, but only the https address reached the workspace; the file
    // address was dropped.
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl("https://nembry.example/sms-terms")});
}

TEST_F(SuggestionTextsCardTest, ReloadsOnNotificationsEvenWhileHidden)
{
    ASSERT_EQ(fetches.count(), 1) << "appearing loads";
    TextConsentStatus hidden = offeredStatus();
    // An offer that is withdrawn hides the card, yet the card must keep listening, because a new
    // number or account may bring the offer back.
    hidden.offered = false;
    fetches.release(0, hidden);
    settle();
    EXPECT_EQ(card.card(), nullptr);

    // The count is checked without settling, so the reload has to start within the post itself.
    bus.post(QString::fromLatin1(mobileNumberChanged));
    EXPECT_EQ(fetches.count(), 2);
    fetches.release(1, hidden);

    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    EXPECT_EQ(fetches.count(), 2) << "same account";
    // A sign-in notification reloads only if the account differs from the loaded one: the count
    // stays at 2 for "user-1" and goes to 3 for "user-2".
    session.signIn("user-2");
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    EXPECT_EQ(fetches.count(), 3);
}

TEST_F(SuggestionTextsCardTest, BecomingActiveReloadsOnlyWhileMessagesCanOpen)
{
    // Consented, not yet texted, and with a line that can be texted: of the states below, only
    // this one is worth asking the server about again. Spaces in badLine make that line unusable.
    TextConsentStatus waiting = offeredStatus();
    waiting.consented = true;
    TextConsentStatus texted = waiting;
    texted.texted_line = true;
    TextConsentStatus badLine = waiting;
    badLine.line = QStringLiteral("+1 415 555 0000");
    const struct {
        const char* name;
        TextConsentStatus status;
        Qt::ApplicationState state;
        int loads;
    } rows[] = {
        {"waiting for the text", waiting, Qt::ApplicationActive, 1},
        {"inactive", waiting, Qt::ApplicationInactive, 0},
        {"line texted", texted, Qt::ApplicationActive, 0},
        {"no Messages URL", badLine, Qt::ApplicationActive, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        loadWith(row.status);
        // Taken after loadWith, so the difference counts only the reads that the state change
        // starts.
        const int before = fetches.count();
        // The signal is emitted by hand, so the row's state reaches the card without the
        // application changing focus.
        emit qGuiApp->applicationStateChanged(row.state);
        EXPECT_EQ(fetches.count() - before, row.loads);
        // Answers the extra read so that it is not left open when the next row begins.
        if (row.loads)
            fetches.release(fetches.count() - 1, row.status);
    }
}

// "Open KDE Connect" opens a text draft "Hi" to the service's line in this desktop's texting app, never another
// desktop's link; where there is no texting app the row says to text from the phone, and a draft that did not open
// says so.
TEST_F(SuggestionTextsCardTest, OpenKdeConnectDraftsATextToTheLine)
{
    TextConsentStatus waiting = offeredStatus();
    waiting.consented = true;
    loadWith(waiting);
    ASSERT_NE(card.openMessagesButton(), nullptr);
    EXPECT_EQ(card.openMessagesButton()->text(), QStringLiteral("Open KDE Connect"));
    QTest::mouseClick(card.openMessagesButton(), Qt::LeftButton);
    // Two turns, because the composer's answer and the redraw that follows from it may not fall
    // into the same one.
    settle();
    settle();
    const FakeMessageComposer::Draft hi{kLine, QStringLiteral("Hi"), {}};
    EXPECT_EQ(composer.fake->drafts, QList<FakeMessageComposer::Draft>{hi});
    EXPECT_EQ(texts.error(), std::nullopt);

    composer.fake->opens = false;
    QTest::mouseClick(card.openMessagesButton(), Qt::LeftButton);
    settle();
    settle();
    const QString failed = QStringLiteral("KDE Connect didn’t open the text. Send “Hi” to ") + kLine
                           + QStringLiteral(" from your phone.");
    // The failure is kept in the model, so its error and the card's status line must carry the
    // same sentence.
    EXPECT_EQ(texts.error(), failed);
    ASSERT_NE(card.errorStatus(), nullptr);
    EXPECT_EQ(card.errorStatus()->messageLabel()->text(), failed);

    // Without a texting app: no button, and the row says what to do.
    composer.fake->textingHandler = false;
    loadWith(waiting);
    EXPECT_EQ(card.openMessagesButton(), nullptr);
    EXPECT_EQ(shown().state, QStringLiteral("row: Nembry can text you only after you text it from ") + kPhone
                                 + QStringLiteral(". Send “Hi” to ") + kLine + QStringLiteral(" from that phone."));

    // The live drafts layer over this desktop's own handlers: KDE Connect's "sms:" handler takes the draft.
    const auto fake = MessageComposer::setCurrent(nullptr);
    {
        RecordingDesktop desktop;
        desktop.handler(QStringLiteral("sms"));
        // Shown again, the card offers the texting app found since.
        card.hide();
        card.show();
        loadWith(waiting);
        ASSERT_NE(card.openMessagesButton(), nullptr);
        QTest::mouseClick(card.openMessagesButton(), Qt::LeftButton);
        // The handoff to the desktop is not finished when the click returns, so the test polls,
        // for at most 20 seconds.
        ASSERT_TRUE(waitUntil([&] { return !desktop.handed().isEmpty(); }, std::chrono::seconds(20)));
        // The draft "Hi" to the line turns into an sms address with the text as its body
        // parameter, and the "+" stays unescaped.
        EXPECT_EQ(desktop.handed(), QStringList{"sms:+14155550000?body=Hi"});
    }
    MessageComposer::setCurrent(fake);
}

} // namespace
