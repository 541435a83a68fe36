/*
 * Checks how a signed-in user's checkout details are loaded, edited, saved and removed, first over
 * held calls and then over a real engine client with a faked network. A click or a direct call on
 * the section reaches a hook that records it, and the test releases the answer when it chooses.
 * The section writes the outcome into the SourcesTabState fields, from which the view is redrawn.
 * Replies and redraws pass through Qt's event queue, so the tests settle before they read widgets
 * or results. A reply counts only if its load is still the latest and its account is still signed
 * in.
 */
#include "sources/CheckoutDetailsSection.h"
#include "sources/CheckoutDetailsSectionView.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "purchases/ShippingAddressFields.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabState.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "session/HookedClientFixture.h"
#include "settings/support/FakeSession.h"
#include "settings/support/HeldCalls.h"

#include "DrainKeychainQueue.h"
#include "FakePipeline.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WindowClick.h"
#include "commerce/CommerceShippingProfile.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Checkout = CheckoutDetailsSection;

// Filled by position: email, first and last name, two address lines, city, province, country,
// postal code. The details are complete and the postal code suits the country, so a test can spoil
// one field and know that this field made the difference.
CommerceShippingProfile adaDetails()
{
    return {QStringLiteral("ada@example.test"),     QStringLiteral("Ada"),    QStringLiteral("Lovelace"),
            QStringLiteral("12 St James’s Square"), QStringLiteral("Flat 3"), QStringLiteral("London"),
            QStringLiteral("Greater London"),       QStringLiteral("GB"),     QStringLiteral("SW1Y 4JH")};
}

// The section over the page's state, its calls held until the test answers them, and its view in a shown window.
struct CheckoutRig {
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    AuthManager auth{[](auto) {}};
    // The state needs these two to be built; their callbacks do nothing, so neither ever answers.
    SourceSettingsStore switches{[](auto) {}, [](auto, auto) {}, [] {}};
    SourcesTabState state{engine, auth, switches, {}};
    FakeSession session;
    // Each of the three records its calls in order; release(i, answer) answers call i, which lets
    // a test reply late, out of order or not at all.
    HeldCalls<Checkout::LoadResult> fetches;
    HeldCalls<bool, CommerceShippingProfile> saves;
    HeldCalls<bool> clears;
    // What the section passed on for the shopping agent, one entry per call; an entry without a
    // value stands for a removal.
    QList<std::optional<CommerceShippingProfile>> handedOn;
    bool agentTakes = true;
    std::unique_ptr<Checkout> section;
    // Declared after the section on purpose: members are destroyed in reverse, so the window takes
    // its child view down while the section the view refers to still exists. The section in turn
    // goes before the state it works on.
    QWidget window;
    CheckoutDetailsSectionView* view = nullptr;

    // Signs in but loads nothing, so a new rig shows a disabled form until a test calls
    // loadShippingProfile.
    CheckoutRig()
    {
        session.signIn(QStringLiteral("user-a"));
        Checkout::Deps deps;
        // The section asks this hook for the account when it needs it, so a later change in
        // `session` is noticed without telling the section.
        deps.currentUserID = session.currentAccount();
        deps.fetchProfile = fetches.hook();
        deps.saveProfile = saves.hook();
        deps.clearProfile = clears.hook();
        // Answers in a later turn, as the keychain thread does.
        deps.updateProfile = [this](const std::optional<CommerceShippingProfile>& profile,
                                    std::function<void(bool)> done) {
            handedOn.append(profile);
            // agentTakes is copied at the moment of the call; changing it afterwards affects only
            // later calls.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, takes = agentTakes] { done(takes); }, Qt::QueuedConnection);
        };
        section = std::make_unique<Checkout>(state, std::move(deps));
        auto* layout = new QVBoxLayout(&window);
        view = new CheckoutDetailsSectionView(*section, &window);
        layout->addWidget(view);
        window.resize(520, 480);
        window.show();
        // Visibility checks, focus and clicks in the tests depend on a window that is really
        // shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    const SourcesTabFields& fields() const { return state.fields(); }

    // Queued replies applied and the view redrawn.
    static void settle()
    {
        // One queued step can queue the next: a save's reply leads to the agent's queued answer,
        // and that to a redraw. A single turn might stop halfway.
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
    }

    // A load of `profile` (none: nothing saved) for the signed-in account, answered and applied.
    void loaded(const std::optional<CommerceShippingProfile>& profile, bool force = false)
    {
        // Sends a request only if forced or if the signed-in account is not the one shown. With
        // neither, the release below would address a call already answered.
        section->loadShippingProfile(force);
        fetches.release(fetches.count() - 1, profile);
        settle();
    }

    void click(QWidget* control)
    {
        clickInWindow(control);
        settle();
    }
};

// The third kind of load result, next to saved details and an empty optional: an error, here a 502
// from the server.
Checkout::LoadResult loadFailure()
{
    return std::unexpected(RequestError(EngineAPIError::serverError(502, QStringLiteral("bad gateway"), std::nullopt)));
}

// The section remembers which account its form belongs to. An unforced load for that account
// returns early and keeps the typed text; in the other cases the form is emptied before a reply is
// awaited, so one user's details never stay on screen for the next.
TEST(CheckoutDetailsLoad, TheSameAccountKeepsItsEditsAndAnythingElseStartsOver)
{
    CheckoutRig rig;
    EXPECT_FALSE(rig.view->form()->isEnabled()) << "no account shown yet";
    rig.loaded(adaDetails());
    EXPECT_EQ(rig.fields().shippingAccount, QStringLiteral("user-a"));
    EXPECT_EQ(rig.fields().shippingGeneration, 1);
    EXPECT_TRUE(rig.fields().shippingSaved);
    EXPECT_EQ(rig.view->form()->field("City")->text(), "London");

    // The user edits; a sign-in change that leaves the same account signed in reloads nothing.
    rig.view->form()->field("City")->setFocus();
    // Selected first, so that the typed text replaces "London" instead of being added to it.
    rig.view->form()->field("City")->selectAll();
    QTest::keyClicks(rig.view->form()->field("City"), "Bath");
    rig.section->loadShippingProfile(false);
    EXPECT_EQ(rig.fetches.count(), 1);
    // The typed text already lives in the state, not just in the line edit.
    EXPECT_EQ(rig.fields().shippingProfile.city, "Bath");
    EXPECT_EQ(rig.fields().shippingGeneration, 1);

    // Forced, or another account: the empty profile (country "US"), the flags cleared, a new generation.
    const struct {
        const char* name;
        bool force;
        std::optional<QString> account;
        bool sends;
    } rows[] = {
        {"forced", true, QStringLiteral("user-a"), true},
        {"another account", false, QStringLiteral("user-b"), true},
        {"signed out", false, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from filled and raised fields. Otherwise the reset done by the row
        // before would make the checks below pass by themselves.
        rig.state.set(&SourcesTabFields::shippingProfile, adaDetails());
        rig.state.set(&SourcesTabFields::shippingSaved, true);
        rig.state.set(&SourcesTabFields::shippingLoadFailed, true);
        rig.state.set(&SourcesTabFields::shippingMessage, QStringLiteral("Saved securely."));
        // Changes the account without notifying the section; the load that follows is what
        // discovers it.
        rig.session.userID = row.account;
        // The rows share one rig, so requests and generations are compared with the values just
        // before the load. The signed-out row adds a generation but no request.
        const int requests = rig.fetches.count();
        const qint64 generation = rig.fields().shippingGeneration;
        rig.section->loadShippingProfile(row.force);
        EXPECT_EQ(rig.fetches.count(), requests + (row.sends ? 1 : 0));
        EXPECT_EQ(rig.fields().shippingGeneration, generation + 1);
        EXPECT_EQ(rig.fields().shippingAccount, row.account);
        EXPECT_EQ(rig.fields().shippingProfile, Checkout::emptyProfile());
        EXPECT_EQ(rig.fields().shippingProfile.country, "US");
        EXPECT_FALSE(rig.fields().shippingSaved);
        EXPECT_FALSE(rig.fields().shippingLoadFailed);
        EXPECT_FALSE(rig.fields().shippingBusy);
        // Without an account no request goes out, and a loading flag set here would have no reply
        // to end it.
        EXPECT_EQ(rig.fields().shippingLoading, row.sends);
        EXPECT_EQ(rig.fields().shippingMessage, "");
        CheckoutRig::settle();
        // Disabled for two different reasons: the first two rows are loading, the last has no
        // account.
        EXPECT_FALSE(rig.view->form()->isEnabled());
        EXPECT_FALSE(rig.view->saveButton()->isEnabled());
        EXPECT_TRUE(rig.view->removeButton()->isHidden());
    }
}

TEST(CheckoutDetailsLoad, RepliesOfAnOlderLoadOrAnotherAccountAreDropped)
{
    CheckoutRig rig;
    rig.section->loadShippingProfile(false);
    // Forced, since the account is unchanged; now two loads are out and only the second may be
    // applied.
    rig.section->loadShippingProfile(true);
    rig.fetches.release(0, adaDetails());
    CheckoutRig::settle();
    EXPECT_TRUE(rig.fields().shippingLoading) << "overtaken by the newer load";
    EXPECT_EQ(rig.fields().shippingProfile, Checkout::emptyProfile());

    // Signed in to another account while the newer load was out: its reply is dropped too.
    rig.session.signIn(QStringLiteral("user-b"));
    // This reply does belong to the latest load, but it was asked for user-a while user-b is
    // signed in. The section then touches nothing, so loading stays on until user-b's own load
    // takes over.
    rig.fetches.release(1, adaDetails());
    CheckoutRig::settle();
    EXPECT_TRUE(rig.fields().shippingLoading);
    EXPECT_FALSE(rig.fields().shippingSaved);

    // The new account's own load shows only its own details.
    CommerceShippingProfile bob = adaDetails();
    bob.firstName = QStringLiteral("Bob");
    // Needs no force: the account still shown is user-a, so the load starts over and sends a third
    // request.
    rig.loaded(bob);
    EXPECT_EQ(rig.fields().shippingAccount, QStringLiteral("user-b"));
    EXPECT_EQ(rig.fields().shippingProfile, bob);
    EXPECT_FALSE(rig.fields().shippingLoading);
}

// "Nothing saved" and "failure" both leave the empty profile behind. They differ in what the user
// may do: the first opens the form for typing, the second blocks it and offers a retry.
TEST(CheckoutDetailsLoad, EachOutcomeShowsItsForm)
{
    const struct {
        const char* name;
        Checkout::LoadResult reply;
        CommerceShippingProfile profile;
        bool saved;
        bool failed;
        QString message;
    } rows[] = {
        {"nothing saved", std::optional<CommerceShippingProfile>(), Checkout::emptyProfile(), false, false, ""},
        {"details", std::optional(adaDetails()), adaDetails(), true, false, ""},
        {"failure", loadFailure(), Checkout::emptyProfile(), false, true,
         "Couldn’t load checkout details. Try again before editing."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CheckoutRig rig;
        rig.section->loadShippingProfile(false);
        CheckoutRig::settle();
        EXPECT_FALSE(rig.view->form()->isEnabled()) << "disabled while loading";
        rig.fetches.release(0, row.reply);
        CheckoutRig::settle();
        EXPECT_FALSE(rig.fields().shippingLoading);
        EXPECT_EQ(rig.fields().shippingProfile, row.profile);
        EXPECT_EQ(rig.fields().shippingSaved, row.saved);
        // "US" for the two rows with the empty profile, "GB" for Ada's.
        EXPECT_EQ(rig.view->form()->field("Country")->text(), row.profile.country);
        EXPECT_EQ(rig.view->removeButton()->isVisible(), row.saved);
        EXPECT_EQ(rig.view->retryButton()->isVisible(), row.failed);
        // After a failure the empty form says nothing about what the server holds, so it must not
        // be editable or saved.
        EXPECT_EQ(rig.view->form()->isEnabled(), !row.failed);
        EXPECT_EQ(rig.view->messageLabel()->text(), row.message);
        if (!row.failed)
            continue;
        // Editing stays blocked until "Try again" loads the details.
        EXPECT_FALSE(rig.view->saveButton()->isEnabled());
        rig.click(rig.view->retryButton());
        // The retry is a full new load: it sends a second request and hides its own button while
        // that is out.
        ASSERT_EQ(rig.fetches.count(), 2);
        EXPECT_FALSE(rig.view->retryButton()->isVisible());
        rig.fetches.release(1, std::optional(adaDetails()));
        CheckoutRig::settle();
        EXPECT_TRUE(rig.view->form()->isEnabled());
        EXPECT_EQ(rig.view->form()->field("Email")->text(), "ada@example.test");
    }
}

TEST(CheckoutDetailsSave, EnabledOnlyWithTheSevenRequiredTextsAndAnIdleSection)
{
    using P = CommerceShippingProfile;
    // Each edit spoils a complete profile in one way. Presence alone is not enough: a field of
    // spaces counts as empty, "10001" does not suit GB, and a control character in a name blocks
    // saving too.
    const struct {
        const char* name;
        std::function<void(P&)> edit;
        bool enabled;
    } rows[] = {
        {"complete", [](P&) {}, true},
        {"email empty", [](P& p) { p.email.clear(); }, false},
        {"first name empty", [](P& p) { p.firstName.clear(); }, false},
        {"last name empty", [](P& p) { p.lastName.clear(); }, false},
        {"street empty", [](P& p) { p.address1.clear(); }, false},
        {"city empty", [](P& p) { p.city.clear(); }, false},
        {"country cleared", [](P& p) { p.country.clear(); }, false},
        {"postal code empty", [](P& p) { p.zip.clear(); }, false},
        {"only apartment and province empty",
         [](P& p) {
             // The apartment and the province are the two texts a profile may lack.
             p.address2.clear();
             p.province.clear();
         },
         true},
        {"spaces alone leave a field empty", [](P& p) { p.city = QStringLiteral("   "); }, false},
        {"a postal code the country does not use", [](P& p) { p.zip = QStringLiteral("10001"); }, false},
        {"a name with a hidden control character", [](P& p) { p.firstName = QStringLiteral("A\u0007da"); }, false},
    };
    CheckoutRig rig;
    // A load that finds nothing gives the section an account and leaves it idle, so from here on
    // the profile alone decides about the button.
    rig.loaded(std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so that the edits do not add up.
        P profile = adaDetails();
        row.edit(profile);
        rig.section->setProfile(profile);
        CheckoutRig::settle();
        EXPECT_EQ(rig.view->saveButton()->isEnabled(), row.enabled);
    }

    // Typed into the form: the country the form starts with can be cleared, which disables saving.
    rig.section->setProfile(adaDetails());
    CheckoutRig::settle();
    QLineEdit* country = rig.view->form()->field("Country");
    country->setFocus();
    country->selectAll();
    // Goes through the line edit like a user's key, which also tests the way from the form to the
    // state.
    QTest::keyClick(country, Qt::Key_Backspace);
    CheckoutRig::settle();
    EXPECT_EQ(rig.fields().shippingProfile.country, "");
    EXPECT_FALSE(rig.view->saveButton()->isEnabled());
    EXPECT_EQ(rig.view->noticeLabel()->text(), "Country is empty; fill it in.");
    EXPECT_TRUE(rig.view->noticeLabel()->isVisibleTo(rig.view));
    QTest::keyClicks(country, " ");
    CheckoutRig::settle();
    EXPECT_FALSE(rig.view->saveButton()->isEnabled()) << "a space is no country";
    // The field now holds a space followed by "GB"; the leading space does not stand in the way.
    QTest::keyClicks(country, "GB");
    CheckoutRig::settle();
    EXPECT_TRUE(rig.view->saveButton()->isEnabled());
    EXPECT_FALSE(rig.view->noticeLabel()->isVisibleTo(rig.view));

    // A complete form still waits while the section is loading, busy, blocked or without an account.
    const struct {
        const char* name;
        // A pointer to member, so that one loop can raise each flag in turn.
        bool SourcesTabFields::*flag;
    } states[] = {
        {"loading", &SourcesTabFields::shippingLoading},
        {"busy", &SourcesTabFields::shippingBusy},
        {"load failed", &SourcesTabFields::shippingLoadFailed},
    };
    // The earlier load found nothing, which left this false; the remove button needs it before a
    // flag can be seen to disable it.
    rig.state.set(&SourcesTabFields::shippingSaved, true);
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        rig.state.set(state.flag, true);
        CheckoutRig::settle();
        EXPECT_FALSE(rig.view->saveButton()->isEnabled());
        EXPECT_FALSE(rig.view->removeButton()->isEnabled());
        EXPECT_FALSE(rig.view->form()->isEnabled());
        // Lowered again, so that the next row tests its flag alone. The remove button coming back
        // after the loop shows that the flags were what disabled it.
        rig.state.set(state.flag, false);
    }
    CheckoutRig::settle();
    EXPECT_TRUE(rig.view->removeButton()->isEnabled());
    // The profile is still complete and no flag is raised: the missing account alone disables both
    // buttons.
    rig.state.set(&SourcesTabFields::shippingAccount, std::optional<QString>());
    CheckoutRig::settle();
    EXPECT_FALSE(rig.view->saveButton()->isEnabled());
    EXPECT_FALSE(rig.view->removeButton()->isEnabled());
}

// An action has two steps: the server answers first, and only after its success is the change
// handed to the shopping agent. The server decides whether the details count as saved and what the
// form shows; the agent's answer changes the message alone.
TEST(CheckoutDetailsOutcome, SavesAndRemovalsTellWhetherTheShoppingAgentHasTheNewDetails)
{
    enum class Action { save, remove };
    const struct {
        const char* name;
        Action action;
        // The server's answer. When it is false the agent is not asked, so agentTakes has no
        // effect in those rows.
        bool ok;
        bool agentTakes;
        QString message;
        bool saved;
        bool formKept; // else the empty profile
        int handedOn;
    } rows[] = {
        {"saved", Action::save, true, true, "Saved securely.", true, true, 1},
        {"saved, agent stale", Action::save, true, false,
         "Saved, but this computer’s shopping agent still has your old details. Turn it off and on.", true, true, 1},
        {"save failed", Action::save, false, true, "Couldn’t save checkout details.", true, true, 0},
        {"removed", Action::remove, true, true, "Removed.", false, false, 1},
        {"removed, agent stale", Action::remove, true, false,
         "Removed, but this computer’s shopping agent still has them. Turn it off and on.", false, false, 1},
        {"remove failed", Action::remove, false, true, "Couldn’t remove checkout details.", true, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CheckoutRig rig;
        // Set before the click, since the hook reads it when the section hands the change on.
        rig.agentTakes = row.agentTakes;
        rig.loaded(adaDetails());
        CommerceShippingProfile typed = adaDetails();
        // The extra spaces show that the text is sent, kept in the form and handed on exactly as
        // typed.
        typed.address2 = QStringLiteral("  Flat 3 ");
        rig.section->setProfile(typed);
        CheckoutRig::settle();
        rig.click(row.action == Action::save ? rig.view->saveButton() : rig.view->removeButton());
        // Busy from the click on, before the server has answered, which blocks a second save or an
        // edit in between.
        EXPECT_TRUE(rig.fields().shippingBusy);
        EXPECT_FALSE(rig.view->form()->isEnabled());
        EXPECT_FALSE(rig.view->saveButton()->isEnabled());
        if (row.action == Action::save) {
            ASSERT_EQ(rig.saves.count(), 1);
            EXPECT_EQ(std::get<0>(rig.saves.arguments(0)), typed) << "sent as typed";
            rig.saves.release(0, row.ok);
        } else {
            ASSERT_EQ(rig.clears.count(), 1);
            rig.clears.release(0, row.ok);
        }
        // Lets the agent's queued answer arrive as well; the message checked below depends on it.
        CheckoutRig::settle();
        EXPECT_FALSE(rig.fields().shippingBusy);
        EXPECT_EQ(rig.view->messageLabel()->text(), row.message);
        EXPECT_EQ(rig.fields().shippingSaved, row.saved);
        EXPECT_EQ(rig.view->removeButton()->isVisible(), row.saved);
        // A failed removal keeps the typed text, not merely the loaded details.
        EXPECT_EQ(rig.fields().shippingProfile, row.formKept ? typed : Checkout::emptyProfile());
        ASSERT_EQ(rig.handedOn.size(), row.handedOn);
        if (row.handedOn) {
            // A removal is handed on as "no profile", so the agent drops its copy as well.
            EXPECT_EQ(rig.handedOn[0], row.action == Action::save ? std::optional(typed) : std::nullopt);
        }
    }
}

// The account changes between the request and its reply. The section must not show one user's
// outcome to another, nor hand the first user's details to the agent.
TEST(CheckoutDetailsOutcome, AnOutcomeForAnAccountNoLongerSignedInChangesNothing)
{
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "remove");
        CheckoutRig rig;
        rig.loaded(adaDetails());
        rig.click(save ? rig.view->saveButton() : rig.view->removeButton());
        // No load follows for user-b here, which is why the fields can be seen untouched.
        rig.session.signIn(QStringLiteral("user-b"));
        if (save)
            rig.saves.release(0, true);
        else
            rig.clears.release(0, true);
        CheckoutRig::settle();
        EXPECT_TRUE(rig.fields().shippingBusy) << "left for the next account's load";
        EXPECT_EQ(rig.fields().shippingMessage, "");
        // Holds for the removal as well: the server did remove the details, but this form is not
        // emptied on their account.
        EXPECT_EQ(rig.fields().shippingProfile, adaDetails());
        EXPECT_TRUE(rig.handedOn.isEmpty());
        // Signed out meanwhile: likewise.
        rig.session.signOut();
        // Signing out changes nothing in the fields by itself.
        EXPECT_TRUE(rig.fields().shippingBusy);
    }
}

// The section over a real engine client whose network the test answers.
class CheckoutDetailsLive : public HookedClientFixture {
protected:
    const QString path = QStringLiteral("/api/v1/commerce/settings/shipping");
    std::unique_ptr<FakePipeline> net;
    AuthManager auth{[](auto) {}};
    SourceSettingsStore switches{[](auto) {}, [](auto, auto) {}, [] {}};
    std::unique_ptr<SourcesTabState> state;
    std::unique_ptr<Checkout> section;

    void SetUp() override
    {
        // Has to come first, because the lines below use the client of the fixture.
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        state = std::make_unique<SourcesTabState>(*client, auth, switches, SourcesTabState::Initial{});
        section = std::make_unique<Checkout>(*state, Checkout::Deps::live(*client));
    }
};

TEST_F(CheckoutDetailsLive, NullLoadsTheEmptyFormThePutCarriesTheNineTextsAndAnUnclearedRemovalKeepsThem)
{
    section->loadShippingProfile(false);
    // Lets the request get as far as the fake network; before that there is no call to inspect or
    // answer.
    FakePipeline::settle();
    ASSERT_EQ(net->calls("GET", path).size(), 1);
    EXPECT_EQ(net->calls("GET", path)[0].timeout, RequestTimeout::s10);
    EXPECT_TRUE(net->calls("GET", path)[0].retryOnTimeout);
    // A bare JSON null is a successful answer that means nothing is saved: no failure flag and no
    // message, just the empty form.
    ASSERT_TRUE(net->answerRaw("GET", path, 200, "null"));
    FakePipeline::settle();
    EXPECT_EQ(state->fields().shippingAccount, QString::fromLatin1(kSubject));
    EXPECT_FALSE(state->fields().shippingLoading);
    EXPECT_FALSE(state->fields().shippingSaved);
    EXPECT_EQ(state->fields().shippingProfile, Checkout::emptyProfile());
    EXPECT_EQ(state->fields().shippingMessage, "");

    CommerceShippingProfile typed = adaDetails();
    // A null string must still travel as an empty text, so the body below expects "" and not a
    // missing key.
    typed.province = QString();
    typed.zip = QStringLiteral(" SW1Y 4JH ");
    section->setProfile(typed);
    section->saveShippingProfile();
    FakePipeline::settle();
    ASSERT_EQ(net->calls("PUT", path).size(), 1);
    // The whole object is compared, so a missing or an additional key fails the test. The spaces
    // around the postal code are sent along.
    EXPECT_EQ(net->calls("PUT", path)[0].body, (QJsonObject{{"email", "ada@example.test"},
                                                            {"first_name", "Ada"},
                                                            {"last_name", "Lovelace"},
                                                            {"address1", "12 St James’s Square"},
                                                            {"address2", "Flat 3"},
                                                            {"city", "London"},
                                                            {"province", ""},
                                                            {"country", "GB"},
                                                            {"zip", " SW1Y 4JH "}}));
    // A failed save ends the busy state and keeps the text, which is what lets the same details be
    // saved again below.
    ASSERT_TRUE(net->answer("PUT", path, 500));
    FakePipeline::settle();
    EXPECT_EQ(state->fields().shippingMessage, "Couldn’t save checkout details.");
    EXPECT_EQ(state->fields().shippingProfile, typed) << "the typed texts stay";
    EXPECT_FALSE(state->fields().shippingSaved);

    section->saveShippingProfile();
    FakePipeline::settle();
    ASSERT_TRUE(net->answer("PUT", path, 200, typed.requestBody()));
    FakePipeline::settle();
    // Handed to the shopping agent in the keyring's turn.
    ASSERT_TRUE(drainKeychainQueue());
    EXPECT_EQ(state->fields().shippingMessage, "Saved securely.") << "the shopping agent is off for this user";
    EXPECT_TRUE(state->fields().shippingSaved);

    section->removeShippingProfile();
    FakePipeline::settle();
    ASSERT_EQ(net->calls("DELETE", path).size(), 1);
    // The path and the signed-in account say what to remove, so the request has no body.
    EXPECT_FALSE(net->calls("DELETE", path)[0].body.has_value());
    // The status is 200, yet "cleared": false makes it a failed removal. The section has to read
    // the body, or it would empty the form while the server still holds the details.
    ASSERT_TRUE(net->answer("DELETE", path, 200, QJsonObject{{"cleared", false}}));
    FakePipeline::settle();
    EXPECT_EQ(state->fields().shippingMessage, "Couldn’t remove checkout details.");
    EXPECT_EQ(state->fields().shippingProfile, typed);
    EXPECT_TRUE(state->fields().shippingSaved);
    EXPECT_FALSE(state->fields().shippingBusy);
}

} // namespace
} // namespace orvane
