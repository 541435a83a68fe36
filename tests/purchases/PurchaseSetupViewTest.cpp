/*
 * Tests the purchase set-up panel at three depths. Plain calls to setupPanel() check how planned
 * and remaining steps become rows, marks and an enabled or disabled save. Widget tests put a state
 * into a FakePurchaseBlock, let the view redraw through refresh() or the event loop, press buttons
 * and read the recorded setupActions. The keyboard tests at the end run a PurchaseBlockModel on a
 * seam whose saves, checks and connects wait until the test answers them. Tests that send keys to
 * a sheet's window first show and activate that sheet.
 */
#include "purchases/PurchaseSetupView.h"
#include "purchases/ShippingAddressFields.h"
#include "settings/SettingsRouter.h"
#include "sources/SourceDescriptor.h"
#include "uikit/DefaultAction.h"
#include "uikit/OVButtonStyles.h"

#include "FakePurchaseBlock.h"
#include "FakePurchaseSetup.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/Suggestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <string_view>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Step = PurchaseSetupStep;

// The two lists together decide the marks: a planned step that no longer remains is done, the
// first remaining step is current, and later ones are pending. With plan {address, link} and
// remaining {link}, address is done and link is current.
PurchaseSetupState state(QList<Step> plan, QList<Step> remaining, bool busy = false)
{
    PurchaseSetupState made;
    // As a new set-up starts: the form empty but for the country.
    made.address = PurchaseSetupState::emptyAddress();
    made.plan = std::move(plan);
    made.remaining = std::move(remaining);
    made.busy = busy;
    return made;
}

// Leaves the province and the second address line unset on purpose: the address still has to count
// as complete, which shows that neither is required.
CommerceShippingProfile completeAddress()
{
    CommerceShippingProfile profile;
    profile.email = QStringLiteral("ada@example.com");
    profile.firstName = QStringLiteral("Ada");
    profile.lastName = QStringLiteral("Lovelace");
    profile.address1 = QStringLiteral("1 Main St");
    profile.city = QStringLiteral("Springfield");
    profile.country = QStringLiteral("US");
    profile.zip = QStringLiteral("12345");
    return profile;
}

// Members are destroyed in reverse order, so the model goes before the fake workspace that records
// the opened URLs.
struct SetupFixture : ::testing::Test {
    FakeWorkspace::Installed workspace;
    FakePurchaseBlock model{Suggestion{}, PurchaseBlockModel::Dependencies{}};
};

// Types into the field as a user would, one key at a time.
void type(QLineEdit* field, const QString& text)
{
    // ASSERT returns from this helper only, not from the test that called it, and it compiles here
    // because the helper returns void.
    ASSERT_TRUE(field);
    QTest::keyClicks(field, text);
}

} // namespace

TEST(PurchaseSetupPanel, noStateDrawsNothing)
{
    // No set-up gives an empty optional rather than a panel without rows, so callers can tell
    // "nothing to draw" from "nothing left to do".
    EXPECT_FALSE(setupPanel(std::nullopt));
}

TEST(PurchaseSetupPanel, marksEachStepAndOffersTheCurrentOnesAction)
{
    const std::optional<SetupPanel> panel = setupPanel(state({Step::address, Step::link}, {Step::link}));
    ASSERT_TRUE(panel);
    // Whole rows are compared, so a done step must also carry neither an explanation nor an
    // action, while the current one has both.
    const QList<SetupRow> rows{
        {Step::address, SetupMark::done, QStringLiteral("Shipping address"), std::nullopt, std::nullopt},
        {Step::link, SetupMark::current, QStringLiteral("Pay with Link"),
         QStringLiteral("The agent pays with a one-time card from your Link "
                        "wallet. You approve each purchase in Link, "
                        "and your card details stay there."),
         SetupActionArea::connectLink},
    };
    EXPECT_EQ(panel->rows, rows);
    EXPECT_FALSE(panel->showsContinue);

    // A step found missing again later shows although it was not planned; a prompt turns Link into the phrase.
    PurchaseSetupState later = state({Step::link}, {Step::chrome, Step::link});
    // The prompt is set while Chrome is still the current step. It must not take over that step:
    // the first row keeps its Chrome buttons and Link stays pending.
    later.linkPrompt = LinkVerificationPrompt{QUrl(QStringLiteral("https://link.example/verify")), "blue fox"};
    const std::optional<SetupPanel> recheck = setupPanel(later);
    ASSERT_EQ(recheck->rows.size(), 2);
    EXPECT_EQ(recheck->rows[0].mark, SetupMark::current);
    EXPECT_EQ(recheck->rows[0].actionArea, SetupActionArea::chromeButtons);
    EXPECT_EQ(recheck->rows[1].mark, SetupMark::pending);
    // The same prompt, now with Link as the current step, so that its row offers the phrase
    // instead of the connect button.
    PurchaseSetupState prompted = state({Step::link}, {Step::link});
    prompted.linkPrompt = later.linkPrompt;
    EXPECT_EQ(setupPanel(prompted)->rows[0].actionArea, SetupActionArea::linkPhrase);

    // An empty remaining list is what brings up Continue; planned steps stay listed as done,
    // without an action.
    const std::optional<SetupPanel> finished = setupPanel(state({Step::address, Step::chrome, Step::link}, {}));
    for (const SetupRow& row : finished->rows) {
        EXPECT_EQ(row.mark, SetupMark::done);
        EXPECT_FALSE(row.actionArea);
    }
    EXPECT_TRUE(finished->showsContinue);
}

TEST(PurchaseSetupPanel, saveAddressNeedsEveryRequiredFieldAndNoBusyWork)
{
    // Keeps address as the one current step, so that a change in the result can come only from the
    // address or the busy flag.
    const auto withAddress = [](const CommerceShippingProfile& address, bool busy = false) {
        PurchaseSetupState made = state({Step::address}, {Step::address}, busy);
        made.address = address;
        return setupPanel(made)->saveAddressEnabled;
    };
    CommerceShippingProfile noProvince = completeAddress();
    CommerceShippingProfile blankZip = completeAddress();
    // Blanks and tabs alone must count as missing; a mere check for an empty string would let this
    // value through.
    blankZip.zip = QStringLiteral(" \t ");
    CommerceShippingProfile lineBreakZip = completeAddress();
    lineBreakZip.zip = QStringLiteral("\n");
    EXPECT_TRUE(withAddress(noProvince));
    EXPECT_FALSE(withAddress(blankZip));
    EXPECT_FALSE(withAddress(lineBreakZip)); // a line break is no postal code
    // The starting address has its country already, so this also shows that one filled field is
    // not enough.
    EXPECT_FALSE(withAddress(PurchaseSetupState::emptyAddress()));
    // The same address that passed above is refused while work is running, so busy overrides
    // completeness.
    EXPECT_FALSE(withAddress(noProvince, true));
}

TEST_F(SetupFixture, noStateTakesNoSpace)
{
    QWidget host;
    // The host owns the view as its Qt parent. Showing a parent also shows children that were not
    // hidden explicitly, so a hidden view here means that it hid itself.
    auto* view = new PurchaseSetupView(model, &host);
    host.show();
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(view->panelShown());

    // It comes back once the model opens a set-up.
    model.setPurchaseSetup(state({Step::link}, {Step::link}));
    // No refresh() is called: the view has to notice the model's change by itself once events run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->isVisible());
}

TEST_F(SetupFixture, busyDisablesTheActionsButNotTheLinksOut)
{
    // Built after the state is set, so the view must draw an existing set-up in its constructor.
    // The enabled checks need no shown window.
    model.setPurchaseSetup(state({Step::address, Step::chrome}, {Step::chrome}, true));
    PurchaseSetupView view(model);
    EXPECT_TRUE(view.panelShown());
    ASSERT_TRUE(view.progressIndicator());
    EXPECT_FALSE(view.button("Not now")->isEnabled());
    EXPECT_FALSE(view.button("Check again")->isEnabled());
    EXPECT_TRUE(view.button("Install extension")->isEnabled());

    // The link out stays usable during busy work. click() does nothing on a disabled button, so
    // the recorded URL proves that it was live.
    view.button("Install extension")->click();
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{SourceDescriptor::extensionReadmeURL()});

    // From here one busy state is changed bit by bit, put back into the model and redrawn with
    // refresh(), which works at once without running events.
    PurchaseSetupState link = state({Step::address, Step::link}, {Step::address}, true);
    model.setPurchaseSetup(link);
    view.refresh();
    EXPECT_FALSE(view.addressForm()->isEnabled());
    EXPECT_FALSE(view.button("Save address")->isEnabled());

    // With address no longer remaining, Link becomes the current step and its connect button is
    // the one to be disabled.
    link.remaining = {Step::link};
    model.setPurchaseSetup(link);
    view.refresh();
    EXPECT_FALSE(view.button("Connect Link")->isEnabled());

    // The page comes from the agent's output, so it opens only through the safe opener: not a file URL.
    link.linkPrompt = LinkVerificationPrompt{QUrl(QStringLiteral("https://link.example/verify")), "blue fox"};
    model.setPurchaseSetup(link);
    view.refresh();
    ASSERT_TRUE(view.button("Open Link"));
    EXPECT_TRUE(view.button("Open Link")->isEnabled());
    view.button("Open Link")->click();
    EXPECT_EQ(workspace.fake->opened().last(), QUrl(QStringLiteral("https://link.example/verify")));
    link.linkPrompt->url = QUrl(QStringLiteral("file:///etc/passwd"));
    model.setPurchaseSetup(link);
    view.refresh();
    view.button("Open Link")->click();
    // Still two, the extension page and the https page: the click on the file URL added nothing.
    EXPECT_EQ(workspace.fake->opened().size(), 2);
}

// The fake writes down the name of each action called, so the final list checks both which action
// a button calls and that one click calls it once. The test sets the next state itself between
// clicks.
TEST_F(SetupFixture, buttonsCallTheModelsActions)
{
    PurchaseSetupState address = state({Step::address}, {Step::address});
    address.address = completeAddress();
    model.setPurchaseSetup(address);
    PurchaseSetupView view(model);
    view.button("Save address")->click();

    model.setPurchaseSetup(state({Step::chrome, Step::link}, {Step::chrome}));
    view.refresh();
    view.button("Check again")->click();
    model.setPurchaseSetup(state({Step::link}, {Step::link}));
    view.refresh();
    view.button("Connect Link")->click();
    EXPECT_EQ(model.setupActions,
              (QStringList{"savePurchaseSetupAddress", "checkChromeAgain", "connectPurchaseSetupLink"}));

    // With nothing left, Continue is the default action and resumes the held purchase once.
    int resumed = 0;
    // Nothing remains, so the panel offers Continue; the counter stands in for the held purchase
    // and shows how often it is taken on.
    model.setPurchaseSetup(state({Step::link}, {}));
    model.setPurchaseSetupResume([&] { ++resumed; });
    view.refresh();
    QAbstractButton* next = view.button("Continue");
    ASSERT_TRUE(next);
    EXPECT_EQ(currentDefaultAction(view), next) << "Return presses it in whichever sheet holds the panel";
    next->click();
    EXPECT_EQ(resumed, 1);
    // Continue also closes the set-up, so the panel does not stay behind once the purchase has
    // gone on.
    EXPECT_FALSE(model.purchaseSetup());
}

TEST_F(SetupFixture, notNowClosesWithoutResuming)
{
    int resumed = 0;
    model.setPurchaseSetup(state({Step::link}, {Step::link}));
    model.setPurchaseSetupResume([&] { ++resumed; });
    PurchaseSetupView view(model);
    view.button("Not now")->click();
    EXPECT_FALSE(model.purchaseSetup());
    // The stored callback has to go along with the set-up. Left in place, it could still resume a
    // purchase the user put off.
    EXPECT_FALSE(model.purchaseSetupResume());
    EXPECT_EQ(resumed, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isHidden());
}

// The whole address is compared after typing, not just the field in question, so a key that also
// landed in a neighbouring field would show.
TEST_F(SetupFixture, addressFormWritesEachKeystrokeIntoItsOwnField)
{
    model.setPurchaseSetup(state({Step::address}, {Step::address}));
    PurchaseSetupView view(model);
    view.resize(420, 600);
    view.show();
    QCoreApplication::processEvents();
    ShippingAddressFields* form = view.addressForm();
    ASSERT_TRUE(form);

    QStringList placeholders;
    for (const auto& field : ShippingAddressFields::fields())
        placeholders << form->field(field.label)->placeholderText();
    // Fixes the visual order as well as the wording, since the placeholders are gathered in the
    // order of fields().
    EXPECT_EQ(placeholders,
              (QStringList{"Email", "First name", "Last name", "Street address", "Apartment or suite (optional)",
                           "City", "State or province", "Country", "Postal code"}));
    // A new form is blank except for the country, which emptyAddress() fills with US.
    for (const auto& field : ShippingAddressFields::fields()) {
        const QString expected = field.label == u"Country" ? QStringLiteral("US") : QString();
        EXPECT_EQ(form->field(field.label)->text(), expected) << qPrintable(field.label);
    }

    // Country before postal code, side by side.
    EXPECT_LT(form->field("Country")->mapTo(form, QPoint()).x(), form->field("Postal code")->mapTo(form, QPoint()).x());

    // The outer blanks must reach the model untouched. Trimming on each key would take away a
    // blank the user has just typed, for example between two words.
    type(form->field("Postal code"), QStringLiteral(" 94110 "));
    CommerceShippingProfile expected = PurchaseSetupState::emptyAddress();
    expected.zip = QStringLiteral(" 94110 ");
    EXPECT_EQ(model.purchaseSetup()->address.requestBody(), expected.requestBody());

    // Clearing first matters because the field starts with US; typing straight on would add to
    // that text.
    form->field("Country")->clear();
    type(form->field("Country"), QStringLiteral("CA "));
    expected.country = QStringLiteral("CA ");
    EXPECT_EQ(model.purchaseSetup()->address.requestBody(), expected.requestBody());

    // The form stays while typing: a redraw keeps the same fields.
    QCoreApplication::processEvents();
    // The same pointer means that the form was not rebuilt. A rebuild on each key would throw away
    // the field being typed in, with its cursor and focus.
    EXPECT_EQ(view.addressForm(), form);
}

TEST_F(SetupFixture, saveAddressSaysWhichFieldKeepsItOffAndNothingIsSavedUntilEveryFieldIsRight)
{
    model.setPurchaseSetup(state({Step::address}, {Step::address}));
    PurchaseSetupView view(model);
    view.resize(420, 700);
    view.show();
    QCoreApplication::processEvents();
    ShippingAddressFields* form = view.addressForm();
    ASSERT_TRUE(form);
    QAbstractButton* save = view.button("Save address");
    // Runs pending events first, so that the notice has caught up with the last edit. A hidden
    // notice reads as empty text, which the steps below use for "nothing wrong".
    const auto said = [&] {
        QCoreApplication::processEvents();
        return view.addressNotice()->isVisibleTo(&view) ? view.addressNotice()->text() : QString();
    };
    EXPECT_EQ(said(), "Email is empty; fill it in.") << "a new form says its first missing field";
    // The tooltip on the disabled button gives the same reason as the notice.
    EXPECT_EQ(save->toolTip(), said());

    // The steps build on each other, since a field keeps its value for the steps after it. The
    // notice names the first wrong field in form order: a good email moves it on to the first
    // name. After the street it goes to City, passing over the optional apartment line, and after
    // City to the postal code, passing over the province and the filled country.
    const struct {
        const char* label;
        QString typed;
        QString sentence; // once typed; empty: the form is complete
    } steps[] = {
        {"Email", QStringLiteral("not-an-email"), "Email isn’t an e-mail address; enter one like name@example.com."},
        {"Email", QStringLiteral("ada@example.com"), "First name is empty; fill it in."},
        {"First name", QStringLiteral("\u202EadA"),
         "First name holds a text-direction control (U+202E) that changes how it reads; type it again rather than "
         "pasting it."},
        {"First name", QStringLiteral("Ada"), "Last name is empty; fill it in."},
        {"Last name", QStringLiteral("Love\u200Blace"),
         "Last name holds an invisible character (U+200B); type it again rather than pasting it."},
        {"Last name", QStringLiteral("Lovelace"), "Street address is empty; fill it in."},
        {"Street address", QString(10000, u'a'), "Street address is 10,000 characters long; keep it to 100 or fewer."},
        {"Street address", QStringLiteral("1 Main St"), "City is empty; fill it in."},
        {"City", QStringLiteral("Spring\u0007field"),
         "City holds a hidden control character (U+0007); type it again rather than pasting it."},
        {"City", QStringLiteral("Springfield"), "Postal code is empty; fill it in."},
        {"Postal code", QStringLiteral("ABCDE"),
         "Postal code doesn’t fit the country (US); enter 5 digits, or ZIP+4 like 12345-6789."},
        {"Postal code", QStringLiteral("12345"), ""},
    };
    for (const auto& step : steps) {
        QLineEdit* field = form->field(step.label);
        // Selecting everything makes the paste replace the old value. Pasting also brings in the
        // invisible and control characters in one go, as text copied from elsewhere would.
        field->setFocus();
        field->selectAll();
        QApplication::clipboard()->setText(step.typed);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // Bad input is reported, not silently cut or cleaned up: even the 10,000 characters stay
        // in the field.
        EXPECT_EQ(field->text(), step.typed) << step.label << ": kept whole, as typed";
        EXPECT_EQ(said(), step.sentence) << step.label;
        EXPECT_EQ(save->isEnabled(), step.sentence.isEmpty()) << step.label;
        save->click();
        // The recorded actions are never cleared, which works because the one complete address
        // comes last: the count stays 0 for eleven steps and becomes 1 at the twelfth.
        EXPECT_EQ(model.setupActions.size(), step.sentence.isEmpty() ? 1 : 0) << step.label << ": nothing saved";
    }
}

// Goes through the view's static functions, which take the model directly, so a late write can be
// tried without a widget.
TEST_F(SetupFixture, aWriteAfterTheSetUpIsGoneIsDropped)
{
    model.setPurchaseSetup(state({Step::address}, {Step::address}));
    CommerceShippingProfile typed = completeAddress();
    PurchaseSetupView::storeAddress(model, typed);
    EXPECT_EQ(PurchaseSetupView::boundAddress(model).requestBody(), typed.requestBody());

    PurchaseSetupView::notNow(model);
    // Must not bring a set-up back to life just to hold the address; reading then falls back to
    // the empty starting address.
    PurchaseSetupView::storeAddress(model, typed);
    EXPECT_FALSE(model.purchaseSetup());
    EXPECT_EQ(PurchaseSetupView::boundAddress(model).requestBody(), PurchaseSetupState::emptyAddress().requestBody());
}

// Each step can be done on the Sources page instead: the click opens the Settings window there, and closing it brings
// the purchase back with what is missing checked again; with nothing left, Continue takes the same purchase on.
TEST_F(SetupFixture, aStepDoneInSettingsBringsThePurchaseBackCheckedAgain)
{
    QWidget settings(nullptr, Qt::Window);
    settings.setObjectName(QStringLiteral("orvane.settings"));
    // The router is shared, so it starts on another page and is put back there after each round;
    // otherwise Sources could be left over from the round before.
    SettingsRouter::shared().setPage(SettingsPage::behavior);
    QWidget purchase;
    auto* view = new PurchaseSetupView(model, &purchase);
    purchase.resize(420, 700);
    purchase.show();
    for (const Step step : {Step::address, Step::chrome, Step::link}) {
        SCOPED_TRACE(int(step));
        model.setupActions.clear();
        model.setPurchaseSetup(state({step}, {step}));
        view->refresh();
        // The purchase window has no layout to size its child, so the test gives the view room for
        // the button it is about to click.
        view->resize(420, 700);
        QCoreApplication::processEvents();
        QAbstractButton* open = view->button("Set up in Settings");
        ASSERT_TRUE(open && open->isVisible());
        // Sent to the middle of the button as a real mouse event, which needs the button to be
        // visible and enabled.
        QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
        EXPECT_EQ(SettingsRouter::shared().page(), SettingsPage::sources);
        EXPECT_TRUE(settings.isVisible());
        EXPECT_TRUE(model.setupActions.isEmpty()) << "nothing is checked while Settings is open";

        settings.close();
        QCoreApplication::processEvents();
        // Exactly one check, started by the closing of Settings and not by the click that opened
        // it.
        EXPECT_EQ(model.setupActions, QStringList{"checkPurchaseSetupAgain"});
        // Settings shown and closed again on its own changes nothing here.
        settings.show();
        settings.close();
        QCoreApplication::processEvents();
        // Still one: the wait for Settings to close is used up by the first closing, so later
        // visits that did not start here trigger no check.
        EXPECT_EQ(model.setupActions.size(), 1);
        SettingsRouter::shared().setPage(SettingsPage::behavior);
    }

    int resumed = 0;
    model.setPurchaseSetup(state({Step::link}, {}));
    model.setPurchaseSetupResume([&] { ++resumed; });
    view->refresh();
    QAbstractButton* next = view->button("Continue");
    ASSERT_TRUE(next);
    QTest::mouseClick(next, Qt::LeftButton, {}, next->rect().center());
    EXPECT_EQ(resumed, 1);
}

// Return as the window system delivers it, in a sheet that binds the keys as the buy sheet does: in a field of a
// complete address, or on the focused Save address, it saves once per press.
TEST_F(SetupFixture, returnSavesTheAddressFromItsFieldsOrItsButton)
{
    // Chrome remains as well, so address is the current step but not the last one.
    PurchaseSetupState address = state({Step::address, Step::chrome}, {Step::address, Step::chrome});
    address.address = completeAddress();
    model.setPurchaseSetup(address);
    QWidget sheet;
    auto* view = new PurchaseSetupView(model, &sheet);
    // The binding sits on the sheet and reaches its children, so Return can arrive both through it
    // and through the focused widget. The tests below make sure that one press does not count
    // twice.
    bindDefaultActionKeys(sheet, Qt::WidgetWithChildrenShortcut);
    sheet.resize(480, 600);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));

    QLineEdit* postcode = nullptr;
    for (QLineEdit* field : view->findChildren<QLineEdit*>())
        if (field->placeholderText() == QLatin1String("Postal code"))
            postcode = field;
    ASSERT_TRUE(postcode);
    postcode->setFocus();
    // Sent to the window handle rather than to the field, so that shortcuts get their turn before
    // the focused widget, as with a real key press.
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(model.setupActions, QStringList{"savePurchaseSetupAddress"});

    QAbstractButton* save = view->button("Save address");
    ASSERT_TRUE(save);
    save->setFocus();
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
    // One more entry, not two: the focused button's own handling of Return and the sheet's binding
    // must not both save.
    EXPECT_EQ(model.setupActions, (QStringList{"savePurchaseSetupAddress", "savePurchaseSetupAddress"}));
}

// The whole set-up by keyboard in a sheet bound as the buy sheet is, on the block's own set-up steps: each step
// rebuilds the panel, and the keyboard goes on to the new step's default action with its ring, so every following
// Return takes it once, with no click between.
TEST(PurchaseSetupKeys, returnGoesOnThroughEachStepAsThePanelRebuilds)
{
    FakeWorkspace::Installed workspace;
    // Declared before the model, so the seam's state outlives the model that calls into it.
    FakePurchaseSetup setup;
    PurchaseBlockModel model(Suggestion{}, PurchaseBlockModel::Dependencies{});
    model.setPurchaseSetupSeam(setup.seam());
    model.setPurchaseSetup(state({Step::address, Step::link}, {Step::address, Step::link}));
    int resumed = 0;
    model.setPurchaseSetupResume([&] { ++resumed; });

    QWidget sheet;
    auto* view = new PurchaseSetupView(model, &sheet);
    bindDefaultActionKeys(sheet, Qt::WidgetWithChildrenShortcut);
    sheet.resize(480, 640);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Events run after each key, so that a panel rebuilt by one press is in place before the next.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(sheet.windowHandle(), key);
        QCoreApplication::processEvents();
    };

    // Into the first field with a click, then only keys: each value, Tab to the next field.
    QLineEdit* email = view->addressForm()->field("Email");
    QTest::mouseClick(email, Qt::LeftButton, {}, email->rect().center());
    // One value for each of the nine fields in form order. The empty ones leave the apartment and
    // the province blank and keep US as the country.
    const QStringList values{"ada@example.com", "Ada", "Lovelace", "1 Main St", "", "Springfield", "", "", "12345"};
    for (qsizetype at = 0; at < values.size(); ++at) {
        // Types into whatever has the focus instead of naming the field, so a wrong Tab order
        // would put values into the wrong fields.
        QTest::keyClicks(QApplication::focusWidget(), values.at(at));
        QCoreApplication::processEvents();
        if (at + 1 < values.size())
            press(Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), view->addressForm()->field("Postal code"));
    press(Qt::Key_Return);
    // The save is now held by the seam. Nothing moves on until the test completes it and then
    // answers the check that follows.
    ASSERT_EQ(setup.state->saves.size(), 1);
    EXPECT_EQ(setup.state->saves.first().profile.zip, QStringLiteral("12345"));

    // Saved and checked again: the Link step is next.
    setup.state->saves.first().completion(true);
    // Answers the check with Link alone, which makes it the current step and replaces the address
    // form that held the focus.
    setup.answerCheck(QList<Step>{Step::link});
    QCoreApplication::processEvents();
    auto* connect = qobject_cast<OVButton*>(view->button("Connect Link"));
    ASSERT_TRUE(connect);
    EXPECT_EQ(QApplication::focusWidget(), connect) << "the keyboard went with the address form";
    EXPECT_TRUE(connect->currentLook().focusRing);
    // The two presses come with no answer between them: the first starts the connection and makes
    // the step busy, so the second must find nothing to press.
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    EXPECT_EQ(setup.state->connects.size(), 1) << "one Return connects; the busy step takes no second";

    // Link gives its page and phrase: the keyboard is on "Open Link", and Return opens the page.
    const QUrl page(QStringLiteral("https://link.example/device"));
    // The prompt arrives while the connection is still open; its completion is called only later.
    // The panel is thus busy, yet Open Link has to take the focus and work.
    setup.state->connects.first().onPrompt(LinkVerificationPrompt{page, QStringLiteral("amber-otter-lamp")});
    QCoreApplication::processEvents();
    auto* openLink = qobject_cast<OVButton*>(view->button("Open Link"));
    ASSERT_TRUE(openLink);
    EXPECT_EQ(QApplication::focusWidget(), openLink) << "the keyboard went on from Connect Link";
    EXPECT_TRUE(openLink->currentLook().focusRing);
    press(Qt::Key_Return);
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{page});

    // Connected and checked again: nothing is left, Continue takes the purchase on.
    setup.state->connects.first().completion(std::nullopt);
    // An empty answer means that no step is left, so the panel comes back with Continue.
    setup.answerCheck(QList<Step>{});
    QCoreApplication::processEvents();
    QAbstractButton* next = view->button("Continue");
    ASSERT_TRUE(next);
    EXPECT_EQ(QApplication::focusWidget(), next);
    press(Qt::Key_Return);
    EXPECT_EQ(resumed, 1);
    // Continue closes the panel and takes its focused button away. If no widget in the sheet had
    // the focus then, further keys would go nowhere.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && (focused == &sheet || sheet.isAncestorOf(focused))) << "the focus stays in the sheet";
}

// The set-up opens in a sheet that holds the keyboard itself (it was just opened, or the pressed route went): what the
// user types goes into the address form, not nowhere.
TEST(PurchaseSetupKeys, aSetUpOpeningInTheSheetTakesTheTypingIntoItsFirstField)
{
    FakeWorkspace::Installed workspace;
    FakePurchaseSetup setup;
    PurchaseBlockModel model(Suggestion{}, PurchaseBlockModel::Dependencies{});
    model.setPurchaseSetupSeam(setup.seam());
    model.setPurchaseSetup(state({Step::address, Step::link}, {Step::address, Step::link}));

    QWidget sheet;
    // A plain QWidget takes no focus by default; with this policy the sheet can hold the keyboard
    // itself, which is the starting point tested here.
    sheet.setFocusPolicy(Qt::StrongFocus);
    sheet.resize(480, 640);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    sheet.setFocus(Qt::OtherFocusReason);
    // Makes sure that the sheet really has the keyboard. Otherwise the view might get the focus
    // for another reason and the test would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), &sheet);

    // Placed into the shown sheet's layout, as the purchase block places it: shown a turn later.
    auto* view = new PurchaseSetupView(model);
    (new QVBoxLayout(&sheet))->addWidget(view);
    // A widget added to the layout of a visible parent is shown from the event loop, so the view
    // can take over the keyboard only after this pass.
    QCoreApplication::processEvents();
    // The string_view stops before the literal's closing null character, which a loop over the
    // plain array would send as a key. The keys go to the window, so where they land depends on
    // the focus alone.
    for (const char c : std::string_view("ada@example.com"))
        QTest::keyClick(sheet.windowHandle(), c);
    EXPECT_EQ(view->addressForm()->field("Email")->text(), QStringLiteral("ada@example.com"));
}
