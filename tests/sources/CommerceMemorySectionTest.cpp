/*
 * Tests the commerce memory card of the settings window, from its pure text functions up to the
 * finished settings page. Most tests build a CommerceRig, which sets up fakes and stored defaults
 * first, then the delivery service, the shared tab state and finally the section. A test clicks a
 * control or calls the model, waits for background work, and compares the state fields, the stored
 * defaults and the drawn widgets. Redraws and readings arrive through the event loop, so events
 * must be processed before a widget is checked.
 */
#include "sources/CommerceMemorySection.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsView.h"
#include "sources/LinkWalletSection.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTab.h"
#include "sources/SourcesTabState.h"
#include "uikit/ElidedLabel.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVStatusDot.h"

#include "FakeAlertPresenter.h"
#include "FakeContacts.h"
#include "FakeHttpServer.h"
#include "FakeMessagesAutomation.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "WindowClick.h"

#include <QClipboard>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using F = SourcesTabFields;
using CommerceTexts = CommerceMemorySectionModel;

// The defaults describe a healthy account: connected, no reconnect needed, no error. A case
// therefore spells out just the flag that pauses its account.
GmailAccountState gmailAccount(const char* email, bool sync, bool commerce, bool connected = true,
                               bool needsReconnect = false, std::optional<QString> lastError = std::nullopt)
{
    GmailAccountState state;
    state.email = QString::fromUtf8(email);
    state.syncEnabled = sync;
    state.useForCommerce = commerce;
    state.connected = connected;
    state.needsReconnect = needsReconnect;
    state.lastError = std::move(lastError);
    return state;
}

// Checks receiptsBlock as a pure function from the account list and whether Gmail can be connected
// to the block that is drawn. No widget or event loop is involved.
TEST(ReceiptsBlock, SaysWhichAccountsFeedReceipts)
{
    using Kind = ReceiptsBlock::Kind;
    // A live line has no ending. A paused line carries the words that follow its address, and
    // these differ with whether a reconnect can be offered.
    const auto live = [](const char* email) { return ReceiptLine{QString::fromUtf8(email), true, std::nullopt}; };
    const auto paused = [](const char* email, const char* ending) {
        return ReceiptLine{QString::fromUtf8(email), false, QString::fromUtf8(ending)};
    };
    struct Case {
        const char* name;
        QList<GmailAccountState> accounts;
        bool connectAvailable;
        ReceiptsBlock expected;
    };
    // An account feeds receipts when sync and commerce are both on: ana has just the first and ben
    // just the second, so that case is an error. A feeding account is paused when it is
    // disconnected, needs a reconnect or has a non-blank error. For p1, a1, p2, a2 the expected
    // lines are a1, a2, p1, p2. The flag after the text is true where the list has lines but none
    // is live.
    const Case cases[] = {
        {"no account, Gmail offered", {}, true, {Kind::quiet, CommerceTexts::kNoGmailConnectable, false, {}}},
        {"no account, Gmail not offered", {}, false, {Kind::quiet, CommerceTexts::kNoGmail, false, {}}},
        {"none feeding commerce",
         {gmailAccount("ana@x.com", true, false), gmailAccount("ben@x.com", false, true)},
         true,
         {Kind::error, CommerceTexts::kNoneFeeding, false, {}}},
        {"one active, one needing a reconnect, a blank error counts as none",
         {gmailAccount("ana@x.com", true, true, true, false, QStringLiteral(" \n")),
          gmailAccount("ben@x.com", true, true, true, true)},
         true,
         {Kind::list,
          CommerceTexts::kReceiptsFrom,
          false,
          {live("ana@x.com"), paused("ben@x.com", CommerceTexts::kPausedUntilReconnect)}}},
        {"active lines first, each group in the list's order",
         {gmailAccount("p1@x.com", true, true, false), gmailAccount("a1@x.com", true, true),
          gmailAccount("p2@x.com", true, true, true, false, QStringLiteral("quota")),
          gmailAccount("a2@x.com", true, true)},
         true,
         {Kind::list,
          CommerceTexts::kReceiptsFrom,
          false,
          {live("a1@x.com"), live("a2@x.com"), paused("p1@x.com", CommerceTexts::kPausedUntilReconnect),
           paused("p2@x.com", CommerceTexts::kPausedUntilReconnect)}}},
        {"all paused, Gmail not offered",
         {gmailAccount("ana@x.com", true, true, false),
          gmailAccount("ben@x.com", true, true, true, false, QStringLiteral("x"))},
         false,
         {Kind::list,
          CommerceTexts::kPaused,
          true,
          {paused("ana@x.com", CommerceTexts::kPausedLine), paused("ben@x.com", CommerceTexts::kPausedLine)}}},
        {"all paused, Gmail offered",
         {gmailAccount("ana@x.com", true, true, true, true)},
         true,
         {Kind::list,
          CommerceTexts::kPausedReconnect,
          true,
          {paused("ana@x.com", CommerceTexts::kPausedUntilReconnect)}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(receiptsBlock(c.accounts, c.connectAvailable), c.expected) << c.name;
    // The table compares against the constants themselves, so it would still pass if a text
    // changed. This check pins the wording of one of them.
    EXPECT_EQ(QString::fromUtf8(CommerceTexts::kNoneFeeding),
              "No account is feeding commerce. Turn on \u201cCommerce\u201d for a "
              "Gmail account above to extract receipts and orders.");
}

// Covers how the caption is chosen from three inputs: whether contacts may be read, what the card
// holds, and what is in the field.
TEST(ContactCardCaption, TellsWhetherTheAddressIsTheUsersOwn)
{
    // The number is written with brackets and a dash on purpose, so that a match has to come from
    // comparing digits and not the raw strings.
    const QStringList card{QStringLiteral("+1 (555) 010-0199"), QStringLiteral("pia@home.example")};
    struct Case {
        bool authorized;
        QStringList handles;
        const char* handle;
        const char* expected;
    };
    const Case cases[] = {
        {true, card, "15550100199", "From your contact card. Links go only here."},
        {true, card, "+1 555 010 0199 ", "From your contact card. Links go only here."},
        {true, card, "+1 555 010 0100",
         "This isn't on your contact card, so links go here only when you tap Send "
         "to my phone."},
        {true, {}, "", "This isn't on your contact card, so links go here only when you tap Send to my phone."},
        {false, card, "+1 555 010 0199",
         "Without an address book on this computer Nembry can't recognise your own number, so links go here only "
         "when you tap Send to my phone."},
        // Texts go to numbers only, even to the user's own address.
        {true, card, "pia@home.example", "Texts go to phone numbers only. Enter your phone number."},
        {false, {}, " ada@home ", "Texts go to phone numbers only. Enter your phone number."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contactCardCaption(c.authorized, c.handles, QString::fromUtf8(c.handle)), c.expected) << c.handle;
}

// The texting settings are stored per account under keys ending in this ID, for example
// "textPurchaseLinksEnabled:user-a".
const QString kCommerceUser = QStringLiteral("user-a");

// The section in a shown window, over a delivery service of its own (on the test's own defaults, a fake address book
// and a fake phone it asks at every look), a session that answers `userID`, and a shortcut install answered by hand.
// It is shown once the service has heard whether the phone is in reach.
struct CommerceRig {
    // Members are built in the order written and destroyed in reverse. The temporary home and the
    // fakes therefore exist before the service, state and widgets that work on them, and outlive
    // them.
    TempHome home;
    FakeContacts::Installed contacts;
    FakeMessagesAutomation::Installed texting;
    FakeAlertPresenter::Installed alerts;
    // Made in the constructor body and not here, so that the `before` hook can change the fakes
    // and defaults first.
    std::unique_ptr<PurchaseLinkDelivery::Service> links;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    // The callback drops its completion without calling it, so account status reaches the rig when
    // a test hands it to applyStatus.
    AuthManager auth{[](auto) {}};
    SourceSettingsStore switches{[](auto) {}, [](auto, auto) {}, [] {}};
    // Built from the engine, auth and switches above, and so declared after them to be destroyed
    // before them.
    std::unique_ptr<SourcesTabState> state;
    // The section asks for this through a lambda at the time of need. Assigning it in a test acts
    // as a sign-in, a change of account or, when reset, a sign-out. The model notices at its next
    // load or action.
    std::optional<QString> userID = kCommerceUser;
    // Completions of installs that were started but not answered. Calling one plays the end of
    // that install, with a message for success or a Failure.
    QList<SpotlightBuyShortcut::Completion> installs;
    // The install itself; by default held here until the test answers it.
    std::function<void(SpotlightBuyShortcut::Completion)> install;
    // Set it in the `before` hook when the row's texts matter, so that the section is built with
    // it.
    SpotlightBuyShortcut::Desktop desktop = SpotlightBuyShortcut::Desktop::plasma;
    QWidget window;
    // Owned by the window: adding it to the window's layout makes it a child, so it is deleted
    // along with the window.
    CommerceMemorySection* section = nullptr;

    // `before` runs ahead of the service, the state and the section. Stored values, contacts
    // access, phone reach and desktop must be set there if the card is to start from them.
    explicit CommerceRig(std::function<void(CommerceRig&)> before = {})
    {
        // The usual card of one phone number and one mail address. It is set before the hook runs,
        // so a test can replace it.
        contacts.fake->setMeCard({{QStringLiteral("+1 555 010 0199")}, {QStringLiteral("pia@home.example")}});
        if (before)
            before(*this);
        PurchaseLinkDelivery::Service::Deps linkDeps = PurchaseLinkDelivery::Service::Deps::live();
        // With no time during which an answer counts as fresh, a later look asks the phone again
        // instead of reusing the earlier answer.
        linkDeps.textingFresh = std::chrono::milliseconds(0);
        links = std::make_unique<PurchaseLinkDelivery::Service>(std::move(linkDeps));
        // The answer comes asynchronously, so without this wait the card could start from whatever
        // the service reports before it has heard from the phone.
        EXPECT_TRUE(waitUntil([this] { return links->textingAvailable() == texting.fake->reachable; }));
        SourcesTabState::Initial initial = SourcesTabState::Initial::live(engine);
        // The state starts with what is stored for the account. A later unforced load for the same
        // account then finds nothing changed and does not read the contact card.
        initial.texting = {userID, links->isEnabled(userID), links->handle(userID)};
        state = std::make_unique<SourcesTabState>(engine, auth, switches, initial);
        CommerceMemorySectionModel::Deps deps = CommerceMemorySectionModel::Deps::live(*state);
        deps.texting = links.get();
        deps.currentUserID = [this] { return userID; };
        // An install set by the hook is used as it is. Otherwise the completion is parked in
        // `installs`, which keeps the row in its busy state until the test answers.
        deps.installShortcut = install ? install : [this](SpotlightBuyShortcut::Completion done) {
            installs.append(std::move(done));
        };
        deps.desktop = [this] { return desktop; };
        section = new CommerceMemorySection(*state, deps);
        (new QVBoxLayout(&window))->addWidget(section);
        window.setFixedWidth(560);
        window.show();
        QApplication::processEvents();
    }
    // The body of a destructor runs before the members go. Waiting here lets pool tasks still
    // using the fakes or the service finish while those are alive.
    ~CommerceRig() { QThreadPool::globalInstance()->waitForDone(); }

    const SourcesTabFields& fields() const { return state->fields(); }
    CommerceMemorySectionModel& model() const { return section->model(); }
    std::shared_ptr<Defaults> defaults() const { return home.defaults(); }
    // The card redraws in a later turn of the event loop, so pending events are run before the
    // label is read.
    QString caption() const
    {
        QApplication::processEvents();
        return section->handleRow()->detailLabel()->text();
    }
    // Runs the loop until the Me-card readings asked for so far have been applied.
    void awaitMeCard(int reads)
    {
        // The fake counts readings from the start of the rig, so callers pass a running total: 1
        // for the first reading, 2 once a second has been asked for.
        EXPECT_TRUE(waitUntil([&] { return contacts.fake->meCardReads() >= reads; }));
        // The count goes up when a reading begins, not when it ends. Waiting for the pool makes
        // sure the result has been posted before events are processed.
        QThreadPool::globalInstance()->waitForDone();
        // One turn delivers the reading, the next redraws the card.
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

// Asking starts switched on and restock switched off. A stored value of another type, such as the
// string "no" or the number 1, is treated like a missing one.
TEST(CommerceMemoryNotifications, TheSwitchesStartFromTheStoredValuesAndWriteOnlyChanges)
{
    struct Case {
        const char* name;
        std::optional<QJsonValue> ask;
        std::optional<QJsonValue> restock;
        bool askOn;
        bool restockOn;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, true, false},
        {"not a Bool", QJsonValue(QStringLiteral("no")), QJsonValue(1), true, false},
        {"stored", QJsonValue(false), QJsonValue(true), false, true},
    };
    for (const Case& c : cases) {
        // The values are stored in the hook because the switches take their position when the
        // state is built.
        CommerceRig rig([&c](CommerceRig& r) {
            if (c.ask)
                r.defaults()->set(EngineClient::kAskNotificationsEnabled, *c.ask);
            if (c.restock)
                r.defaults()->set(EngineClient::kRestockNotificationsEnabled, *c.restock);
        });
        EXPECT_EQ(rig.section->askSwitch()->isChecked(), c.askOn) << c.name;
        EXPECT_EQ(rig.section->restockSwitch()->isChecked(), c.restockOn) << c.name;
        EXPECT_EQ(rig.defaults()->contains(EngineClient::kAskNotificationsEnabled), c.ask.has_value())
            << c.name << ": the initial value is not written";
        EXPECT_EQ(rig.defaults()->contains(EngineClient::kRestockNotificationsEnabled), c.restock.has_value());
        // Setting the value already shown writes nothing.
        rig.model().setAskNotificationsEnabled(c.askOn);
        EXPECT_EQ(rig.defaults()->contains(EngineClient::kAskNotificationsEnabled), c.ask.has_value()) << c.name;
    }

    // With nothing stored, asking is on and restock is off, so the first click on each switch
    // stores false and true respectively.
    CommerceRig rig;
    clickInWindow(rig.section->askSwitch());
    EXPECT_EQ(rig.defaults()->boolValue(EngineClient::kAskNotificationsEnabled), false);
    EXPECT_FALSE(rig.fields().askNotificationsEnabled);
    EXPECT_EQ(rig.engine.askNotificationsEnabled(), false) << "the card polling reads the same key";
    clickInWindow(rig.section->restockSwitch());
    EXPECT_EQ(rig.defaults()->boolValue(EngineClient::kRestockNotificationsEnabled), true);
    // Going back to the initial value is a change like any other, so the stored false is replaced
    // by true.
    clickInWindow(rig.section->askSwitch());
    EXPECT_EQ(rig.defaults()->boolValue(EngineClient::kAskNotificationsEnabled), true);
}

// Follows the address from the contact card into the field, the state and the defaults, and then
// checks that an address typed by the user wins over the card.
TEST(CommerceMemoryTexting, SwitchingOnFillsAnEmptyAddressFromTheContactCard)
{
    CommerceRig rig;
    EXPECT_TRUE(rig.section->handleRow()->isHidden());
    EXPECT_EQ(rig.section->handleField()->placeholderText(), "+1 555 123 4567");
    EXPECT_EQ(rig.section->handleField()->width(), 200);

    // Switching on stores the choice at once, while the card is read in the background. The
    // address is thus checked after the wait below.
    clickInWindow(rig.section->textingSwitch());
    EXPECT_EQ(rig.defaults()->boolValue("textPurchaseLinksEnabled:" + kCommerceUser), true);
    rig.awaitMeCard(1);
    EXPECT_EQ(rig.fields().meCardHandles, (QStringList{"+1 555 010 0199", "pia@home.example"}));
    // The field was empty, so the card's phone number is filled in. It is also stored, just as if
    // the user had entered it.
    EXPECT_EQ(rig.fields().texting.handle, "+1 555 010 0199");
    EXPECT_EQ(rig.defaults()->stringValue("textPurchaseLinksHandle:" + kCommerceUser), "+1 555 010 0199");
    EXPECT_FALSE(rig.section->handleRow()->isHidden());
    EXPECT_EQ(rig.section->handleField()->text(), "+1 555 010 0199");
    EXPECT_EQ(rig.caption(), "From your contact card. Links go only here.");

    // Another address of the user's own: not on the card.
    rig.section->handleField()->selectAll();
    QTest::keyClicks(rig.section->handleField(), QStringLiteral("+1 555 777 0000"));
    EXPECT_EQ(rig.caption(), "This isn't on your contact card, so links go here only when you tap Send to my phone.");

    // Switching off and on again keeps a typed address.
    clickInWindow(rig.section->textingSwitch());
    EXPECT_TRUE(rig.section->handleRow()->isHidden());
    // Switching on reads the card a second time, which is why the total awaited is 2. The field is
    // no longer empty, so the result must not replace "+1 555 777 0000".
    clickInWindow(rig.section->textingSwitch());
    rig.awaitMeCard(2);
    EXPECT_EQ(rig.fields().texting.handle, "+1 555 777 0000");
}

// Bad input stays visible in the field with a caption naming the problem, while the stored address
// keeps its last usable value.
TEST(CommerceMemoryTexting, AnAddressLinksCannotGoToIsSaidAndNotStored)
{
    // With access denied the card cannot fill the field, so what is stored comes from the typing
    // alone.
    CommerceRig rig([](CommerceRig& r) { r.contacts.fake->status = ContactsAuthorizationStatus::denied; });
    clickInWindow(rig.section->textingSwitch());
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    const QString key = "textPurchaseLinksHandle:" + kCommerceUser;
    rig.section->handleField()->selectAll();
    QTest::keyClicks(rig.section->handleField(), QStringLiteral("+1 555 777 0000"));
    // The rows below compare against this stored value, so the test stops here if it was not
    // written.
    ASSERT_EQ(rig.defaults()->stringValue(key), "+1 555 777 0000");
    const struct {
        const char* why;
        QString pasted;
        QString caption;
    } rows[] = {
        {"too long", QString(321, u'5'), "Your phone number is 321 characters long; keep it to 320 or fewer."},
        {"a control character", QStringLiteral("+1 555\u0007777 0000"),
         "Your phone number holds a hidden control character (U+0007); type it again rather than pasting it."},
        {"a direction control", QStringLiteral("\u202Epia@home.example"),
         "Your phone number holds a text-direction control (U+202E) that changes how it reads; type it again rather "
         "than pasting it."},
        {"an invisible character", QStringLiteral("pia@home\u200B.example"),
         "Your phone number holds an invisible character (U+200B); type it again rather than pasting it."},
    };
    for (const auto& row : rows) {
        // Selecting everything makes the paste replace the bad text of the row before.
        rig.section->handleField()->selectAll();
        // Pasting brings the whole text in one edit. Typed key by key, the 321 digits would pass
        // through 320 valid ones, which would be stored on the way and overwrite the good address.
        QApplication::clipboard()->setText(row.pasted);
        QTest::keyClick(rig.section->handleField(), Qt::Key_V, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(rig.section->handleField()->text(), row.pasted) << row.why << ": shown as typed";
        EXPECT_EQ(rig.caption(), row.caption) << row.why;
        EXPECT_EQ(rig.defaults()->stringValue(key), "+1 555 777 0000") << row.why << ": the last good one stays";
    }
}

// The state holds the text exactly as typed, while the defaults hold it trimmed. Writing the
// trimmed form back to the field would remove a space the user has just typed between two groups
// of digits.
TEST(CommerceMemoryTexting, WithoutContactsAccessTheTypedAddressIsStoredTrimmedAndShownAsTyped)
{
    CommerceRig rig([](CommerceRig& r) { r.contacts.fake->status = ContactsAuthorizationStatus::denied; });
    clickInWindow(rig.section->textingSwitch());
    // Without this wait a reading that had been started by mistake might not have been counted
    // yet, and the check for zero would pass too early.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(rig.contacts.fake->meCardReads(), 0);
    EXPECT_EQ(rig.fields().meCardHandles, QStringList());
    EXPECT_EQ(rig.caption(), "Without an address book on this computer Nembry can't recognise your own number, so "
                             "links go here only when you tap Send to my phone.");

    QLineEdit* field = rig.section->handleField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" +1 555 "));
    EXPECT_EQ(rig.defaults()->stringValue("textPurchaseLinksHandle:" + kCommerceUser), "+1 555");
    EXPECT_EQ(field->text(), " +1 555 ");
    // The state has " +1 555 " and the defaults have "+1 555". An unforced load must treat these
    // as equal, or it would put the trimmed text into the field.
    EXPECT_EQ(rig.fields().texting.handle, " +1 555 ");
    // The next unforced load sees the same address and keeps the spaces.
    rig.model().loadTextingState(false);
    QApplication::processEvents();
    EXPECT_EQ(field->text(), " +1 555 ");
}

TEST(CommerceMemoryTexting, WithoutAnAccountTheSwitchSnapsBackAndNothingIsStored)
{
    CommerceRig rig;
    // The card was built for user-a and is not told of the sign-out. The click is the first moment
    // at which the model finds no account.
    rig.userID.reset();
    clickInWindow(rig.section->textingSwitch());
    QApplication::processEvents();
    EXPECT_FALSE(rig.section->textingSwitch()->isChecked());
    EXPECT_FALSE(rig.fields().texting.enabled);
    EXPECT_EQ(rig.fields().texting.account, std::nullopt) << "reloaded for no account";
    // Calls the model directly, because the address row is hidden while texting is off. Without an
    // account the address goes neither into the state nor into the defaults.
    rig.model().setTextingHandle(QStringLiteral("+1 555 010 0199"));
    EXPECT_EQ(rig.fields().texting.handle, "");
    // Looks at the start of the keys and not at one full name, so a value stored under a key with
    // an empty or wrong account is found as well.
    for (const QString& key : rig.defaults()->keys())
        EXPECT_FALSE(key.startsWith("textPurchaseLinks")) << key.toStdString();
}

// Each reading is tagged with the account it was started for, and it is applied if that account is
// still the current one when the result arrives.
TEST(CommerceMemoryTexting, AnAccountChangeDropsALateContactCardReading)
{
    // Texting must already be on for the account, since the forced load below is expected to read
    // the card.
    CommerceRig rig([](CommerceRig& r) { r.defaults()->setBool("textPurchaseLinksEnabled:" + kCommerceUser, true); });
    // Keeps the reading blocked on its worker thread, so that the account can change between its
    // start and its result.
    rig.contacts.fake->holdMeCardReads();
    rig.model().loadTextingState(true);
    EXPECT_TRUE(waitUntil([&] { return rig.contacts.fake->meCardReads() == 1; }));

    // Another account signs in while the card is read.
    rig.userID = QStringLiteral("user-b");
    // An unforced load is enough here, because a different account counts as a change.
    rig.model().loadTextingState(false);
    EXPECT_EQ(rig.fields().texting.account, "user-b");
    // Released after the switch to user-b, so user-a's result arrives under the wrong account.
    rig.contacts.fake->releaseMeCardReads();
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(rig.fields().meCardHandles, QStringList()) << "user-a's reading is dropped";

    // A reading for user-b that arrives after user-a is back is dropped too; a change of account empties the list.
    rig.model().applyMeCardHandles({QStringLiteral("b@x.com")}, QStringLiteral("user-b"), false);
    // Accepted, because the reading's account is the one signed in at this moment.
    EXPECT_EQ(rig.fields().meCardHandles, QStringList{"b@x.com"});
    rig.userID = kCommerceUser;
    rig.model().loadTextingState(false);
    EXPECT_EQ(rig.fields().meCardHandles, QStringList());
    rig.model().applyMeCardHandles({QStringLiteral("b@x.com")}, QStringLiteral("user-b"), false);
    // No events have been processed since user-a came back, so user-a's own new reading cannot
    // have filled the list yet. An empty list therefore shows that the late one was dropped.
    EXPECT_EQ(rig.fields().meCardHandles, QStringList());
    rig.awaitMeCard(2);
    EXPECT_EQ(rig.fields().meCardHandles, (QStringList{"+1 555 010 0199", "pia@home.example"}));
}

// Showing the page forces a load, while other loads leave the contact card alone unless the
// account or a stored value differs from the state.
TEST(CommerceMemoryTexting, OnlyAForcedLoadReadsTheCardAgainWhenNothingChanged)
{
    CommerceRig rig([](CommerceRig& r) {
        r.defaults()->setBool("textPurchaseLinksEnabled:" + kCommerceUser, true);
        r.defaults()->setString("textPurchaseLinksHandle:" + kCommerceUser, QStringLiteral("+15550100199"));
    });
    // The state already equals what is stored, which is the condition for the unforced load below
    // to do nothing.
    EXPECT_EQ(rig.fields().texting, (PurchaseLinkDelivery::SettingsState{kCommerceUser, true, "+15550100199"}));
    rig.model().loadTextingState(false);
    // Gives a reading time to start and be counted, so that the zero below means none was asked
    // for.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(rig.contacts.fake->meCardReads(), 0);
    rig.model().loadTextingState(true);
    rig.awaitMeCard(1);
    EXPECT_EQ(rig.fields().meCardHandles, (QStringList{"+1 555 010 0199", "pia@home.example"}));
    // "+15550100199" is stored without spaces and still matches the card's "+1 555 010 0199", as
    // the comparison is by digits.
    EXPECT_EQ(rig.caption(), "From your contact card. Links go only here.");

    // A stored change is picked up unforced.
    rig.defaults()->setString("textPurchaseLinksHandle:" + kCommerceUser, QStringLiteral("+1 555 010 0199"));
    rig.model().loadTextingState(false);
    // The value was written past the model, straight into the defaults. The unforced load sees
    // that it differs from the state, takes it over and reads the card again, making two readings
    // in all.
    rig.awaitMeCard(2);
    EXPECT_EQ(rig.section->handleField()->text(), "+1 555 010 0199");
}

// The receipts block listens to the account manager: a new status must redraw it without a call to
// the section.
TEST(CommerceMemoryReceipts, TheBlockFollowsTheAccountManager)
{
    CommerceRig rig;
    const auto quiet = [&rig] { return rig.section->receiptsView()->findChild<SettingsQuietRow*>(); };
    ASSERT_NE(quiet(), nullptr);
    // No status has been applied yet, so there are no accounts and connecting Gmail is not
    // offered.
    EXPECT_EQ(quiet()->textLabel()->text(), CommerceTexts::kNoGmail);

    const QString longAddress = QStringLiteral("someone.with.a.long.name.for.receipts@orders.example.com");
    // The first account gives just its address and the commerce flag and is expected to be live,
    // so the fields left out count as healthy. The second one needs a reconnect and is expected to
    // be paused.
    rig.auth.applyStatus(QJsonObject{
        {"gmail", QJsonObject{{"connect_available", true},
                              {"accounts", QJsonArray{QJsonObject{{"email", longAddress}, {"use_for_commerce", true}},
                                                      QJsonObject{{"email", "old@x.com"},
                                                                  {"use_for_commerce", true},
                                                                  {"needs_reconnect", true}}}}}}});
    QApplication::processEvents();
    EXPECT_EQ(rig.section->receipts().text, CommerceTexts::kReceiptsFrom);
    const QList<OVStatusDot*> dots = rig.section->receiptsView()->findChildren<OVStatusDot*>();
    ASSERT_EQ(dots.size(), 2);
    EXPECT_TRUE(dots[0]->isLive());
    EXPECT_FALSE(dots[1]->isLive());
    EXPECT_EQ(dots[0]->width(), 6);
    const QList<ElidedLabel*> addresses = rig.section->receiptsView()->findChildren<ElidedLabel*>();
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses[0]->text(), longAddress);
    // A narrow card keeps both ends of the address.
    rig.window.setFixedWidth(300);
    QApplication::processEvents();
    // text() keeps the full address, and shownText() is what fits the width. The ellipsis (U+2026)
    // has to sit in the middle, so that both the name and the domain can be recognised.
    const QString shown = addresses[0]->shownText();
    EXPECT_TRUE(shown.startsWith("some") && shown.endsWith(".com") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
}

TEST(CommerceMemoryShortcut, TheRowNamesWhatThisDesktopHas)
{
    using Desktop = SpotlightBuyShortcut::Desktop;
    const struct {
        Desktop desktop;
        const char* title;
        const char* button;
    } rows[] = {
        {Desktop::plasma, "Buy from KRunner", "Add to KRunner"},
        {Desktop::gnome, "Buy with a keyboard shortcut", "Add shortcut"},
        {Desktop::other, "Buy with a keyboard shortcut", "Show how"},
    };
    for (const auto& row : rows) {
        // A new rig for each row, because the desktop has to be known when the section builds its
        // texts.
        CommerceRig rig([&row](CommerceRig& r) { r.desktop = row.desktop; });
        EXPECT_EQ(rig.section->spotlightButton()->text(), row.button);
        const auto labels = rig.section->findChildren<OVLabel*>();
        // The title has no accessor of its own, so it is looked for among the labels of the
        // section.
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](OVLabel* l) { return l->text() == row.title; }))
            << row.title;
    }
}

// Plays one failed and one successful install through the parked completions. The button, the
// alert and the status line are checked after each.
TEST(CommerceMemoryShortcut, AFailedInstallAsksToAddTheShortcutByHand)
{
    CommerceRig rig;
    OVButton* button = rig.section->spotlightButton();
    clickInWindow(button);
    ASSERT_EQ(rig.installs.size(), 1);
    QApplication::processEvents();
    EXPECT_FALSE(button->isEnabled()) << "until the install completes";
    // Goes to the model directly, as a disabled button would swallow a click. This shows that the
    // model itself refuses a second install while one is running.
    rig.model().addToSpotlight();
    EXPECT_EQ(rig.installs.size(), 1) << "one install at a time";

    // Takes the completion off the list and calls it, so the list is empty again for the next
    // attempt.
    rig.installs.takeFirst()(std::unexpected(SpotlightBuyShortcut::Failure{QStringLiteral("It couldn't.")}));
    QApplication::processEvents();
    EXPECT_TRUE(button->isEnabled());
    ASSERT_EQ(rig.alerts.fake->shown.size(), 1);
    const Alert& alert = rig.alerts.fake->shown.first();
    EXPECT_EQ(alert.messageText, "Add the shortcut manually");
    // The reason for the failure comes first, then a blank line, then the steps for doing it by
    // hand.
    EXPECT_EQ(alert.informativeText, "It couldn't.\n\n" + SpotlightBuyShortcut::manualInstructions());
    EXPECT_EQ(alert.buttons, QStringList{"OK"});

    EXPECT_FALSE(rig.section->shortcutStatus()->isVisible()) << "nothing was added";
    clickInWindow(button);
    rig.installs.takeFirst()(QStringLiteral("Added. Press it."));
    QApplication::processEvents();
    // The one alert is still that of the failed attempt.
    EXPECT_EQ(rig.alerts.fake->shown.size(), 1) << "success shows no alert";
    EXPECT_TRUE(rig.section->shortcutStatus()->isVisible()) << "but says what was added";
    EXPECT_EQ(rig.section->shortcutStatus()->messageLabel()->text(), "Added. Press it.");
}

// "Add to KRunner" with the live install: the entry and the bus's service file are written, and the row says how to
// use it and that KRunner starts the app.
TEST(CommerceMemoryShortcut, AddingToKRunnerSaysHowToUseIt)
{
    // Declared before the rig, so the folder is removed after the rig has waited for its
    // background work.
    QTemporaryDir folder;
    CommerceRig rig([&](CommerceRig& r) {
        r.desktop = SpotlightBuyShortcut::Desktop::plasma;
        r.install = [&folder](SpotlightBuyShortcut::Completion completion) {
            // The real install runs here, but with its paths pointed into the temporary folder, so
            // the desktop's own entries are not touched.
            SpotlightBuyShortcut::install(std::move(completion),
                                          {SpotlightBuyShortcut::Desktop::plasma, folder.filePath("runner.desktop"),
                                           folder.filePath("dbus-1/services/com.orvane.app.service"),
                                           QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane")});
        };
    });
    clickInWindow(rig.section->spotlightButton());
    ASSERT_TRUE(waitUntil([&] { return rig.section->shortcutStatus()->isVisible(); }));
    EXPECT_EQ(rig.section->shortcutStatus()->messageLabel()->text(),
              "Added to KRunner. Press Alt+Space, type \u201cbuy\u201d and the product, then Return. KRunner starts "
              "Nembry when it isn\u2019t running.");
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("runner.desktop")));
    // Nothing here creates "dbus-1/services" beforehand, so the install has to make the missing
    // folders itself.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("dbus-1/services/com.orvane.app.service")));
    EXPECT_TRUE(rig.alerts.fake->shown.isEmpty());
}

// On a desktop without a shortcut the app can add, the live install shows the steps to add one by hand.
TEST(CommerceMemoryShortcut, TheLiveInstallElsewhereShowsTheSteps)
{
    CommerceRig rig;
    CommerceMemorySectionModel::Deps deps = CommerceMemorySectionModel::Deps::live(*rig.state);
    deps.installShortcut = [](SpotlightBuyShortcut::Completion completion) {
        SpotlightBuyShortcut::install(std::move(completion), {SpotlightBuyShortcut::Desktop::other, {}, {}, {}});
    };
    // The rig's own section keeps its parked install. This second model works on the same state,
    // with the live install in its place.
    CommerceMemorySectionModel live(*rig.state, deps);
    live.addToSpotlight();
    // The busy flag is set as soon as the call returns, and the answer comes later. The alert is
    // therefore waited for, and the flag is checked again after it.
    EXPECT_TRUE(live.installingShortcut());
    ASSERT_TRUE(waitUntil([&] { return !rig.alerts.fake->shown.isEmpty(); }));
    EXPECT_FALSE(live.installingShortcut());
    const Alert& alert = rig.alerts.fake->shown.first();
    EXPECT_EQ(alert.messageText, "Add the shortcut manually");
    EXPECT_EQ(alert.informativeText,
              "This desktop has no shortcut Nembry can add for you.\n\n" + SpotlightBuyShortcut::manualInstructions());
    EXPECT_TRUE(alert.informativeText.contains("xdg-open nembry://buy"));
}

// When the phone is out of reach the card shows texting as off, but the user's stored choice and
// address stay as they were.
TEST(CommerceMemoryTexting, WithoutAPhoneToTextThroughTheSwitchIsOffAndSaysHowToGetOne)
{
    CommerceRig rig([](CommerceRig& r) {
        r.home.defaults()->setBool("textPurchaseLinksEnabled:" + kCommerceUser, true);
        r.home.defaults()->setString("textPurchaseLinksHandle:" + kCommerceUser, "+1 555 010 0199");
        r.texting.fake->reachable = false;
    });
    SettingsSwitch* toggle = rig.section->textingSwitch();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(rig.section->handleRow()->isHidden());
    EXPECT_EQ(rig.section->textingRow()->detailLabel()->text(),
              "Pair your phone with KDE Connect to text links to it.");
    clickInWindow(toggle);
    // The click has no effect on a disabled switch, so the model is called as well. It must refuse
    // too, or texting would be on without a phone to send through.
    rig.model().setTextingEnabled(true);
    EXPECT_FALSE(toggle->isChecked());

    // Once the phone is in reach the stored choice shows again, as soon as the answer comes.
    rig.texting.fake->reachable = true;
    // The load starts a new question to the phone, and the switch follows when the answer arrives.
    // It comes back on because the refused attempts above did not change what is stored.
    rig.model().loadTextingState(true);
    EXPECT_TRUE(waitUntil([&] { return toggle->isChecked(); }));
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(rig.section->handleRow()->isHidden());
    EXPECT_TRUE(rig.section->textingRow()->detailLabel()->text().contains("through KDE Connect"));
}

// Asking the phone can hang, so the question must run off the GUI thread and there must be no more
// than one waiting at a time.
TEST(CommerceMemoryTexting, ATextingServiceThatDoesNotAnswerHoldsUpNeitherTheCardNorTheGuiThread)
{
    CommerceRig rig;
    ASSERT_TRUE(rig.section->textingSwitch()->isEnabled());
    FakeMessagesAutomation& phone = *rig.texting.fake;
    phone.holdAvailability();
    // While an earlier question is still finishing, a load asks nothing new. The load is therefore
    // repeated until one question is really held by the fake.
    ASSERT_TRUE(waitUntil([&] {
        rig.model().loadTextingState(true);
        return phone.availabilityWaiting() == 1;
    }));
    // Changed while the question hangs, so the answer will differ from what the card shows. That
    // makes it visible whether the card used the old answer or the new one.
    phone.reachable = false;
    // Counted after the question is being held, so any increase would come from the redraws below.
    const int asked = phone.availabilityQuestions();

    // Each redraw asks again; while the question hangs, the card keeps the last answer and asks nothing more.
    for (int redraw = 0; redraw < 3; ++redraw) {
        rig.model().loadTextingState(true);
        rig.section->refresh();
        QApplication::processEvents();
    }
    EXPECT_EQ(phone.availabilityQuestions(), asked);
    EXPECT_EQ(phone.availabilityWaiting(), 1);
    // An open question does not count as a no: the switch stays as the last answer left it.
    EXPECT_TRUE(rig.section->textingSwitch()->isEnabled());

    // The answer comes: the phone went out of reach.
    phone.releaseAvailability();
    EXPECT_TRUE(waitUntil([&] { return !rig.section->textingSwitch()->isEnabled(); }));
    EXPECT_FALSE(phone.askedOnGuiThread) << "a question about the phone was asked on the GUI thread";
}

TEST(CommerceMemoryTexting, TheContactCardFillsTheFieldWithItsFirstPhoneNumber)
{
    CommerceRig rig([](CommerceRig& r) {
        // Phone numbers and mail addresses are separate lists on the card, and the field is filled
        // from the numbers.
        r.contacts.fake->setMeCard({{QStringLiteral("+44 20 7946 0000")}, {QStringLiteral("pia@home.example")}});
    });
    clickInWindow(rig.section->textingSwitch());
    rig.awaitMeCard(1);
    EXPECT_EQ(rig.fields().texting.handle, "+44 20 7946 0000");

    // A card with addresses only leaves the field empty.
    CommerceRig mailOnly([](CommerceRig& r) {
        r.contacts.fake->setMeCard({{}, {QStringLiteral("pia@home.example")}});
    });
    // The mail address is not used in place of a number, since texts go to phone numbers only.
    clickInWindow(mailOnly.section->textingSwitch());
    mailOnly.awaitMeCard(1);
    EXPECT_EQ(mailOnly.fields().texting.handle, "");
}

// Builds the real settings window instead of the rig, to check that the page places the section in
// the card and forces a texting load when it is shown.
TEST(CommerceMemoryWiring, TheSettingsWindowHoldsTheCardAndShowingThePageLoadsTextingForced)
{
    TempHome home;
    FakeContacts::Installed contacts;
    contacts.fake->setMeCard({{QStringLiteral("+1 555 010 0199")}, {}});
    // The same ID is the token's subject and the ending of the stored keys. This is how the page
    // finds the settings of the signed-in account.
    const QString user = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString token =
        JwtBuilder().iss(QStringLiteral("https://auth.nembry.example/auth/v1")).sub(user).exp(2000000000).token();
    // The session has to be saved before the engine and the window are made, so that they start
    // out signed in.
    ASSERT_TRUE(
        AuthSessionStore::inFolder(home.configDirectory()).saveSignIn(token, QStringLiteral("r"), std::nullopt));
    home.defaults()->setBool("textPurchaseLinksEnabled:" + user, true);
    home.defaults()->setString("textPurchaseLinksHandle:" + user, QStringLiteral("+1 555 010 0199"));

    FakeHttpServer server;
    EngineClient engine(server.baseURL(), false, true, EngineClientEnvironment::live());
    AuthManager auth([](auto done) { done(std::nullopt); });
    // The window opens on the router's page, so it is chosen before the view is built. Otherwise
    // pageContent() would not be the sources page and the cast below would give null.
    SettingsRouter::shared().setPage(SettingsPage::sources);
    SettingsView view(engine, nullptr, auth, {});
    view.show();
    auto* page = qobject_cast<SourcesTab*>(view.pageContent());
    ASSERT_NE(page, nullptr);

    QWidget* slot = page->commerceMemorySlot();
    EXPECT_FALSE(slot->isHidden());
    auto* card = slot->findChild<SettingsCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->label()->accessibleName(), "Commerce memory");
    ASSERT_NE(page->linkWalletSection(), nullptr);
    ASSERT_NE(page->commerceMemorySection(), nullptr);
    EXPECT_TRUE(card->isAncestorOf(page->linkWalletSection()));
    EXPECT_TRUE(card->isAncestorOf(page->commerceMemorySection()));

    // Nothing changed since the page was made, so only the forced load of showing reads the card.
    EXPECT_TRUE(waitUntil([&] { return page->state().fields().meCardHandles == QStringList{"+1 555 010 0199"}; }));
    EXPECT_EQ(page->state().fields().texting, (PurchaseLinkDelivery::SettingsState{user, true, "+1 555 010 0199"}));
    // The card redraws in the turn after the reading.
    OVLabel* caption = page->commerceMemorySection()->handleRow()->detailLabel();
    EXPECT_TRUE(waitUntil([&] { return caption->text() == "From your contact card. Links go only here."; }))
        << caption->text().toStdString();
    // The Link rows head the card (here without a row, so empty).
    EXPECT_LE(page->linkWalletSection()->geometry().bottom() + 1, page->commerceMemorySection()->y());
    // Lets background tasks end while the view, the engine and the fake contacts are still alive,
    // as they are locals of this test.
    QThreadPool::globalInstance()->waitForDone();
    // The router is shared by the whole process, so the sources page would otherwise stay selected
    // for the tests that run after this one.
    SettingsRouter::shared().setPage(SettingsPage::behavior);
}

} // namespace
} // namespace orvane
