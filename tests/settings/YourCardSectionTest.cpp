/*
 * Tests the section of the People settings page that shows the user's contact card: its email
 * addresses, mobile number and discoverability switch. DiscoverabilityToggle is first checked
 * alone as a set of pure transitions. The fixture then drives a real section whose engine calls
 * are held, so a test decides when and in what order replies arrive, and can change the account in
 * between. The last two tests place the section in the whole page, the second one against a
 * running demo engine.
 */
#include "settings/YourCardSection.h"
#include "account/AuthManager.h"
#include "account/MobileVerification.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"
#include "settings/ConnectionsSection.h"
#include "settings/DiscoverabilityToggle.h"
#include "settings/HiddenPeopleSection.h"
#include "settings/MergesSection.h"
#include "settings/MobileVerificationSheet.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsPeoplePage.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSidebarRow.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsView.h"
#include "settings/SuggestionTexts.h"
#include "settings/SuggestionTextsSection.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"
#include "uikit/SymbolButton.h"

#include "EngineTestKit.h"
#include "FakeAlertPresenter.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "support/DemoEngineSession.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"
#include "support/NotificationSpy.h"

#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Toggle = DiscoverabilityToggle;
using Next = DiscoverabilityToggle::Next;
using Removal = std::pair<bool, std::optional<QString>>;

// Keeps the address exactly as given, spaces and capitals included, which the removal test relies
// on.
ContactCardEmail email(const QString& address, bool primary, bool verified)
{
    ContactCardEmail entry;
    entry.identifier = address;
    entry.isPrimary = primary;
    entry.verified = verified;
    return entry;
}

// By default a card without addresses and with discoverability off. An absent phone means no
// number at all, which differs from a number that is present but unverified.
ContactCard cardWith(std::optional<ContactCardPhone> phone, QList<ContactCardEmail> emails = {},
                     bool discoverable = false)
{
    ContactCard card;
    card.phone = std::move(phone);
    card.emails = std::move(emails);
    card.discoverabilityEnabled = discoverable;
    return card;
}

ContactCardPhone phone(const QString& number, bool verified)
{
    ContactCardPhone p;
    p.identifier = number;
    p.verified = verified;
    return p;
}

// Lets queued work finish without a running event loop. Outside such a loop processEvents leaves
// deleteLater requests waiting, so they are sent explicitly. Handling one event can post another,
// hence several turns: a closed sheet, for example, has to be deleted before a test can see its
// pointer go null.
void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A section over held calls, signed in as "user-1", on a bus of its own.
class YourCardTest : public ::testing::Test {
protected:
    // Builds the section with its calls routed to the held queues. Nothing is fetched yet: the
    // first load comes from loadCard or from showing the section.
    void SetUp() override
    {
        session.signIn(QStringLiteral("user-1"));
        YourCardSectionModel::Deps deps;
        deps.currentAccount = session.currentAccount();
        deps.fetchCard = fetches.hook();
        // A held call is answered with one value, while the model's reply takes two, so the pair
        // is unpacked here into the result and the optional error text.
        deps.removeEmail = [this](const QString& address, YourCardSectionModel::RemovalReply reply) {
            emailRemovals.hook()(address, [reply](Removal r) { reply(r.first, r.second); });
        };
        deps.unlinkPhone = [this](const QString& number, YourCardSectionModel::RemovalReply reply) {
            unlinks.hook()(number, [reply](Removal r) { reply(r.first, r.second); });
        };
        deps.setDiscoverability = saves.hook();
        // The sheet's model loads through sheetFetches, apart from the section's own fetches, so
        // the tests can count and answer the two separately. The two empty functions never answer.
        // The parent passed in owns the model; `made` only watches it.
        deps.makeVerification = [this](QObject* parent) {
            auto* model = new MobileVerification(
                session.currentAccount(), sheetFetches.hook(), [](const QString&, auto) {},
                [](const QString&, const QString&, auto) {}, nullptr, parent);
            made.append(model);
            return model;
        };
        deps.bus = &bus;
        section = std::make_unique<YourCardSection>(deps);
    }

    YourCardSectionModel& model() { return section->model(); }
    // Runs pending work first and then refreshes, so the widgets match the model's present state.
    // Call it again after a step that changes the state, since a refresh may show other widgets or
    // none.
    const YourCardSection::Shown& shown()
    {
        settle();
        section->refreshNow();
        return section->shown();
    }
    // Loads the card and answers the load with `card`.
    void loadWith(const std::optional<ContactCard>& card)
    {
        // The call just made is the last one held, so its index is count() - 1. Earlier loads may
        // stay unanswered. An empty `card` stands for a failed load.
        model().loadCard();
        fetches.release(fetches.count() - 1, card);
        settle();
    }
    // The id changes before the post, so that whoever handles the notification already reads the
    // new account. An empty id would be a sign-out.
    void switchAccount(const std::optional<QString>& id)
    {
        session.userID = id;
        bus.post(QString::fromLatin1(kAuthStateChangedNotification));
        settle();
    }

    FakeSession session;
    NotificationBus bus;
    // Has to follow `bus`, which its initializer uses.
    NotificationSpy posts{bus, {QString::fromLatin1(mobileNumberChanged)}};
    HeldCalls<std::optional<ContactCard>> fetches;
    HeldCalls<std::optional<ContactCard>> sheetFetches;
    HeldCalls<Removal, QString> emailRemovals;
    HeldCalls<Removal, QString> unlinks;
    HeldCalls<bool, bool> saves;
    // Guarded pointers turn null when the object is deleted, which lets a test check that a model
    // is gone.
    QList<QPointer<MobileVerification>> made;
    // Declared last and so destroyed first: the section holds a pointer to the bus and callbacks
    // into the held calls above.
    std::unique_ptr<YourCardSection> section;
};

} // namespace

TEST(DiscoverabilityToggleTest, Transitions)
{
    // `saving` and `unconfirmed` differ from `idle` in one flag each, so a refusal below can only
    // come from that flag. A default Toggle has no value yet, and is refused because there is
    // nothing to flip.
    Toggle idle;
    idle.value = false;
    Toggle saving = idle;
    saving.saving = true;
    Toggle unconfirmed = idle;
    unconfirmed.unconfirmed = true;

    // Refused flips change nothing and send nothing.
    for (const auto& [name, toggle, to] :
         {std::tuple{"no value", Toggle{}, true}, std::tuple{"saving", saving, true},
          std::tuple{"unconfirmed", unconfirmed, true}, std::tuple{"same value", idle, false}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Toggle::flip(toggle, to), (Toggle::Step{toggle, Next::nothing}));
    }

    // Flipping from off to on: the value turns on at once, before the server has answered, the
    // attempted value is remembered, the epoch goes from 0 to 1, and the old error disappears.
    Toggle failed = idle;
    failed.error = QString::fromUtf8(Toggle::kSaveFailed);
    const Toggle::Step flipped = Toggle::flip(failed, true);
    Toggle expected{true, true, false, std::nullopt, 1, true};
    EXPECT_EQ(flipped, (Toggle::Step{expected, Next::sendSave})) << "a flip clears the error";

    // A successful save settles the attempt; a failed one asks the card.
    EXPECT_EQ(Toggle::saveFinished(flipped.toggle, true),
              (Toggle::Step{{true, false, false, std::nullopt, 2, std::nullopt}, Next::nothing}));
    // After a failure it is unknown whether the server stored the change. The toggle therefore
    // keeps showing the attempted value, marks it unconfirmed and raises the epoch to 2, so that
    // only a card requested from now on can decide.
    const Toggle::Step lost = Toggle::saveFinished(flipped.toggle, false);
    EXPECT_EQ(lost, (Toggle::Step{{true, false, true, std::nullopt, 2, true}, Next::reloadCard}));

    // A card read before the last change, or while saving, leaves the switch alone.
    EXPECT_EQ(Toggle::cardLoaded(lost.toggle, false, 1).toggle, lost.toggle);
    // The epochs agree here, 1 and 1, so it is the save in progress that blocks the card. In the
    // line above it is the epoch: 1 is older than 2.
    EXPECT_EQ(Toggle::cardLoaded(flipped.toggle, false, 1).toggle, flipped.toggle);
    // The server kept the attempted value: no error; it did not: the server's value and the error.
    EXPECT_EQ(Toggle::cardLoaded(lost.toggle, true, 2).toggle,
              (Toggle{true, false, false, std::nullopt, 2, std::nullopt}));
    // The attempt was on and the card says off, so the switch goes back to off and the error
    // appears. The attempted value is cleared in both outcomes, which makes the toggle ready for
    // another flip.
    EXPECT_EQ(Toggle::cardLoaded(lost.toggle, false, 2).toggle,
              (Toggle{false, false, false, QString::fromUtf8("Couldn’t update discoverability — try again."), 2,
                      std::nullopt}));
    // A first load sets the value.
    EXPECT_EQ(Toggle::cardLoaded(Toggle{}, true, 0).toggle.value, true);

    // A reset also takes the epoch back to 0, so the epoch cannot tell one account's replies from
    // another's. The model does that, as ASaveReplyForTheOldAccountChangesNothing checks.
    EXPECT_EQ(Toggle::reset(), (Toggle::Step{Toggle{}, Next::nothing}));
    EXPECT_EQ(Toggle::reset().toggle.epoch, 0);
}

TEST_F(YourCardTest, OnlyTheLatestLoadForTheSignedInAccountApplies)
{
    const ContactCard first = cardWith(std::nullopt, {email("a@x.y", true, true)});
    const ContactCard second = cardWith(phone("+14155550123", true), {email("b@x.y", true, true)}, true);
    // A new section counts as loading before any request is made, so it does not pass for one with
    // an empty card.
    EXPECT_TRUE(model().isLoading());
    model().loadCard();
    const QUuid firstLoad = model().cardLoad();
    model().loadCard();
    EXPECT_NE(model().cardLoad(), firstLoad);
    // Answered in reverse order: the newer load first, then the older one. If the last reply to
    // arrive won, the card would end up as `first`.
    fetches.release(1, second);
    fetches.release(0, first);
    settle();
    EXPECT_EQ(model().card(), second);
    EXPECT_FALSE(model().isLoading());
    EXPECT_EQ(model().discoverability().value, true);
    EXPECT_EQ(model().cardAccount(), QStringLiteral("user-1"));

    // Replies after a sign-out or a switch to another account are dropped.
    for (const std::optional<QString>& other : {std::optional<QString>(), std::optional<QString>("user-2")}) {
        session.signIn(QStringLiteral("user-1"));
        model().loadCard();
        // Changes the id without a post on the bus, unlike switchAccount. The reply must therefore
        // be dropped by comparing accounts when it arrives, not by a reset that came before it.
        session.userID = other;
        fetches.release(fetches.count() - 1, first);
        settle();
        // Neither the late card nor the one loaded earlier in this test is left.
        EXPECT_FALSE(model().card().has_value());
        EXPECT_TRUE(model().isLoading());
        EXPECT_NE(shown().loading, nullptr);
    }

    // A failure offers "Retry", which loads again.
    session.signIn(QStringLiteral("user-1"));
    loadWith(std::nullopt);
    EXPECT_EQ(model().errorMessage(), QStringLiteral("Couldn't load your card"));
    ASSERT_NE(shown().retry, nullptr);
    EXPECT_EQ(shown().retry->text(), "Retry");
    // Counted before the click and compared without settling in between: the click itself has to
    // start the load.
    const int before = fetches.count();
    shown().retry->click();
    EXPECT_EQ(fetches.count(), before + 1);
    EXPECT_NE(shown().loading, nullptr);
    EXPECT_EQ(shown().loadError, nullptr);
}

TEST_F(YourCardTest, ASaveReplyForTheOldAccountChangesNothing)
{
    loadWith(cardWith(std::nullopt, {}, true));
    model().setDiscoverable(false);
    ASSERT_EQ(saves.count(), 1);
    EXPECT_FALSE(std::get<0>(saves.arguments(0)));
    EXPECT_FALSE(shown().discoverableSwitch->isEnabled()) << "disabled while saving";

    // The switch starts a load for the new account while the old account's save is still
    // unanswered. The release below answers that load, the latest one held.
    switchAccount(QStringLiteral("user-2"));
    fetches.release(fetches.count() - 1, cardWith(std::nullopt, {}, true));
    settle();
    // Epoch 0 and no attempted value show that the toggle was reset rather than carried over with
    // the save's epoch; the value comes from the new account's card.
    const DiscoverabilityToggle afterSwitch = model().discoverability();
    EXPECT_EQ(afterSwitch, (Toggle{true, false, false, std::nullopt, 0, std::nullopt}));
    const int loads = fetches.count();
    // A failure is the telling reply here: for the current account it would mark the toggle
    // unconfirmed and load the card again.
    saves.release(0, false);
    settle();
    EXPECT_EQ(model().discoverability(), afterSwitch);
    EXPECT_EQ(fetches.count(), loads) << "no reload for another account's save";

    // For the same account a failed save checks the card and reports what the server kept.
    model().setDiscoverable(false);
    // Index 1 is the second save, sent for "user-2"; index 0 belonged to the old account.
    saves.release(1, false);
    settle();
    EXPECT_TRUE(model().discoverability().unconfirmed);
    EXPECT_EQ(fetches.count(), loads + 1);
    EXPECT_NE(shown().loading, nullptr) << "the card gives way to the reload";
    // `loads` was the count before the reload, so it is the reload's index. The card still says on
    // although off was attempted, so the switch returns to on and the error line appears.
    fetches.release(loads, cardWith(std::nullopt, {}, true));
    settle();
    EXPECT_EQ(model().discoverability().value, true);
    // Null both when no status is shown and when it is another kind of widget, so the assertion
    // covers the two cases.
    auto* line = qobject_cast<SettingsInlineStatus*>(shown().discoverableStatus);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->messageLabel()->text(), "Couldn’t update discoverability — try again.");
    EXPECT_TRUE(shown().discoverableSwitch->isChecked());
}

TEST_F(YourCardTest, RowRules)
{
    // An unverified number is treated like a missing one: same title, same text and same button.
    // Only a verified number is shown and can be removed.
    const struct {
        const char* name;
        std::optional<ContactCardPhone> phone;
        QString title;
        QString detail;
        QString button;
    } phones[] = {
        {"verified", phone("+14155550123", true), "Phone", "+14155550123 · verified", "Remove"},
        {"unverified", phone("+14155550199", false), "Mobile number",
         "Verify your number with an SMS code to match your contact details.", "Add mobile number"},
        {"none", std::nullopt, "Mobile number", "Verify your number with an SMS code to match your contact details.",
         "Add mobile number"},
    };
    // The first address is primary and unverified, which shows that "Primary" takes the place of
    // the verification state. The last one holds markup, which has to appear as typed.
    const QList<ContactCardEmail> emails = {email("me@x.y", true, false), email("work@x.y", false, true),
                                            email("old@x.y", false, false), email("<i>a</i>@x.y", false, true)};
    for (const auto& row : phones) {
        SCOPED_TRACE(row.name);
        loadWith(cardWith(row.phone, emails));
        const auto& s = shown();
        ASSERT_NE(s.mobileRow, nullptr);
        EXPECT_EQ(s.mobileRow->titleLabel()->text(), row.title);
        EXPECT_EQ(s.mobileRow->detailLabel()->text(), row.detail);
        EXPECT_EQ(s.mobileButton->text(), row.button);
        // Matters for the "unverified" row: its number must not reach the text even though the
        // card holds it.
        EXPECT_FALSE(s.mobileRow->detailLabel()->text().contains("+14155550199"));
    }

    const auto& s = shown();
    ASSERT_EQ(s.emailRows.size(), 4);
    const QStringList details = {"Primary", "Verified", "Unverified", "Verified"};
    // Rows and buttons keep the card's order and share their indexes, because a row without a
    // control has a null entry in emailButtons. Other tests count on this when they click button 1
    // for the second address.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.emailRows[i]->titleLabel()->text(), emails[i].identifier);
        EXPECT_EQ(s.emailRows[i]->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(s.emailRows[i]->detailLabel()->text(), details[i]);
        EXPECT_EQ(s.emailButtons[i] == nullptr, i == 0) << "only the primary address has no control";
        if (s.emailButtons[i]) {
            EXPECT_EQ(s.emailButtons[i]->toolTip(), "Remove email");
            EXPECT_EQ(s.emailButtons[i]->symbol(), "trash");
        }
    }
    EXPECT_EQ(s.discoverableRow->titleLabel()->text(), "Discoverable");
    EXPECT_EQ(s.discoverableStatus, nullptr);
}

TEST_F(YourCardTest, RemovingAnEmailAddress)
{
    loadWith(cardWith(std::nullopt, {email("me@x.y", true, true), email(" Bob@X.com ", false, true),
                                     email("other@x.y", false, false)}));
    shown().emailButtons[1]->click();
    ASSERT_EQ(emailRemovals.count(), 1);
    EXPECT_EQ(std::get<0>(emailRemovals.arguments(0)), "bob@x.com");
    EXPECT_EQ(model().removingEmail(), "bob@x.com");
    // Only the row being removed waits; every button is disabled.
    EXPECT_EQ(shown().emailButtons[1]->symbol(), "hourglass");
    EXPECT_EQ(shown().emailButtons[2]->symbol(), "trash");
    EXPECT_FALSE(shown().emailButtons[1]->isEnabled());
    EXPECT_FALSE(shown().emailButtons[2]->isEnabled());

    // Not removed and no error text: the section falls back to its own message. The buttons work
    // again, so the user can retry.
    emailRemovals.release(0, {false, std::nullopt});
    settle();
    ASSERT_NE(shown().removeEmailError, nullptr);
    EXPECT_EQ(shown().removeEmailError->messageLabel()->text(), "Failed to remove email");
    EXPECT_TRUE(shown().emailButtons[2]->isEnabled());

    // Taken before the second removal, whose success must cause exactly one reload.
    const int loads = fetches.count();
    shown().emailButtons[2]->click();
    EXPECT_EQ(shown().emailButtons[2]->symbol(), "hourglass");
    EXPECT_EQ(shown().emailButtons[1]->symbol(), "trash");
    EXPECT_EQ(shown().removeEmailError, nullptr) << "a new removal clears the line";
    emailRemovals.release(1, {true, std::nullopt});
    settle();
    EXPECT_EQ(fetches.count(), loads + 1);
    EXPECT_FALSE(model().removingEmail().has_value());
    // The notification concerns the mobile number only, so the failed and the successful email
    // removal both leave it unposted.
    EXPECT_EQ(posts.count(QString::fromLatin1(mobileNumberChanged)), 0);
}

TEST_F(YourCardTest, RemovingTheNumber)
{
    FakeAlertPresenter::Installed alerts;
    const ContactCard card = cardWith(phone("+14155550123", true), {email("me@x.y", true, true)});
    // The reply is the pair of "removed" and an optional error text. The error text wins when
    // there is one; without it, a false result gets the section's own message.
    const struct {
        const char* name;
        Removal reply;
        std::optional<QString> error;
    } rows[] = {
        {"removed", {true, std::nullopt}, std::nullopt},
        // The client hands on false for a "removed" that is false or missing.
        {"not removed",
         {false, std::nullopt},
         QStringLiteral("Couldn't confirm removal. Check the number shown here before retrying.")},
        {"failed", {false, QStringLiteral("No connection.")}, QStringLiteral("No connection.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        loadWith(card);
        posts.clear();
        const int loads = fetches.count();
        const int sent = unlinks.count();
        // The answer is the index of the pressed button: 1 is "Remove" in the list checked further
        // down. It is set before the click, which brings up the alert.
        alerts.fake->answers = {1};
        shown().mobileButton->click();
        settle();
        ASSERT_EQ(unlinks.count(), sent + 1);
        EXPECT_EQ(std::get<0>(unlinks.arguments(sent)), "+14155550123");
        EXPECT_FALSE(model().pendingPhoneRemoval().has_value());
        EXPECT_EQ(shown().mobileButton->text(), "Removing…");
        EXPECT_FALSE(shown().mobileButton->isEnabled());
        // Calls the model directly, since the disabled button could not send a click. The model
        // has to refuse a second removal by itself.
        model().removePhone(QStringLiteral("+14155550123"));
        EXPECT_EQ(unlinks.count(), sent + 1) << "one removal at a time";

        // Whatever the reply, the card is read again and the change is posted once. After a
        // failure the server may hold either state, and the message asks the user to check the
        // number shown, so that number has to be fresh.
        unlinks.release(sent, row.reply);
        settle();
        EXPECT_EQ(model().phoneError(), row.error);
        EXPECT_FALSE(model().removingPhone());
        EXPECT_EQ(fetches.count(), loads + 1);
        EXPECT_EQ(posts.count(QString::fromLatin1(mobileNumberChanged)), 1);
    }

    const Alert& alert = alerts.fake->shown.first();
    EXPECT_EQ(alert.messageText, "Remove your mobile number?");
    EXPECT_EQ(
        alert.informativeText,
        "Texts from this number will stop reaching your Nembry account. You can verify another number afterward.");
    EXPECT_EQ(alert.buttons, (QStringList{"Cancel", "Remove"}));
    EXPECT_EQ(alert.cancelButton, 0);
    EXPECT_EQ(alert.destructiveButton, 1);

    // "Cancel" and a close without a button send nothing.
    loadWith(card);
    const int sent = unlinks.count();
    // 0 is the index of "Cancel" and -1 stands for closing the alert without a button. Both must
    // also clear the pending removal, or the question would stay open.
    for (const int answer : {0, -1}) {
        alerts.fake->answers = {answer};
        shown().mobileButton->click();
        settle();
        EXPECT_EQ(unlinks.count(), sent);
        EXPECT_FALSE(model().pendingPhoneRemoval().has_value());
    }

    // An account switch mid-removal resets the section; the late reply is dropped.
    alerts.fake->answers = {1};
    shown().mobileButton->click();
    settle();
    ASSERT_TRUE(model().removingPhone());
    // Cleared before the switch, so the zero expected at the end covers both the switch and the
    // late reply.
    posts.clear();
    switchAccount(QStringLiteral("user-2"));
    EXPECT_FALSE(model().removingPhone());
    // Counted after the switch, because the switch loads the new account's card itself. Only a
    // reload caused by the late reply would raise the number.
    const int loads = fetches.count();
    unlinks.release(sent, {false, std::nullopt});
    settle();
    EXPECT_FALSE(model().phoneError().has_value());
    EXPECT_EQ(fetches.count(), loads);
    EXPECT_EQ(posts.count(QString::fromLatin1(mobileNumberChanged)), 0);
}

TEST_F(YourCardTest, VerificationSheet)
{
    // Showing the section starts the first load without a call to loadCard; it is the one released
    // as index 0 below.
    section->show();
    settle();
    fetches.release(0, cardWith(std::nullopt, {email("me@x.y", true, true)}));
    settle();

    // Every way of closing reloads the card and posts once; each presentation has its own model.
    const std::function<void(MobileVerificationSheet&)> closes[] = {
        [](MobileVerificationSheet& sheet) { sheet.closeButton()->click(); },
        [](MobileVerificationSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); },
        [](MobileVerificationSheet& sheet) { sheet.close(); },
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        shown().mobileButton->click();
        settle();
        ASSERT_NE(section->sheet(), nullptr);
        EXPECT_TRUE(section->sheet()->isVisible());
        // The sheet must use the model made last, not one left from an earlier pass.
        EXPECT_EQ(section->sheet()->verification(), made.last().data());
        EXPECT_EQ(sheetFetches.count(), i + 1) << "the sheet loads its model when shown";
        EXPECT_EQ(section->sheet()->closeButton()->text(), "Close");
        posts.clear();
        // Closing must add exactly one load, and its index will be `loads`, which the release at
        // the end of the pass uses.
        const int loads = fetches.count();
        closes[i](*section->sheet());
        settle();
        EXPECT_EQ(section->sheet(), nullptr);
        // Holds only after settle has carried out the deferred deletions.
        EXPECT_TRUE(made.last().isNull()) << "the model goes with its sheet";
        EXPECT_FALSE(model().addingMobile());
        EXPECT_EQ(fetches.count(), loads + 1);
        EXPECT_EQ(posts.count(QString::fromLatin1(mobileNumberChanged)), 1);
        // Answers the reload so that the card and its button come back; during a load the card is
        // not shown, and the next pass could not click.
        fetches.release(loads, cardWith(std::nullopt));
        settle();
    }

    // A number already verified reads "Done" once the sheet's load completes.
    shown().mobileButton->click();
    settle();
    ASSERT_NE(section->sheet(), nullptr);
    // Only the sheet's own load is answered, with a verified number. The section's card still has
    // none, so "Done" comes from the sheet's model.
    sheetFetches.release(sheetFetches.count() - 1, cardWith(phone("+14155550123", true)));
    settle();
    EXPECT_EQ(section->sheet()->closeButton()->text(), "Done");

    // An account change closes it, with the one post of any close.
    posts.clear();
    // The sheet belongs to the account that opened it, so it must not stay open for "user-2".
    switchAccount(QStringLiteral("user-2"));
    EXPECT_EQ(section->sheet(), nullptr);
    EXPECT_EQ(posts.count(QString::fromLatin1(mobileNumberChanged)), 1);
}

TEST_F(YourCardTest, PeoplePageStacksItsSections)
{
    // No engine is started for this test; it looks only at how the page is put together.
    EngineClient client(QStringLiteral("http://127.0.0.1:9"));
    // The page puts the section in its layout and so owns it as a child widget. If the fixture
    // kept it too, it would be deleted twice. The page is a local, so it still goes before the
    // fixture members the section uses. From here on model() and shown() must not be called, as
    // `section` is null.
    YourCardSection* card = section.release();
    SettingsPeoplePage page(client, card);
    EXPECT_EQ(page.scaffold()->titleLabel()->text(), "People");
    QList<QWidget*> blocks;
    QLayout* layout = page.scaffold()->layout();
    // An item such as a spacer has no widget and is skipped, and so is the title. What remains is
    // compared in order, from top to bottom.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (widget && widget != page.scaffold()->titleLabel())
            blocks.append(widget);
    }
    const QList<QWidget*> expected = {card, page.suggestionTexts(), page.mergesSlot(), page.hiddenPeopleSlot(),
                                      page.connectionsSlot()};
    EXPECT_EQ(blocks, expected);
    // Every slot holds its section.
    for (QWidget* slot : {page.mergesSlot(), page.hiddenPeopleSlot(), page.connectionsSlot()})
        EXPECT_FALSE(slot->isHidden()) << slot->objectName().toStdString();
    // The parent shows that each section sits in its own slot and not merely somewhere on the
    // page.
    EXPECT_EQ(page.merges()->parentWidget(), page.mergesSlot());
    EXPECT_EQ(page.hiddenPeople()->parentWidget(), page.hiddenPeopleSlot());
    EXPECT_EQ(page.connections()->parentWidget(), page.connectionsSlot());
}

// The People page as a new user meets it, against the real stand-in engine and its demo account.
TEST(SettingsPeoplePageEndToEnd, RemovesAnAddressAndSwitchesDiscoverability)
{
    DemoEngineSession demo;
    ASSERT_TRUE(demo.start());

    // The router is shared by the whole process, so the starting page is set here rather than
    // taken from whatever ran before.
    SettingsRouter::shared().setPage(SettingsPage::behavior);
    SettingsView view(*demo.client, nullptr, demo.auth, {});
    view.show();
    QApplication::processEvents();
    // Goes to another page first, so that People is opened anew and its card loaded again. A
    // section returned earlier must not be used afterwards; the callers replace their pointer.
    // Returns null if the page is not the expected one or the load takes longer than 15 seconds.
    const auto openPeople = [&]() -> YourCardSection* {
        QTest::mouseClick(view.sidebarRow(SettingsPage::behavior), Qt::LeftButton);
        QTest::mouseClick(view.sidebarRow(SettingsPage::people), Qt::LeftButton);
        auto* page = qobject_cast<SettingsPeoplePage*>(view.pageContent());
        if (!page)
            return nullptr;
        YourCardSection* section = page->yourCard();
        if (!waitUntil([&] { return !section->model().isLoading(); }, 15s))
            return nullptr;
        // Brings the widgets up to date with the loaded card before the caller reads them.
        section->refreshNow();
        return section;
    };
    const auto addresses = [](const YourCardSection& section) {
        QStringList out;
        for (const OVSettingRow* row : section.shown().emailRows)
            out << row->titleLabel()->text();
        return out;
    };

    YourCardSection* section = openPeople();
    ASSERT_NE(section, nullptr);
    // Prints the load error on failure, since a load that ends without a card also ends the wait
    // above.
    ASSERT_TRUE(section->model().card().has_value()) << section->model().errorMessage().value_or("").toStdString();
    EXPECT_EQ(addresses(*section), (QStringList{"demo@nembry.test", "dee.work@example.com"}));
    EXPECT_EQ(section->shown().mobileRow->titleLabel()->text(), "Mobile number");

    // Remove the work address; the card reloads without it.
    section->shown().emailButtons[1]->click();
    // Waits for the removal and for the reload that follows it. Waiting for the removal alone
    // could read the list while the new card is still on its way.
    ASSERT_TRUE(waitUntil([&] { return !section->model().removingEmail() && !section->model().isLoading(); }, 15s));
    ASSERT_FALSE(section->model().removeEmailError().has_value()) << section->model().removeEmailError()->toStdString();
    section->refreshNow();
    EXPECT_EQ(addresses(*section), QStringList{"demo@nembry.test"});

    // Discoverability on, then off; each holds on a page opened afresh.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Each pass needs the opposite value to start from: off at first, then the on stored by
        // the first pass. The account ends as it began, with discoverability off.
        ASSERT_EQ(section->model().discoverability().value, !on);
        section->shown().discoverableSwitch->click();
        ASSERT_TRUE(waitUntil([&] { return !section->model().discoverability().saving; }, 15s));
        EXPECT_FALSE(section->model().discoverability().error.has_value());
        // The switch already showed the new value before the server answered, so it proves little
        // by itself. Opening the page again reads the value back from the engine.
        section = openPeople();
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->model().discoverability().value, on);
        EXPECT_EQ(section->shown().discoverableSwitch->isChecked(), on);
        // The removed address stays away on later loads too, and saving discoverability leaves the
        // list as it was.
        EXPECT_EQ(addresses(*section), QStringList{"demo@nembry.test"});
    }
}
