/*
 * Drives the right panel and the widgets inside it with real mouse clicks and turns of the event
 * loop, while the clock, the health reply, the contacts and the draft handlers stay under the
 * test's control. PanelFixture builds inputs, hands them to the panel and logs what the callbacks
 * receive as short strings, so a test compares one list to see both what was called and in which
 * order. CardFixture hosts a single card and holds back the handle lookup until the test releases
 * it. Redraws need the event loop, so the helpers process events before a test reads a widget.
 */
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/GoingQuietNudge.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/panel/PinnedPersonCard.h"
#include "canvas/panel/SourcesSummary.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineClient.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/TierCheckView.h"
#include "uikit/ElidedLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVStatusDot.h"

#include "FakeClock.h"
#include "FakeContacts.h"
#include "FakeFlagSender.h"
#include "FakeMessageComposer.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "RecordingDesktop.h"
#include "WaitUntil.h"
#include "graph/OAuthHealth.h"
#include "graph/Relationship.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Fixed at noon UTC so that day counts never depend on when or where the tests run. The fake clock
// starts here, and a card shown on its own takes it as its present moment.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

// Fills in just the fields these tests read. The ring goes into the effective tier and the plain
// tier stays unset; the last contact is 20 days before kNow unless a test changes it.
Relationship person(const QString& id, const QString& name, qint64 ring = 2)
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("whatsapp");
    r.display_name = name;
    r.effective_tier = ring;
    r.last_interaction_ts = kNow.addDays(-20).toString(Qt::ISODate);
    return r;
}

// The panel over a signed-in world model whose health reads are held, an idle engine client and fake stores.
struct PanelFixture {
    // Members are built in declaration order and destroyed in reverse, and several of them hold
    // pointers or references to earlier ones. Keep the clock, stores, world and engine above the
    // panel, or it would outlive what it points to.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    NotificationBus bus;
    FakeFlagSender tierSender;
    AccuracyFlagStore tierFlags{tierSender.send(), tierSender.accountReader(), bus};
    // Health requests that have not been answered yet. Its size tells how often the world asked,
    // and calling an entry plays the server's reply. It stands above the world because the hook
    // that fills it belongs to that object.
    QList<CanvasWorldModel::HealthCompletion> healthFetches;
    // hooks() runs here while the fixture is still half built. That works because it only stores
    // lambdas that capture this; it must not read members declared further down.
    CanvasWorldModel world{
        hooks(),
        [] {
            // The token's subject is the same "user-1" that the currentAccount hook returns, so
            // the session and the account agree.
            return std::optional(AuthSessionSnapshot{JwtBuilder().sub("user-1").token(), "r", "s", "1"});
        },
        clock};
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    CanvasRightPanel panel{{clock, QLocale(QLocale::English, QLocale::UnitedStates), &tierFlags, &vocabulary}};
    // The shared log of the panel's callbacks, such as "pin:cy" or "unpin". Nothing clears it, so
    // each expectation lists all that has happened since the fixture was made.
    QStringList calls;
    // Ann is on ring 2, Bob on 3 and Cy on 4. Tests pick them by index, so the order matters, and
    // may edit an entry before calling setInputs.
    QList<Relationship> people{person("ann", "Ann Lee"), person("bob", "Bob Stone", 3), person("cy", "Cy Moss", 4)};

    // The graph setup completion is dropped, so set-up never arrives in these tests; only the
    // health request is kept for a later answer. The remaining hooks do nothing or return a
    // constant.
    CanvasWorldModel::Hooks hooks()
    {
        CanvasWorldModel::Hooks h;
        h.fetchGraphSetup = [](CanvasWorldModel::GraphSetupCompletion) {};
        h.currentAccount = [] { return std::optional<QString>("user-1"); };
        h.onGraphReady = [] {};
        h.graphRequest = [] { return qint64(0); };
        h.advanceSetup = [] {};
        h.fetchHealth = [this](CanvasWorldModel::HealthCompletion done) { healthFetches << std::move(done); };
        h.fetchStatus = [] {};
        return h;
    }

    // Builds a complete set of inputs each time, so an argument left out means nobody pinned or
    // nobody going quiet, not "as before". The people are copied in, which is why a change to them
    // shows only after another call.
    void setInputs(std::optional<QString> pinned, std::optional<Relationship> quiet = std::nullopt)
    {
        RightPanelInputs in;
        in.relationships = people;
        // The lookup holds just the fixture's three people, so pinning another id exercises the
        // case of a person who is not in the graph.
        for (const Relationship& r : people)
            in.byID.insert(r.peer_id, r);
        in.goingQuiet = quiet;
        in.pinnedPersonId = pinned;
        // Ann shares 3 channels with Bob and 5 with Cy. Bob is stored first, so a list that puts
        // Cy first must have been sorted by count.
        in.coChannelNeighbors = {{"ann", {{"bob", 3}, {"cy", 5}}}};
        in.world = &world;
        in.engine = &engine;
        // The callbacks write to the log and change no input. A click on a pin or dismiss control
        // therefore leaves the panel as it was, and a test can go on clicking the same widgets.
        in.onPin = [this](const std::optional<QString>& id) { calls << (id ? "pin:" + *id : QStringLiteral("unpin")); };
        in.onOpenProfile = [this](const Relationship& r) { calls << "profile:" + r.peer_id; };
        in.onFind = [this] { calls << "find"; };
        in.onDismissQuiet = [this](const Relationship& r) { calls << "dismiss:" + r.peer_id; };
        panel.setInputs(std::move(in));
        QCoreApplication::processEvents();
    }

    void showPanel()
    {
        // Keeps the panel's own width, which the margin checks measure against, and sets just the
        // height.
        panel.resize(panel.width(), 900);
        panel.show();
        QCoreApplication::processEvents();
    }

    // A left click at `at` in `target` (its middle by default), given to the widget a user's click would reach
    // there: children that let clicks through are skipped.
    static void clickOn(QWidget* target, std::optional<QPoint> at = std::nullopt)
    {
        QWidget* top = target->window();
        // Positions go through window coordinates because the widget that is hit may be a child, a
        // parent or a sibling of the target. The point is mapped into the window to search, then
        // back into the widget found.
        const QPoint pos = target->mapTo(top, at.value_or(target->rect().center()));
        QWidget* hit = top->childAt(pos);
        // childAt returns null where no child covers the point; the click then belongs to the
        // window itself.
        if (!hit)
            hit = top;
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(top, pos));
        QCoreApplication::processEvents();
    }
};

TEST(CanvasRightPanel, ThePlaceholderShowsWithoutAPinnedPersonInByID)
{
    PanelFixture f;
    f.showPanel();
    // Two ways to have no card: no pin at all, and a pin whose id is missing from byID. The second
    // must show the placeholder yet leave the pin in the inputs.
    for (const std::optional<QString>& pin : {std::optional<QString>(), std::optional<QString>("left-the-graph")}) {
        f.setInputs(pin);
        EXPECT_FALSE(f.panel.placeholder()->isHidden());
        EXPECT_EQ(f.panel.placeholder()->text(), QStringLiteral("Click a person and they open here."));
        // The card may not have been created yet, so a null pointer counts as hidden too.
        EXPECT_TRUE(!f.panel.pinnedCard() || f.panel.pinnedCard()->isHidden());
        EXPECT_EQ(f.panel.inputs().pinnedPersonId, pin) << "the panel never clears the pin";
    }
    EXPECT_TRUE(f.calls.isEmpty());

    f.setInputs(QStringLiteral("ann"));
    EXPECT_TRUE(f.panel.placeholder()->isHidden());
    ASSERT_NE(f.panel.pinnedCard(), nullptr);
    EXPECT_FALSE(f.panel.pinnedCard()->isHidden());
    EXPECT_EQ(f.panel.pinnedCard()->person().peer_id, QStringLiteral("ann"));
}

// The pinned slot is listed even with nobody pinned, since it also holds the placeholder. Passing
// Bob as the quiet person adds exactly one entry, between that slot and the space, and moves
// nothing else.
TEST(CanvasRightPanel, SectionsInOrderWithTheNudgeOnlyWhileSet)
{
    PanelFixture f;
    f.showPanel();
    f.setInputs(std::nullopt);
    EXPECT_EQ(f.panel.shownSections(), (QStringList{"rightPanel.noticed", "rightPanel.pinnedSlot", "space",
                                                    "rightPanel.yourWorld", "sourcesSummary"}));
    f.setInputs(std::nullopt, f.people[1]);
    EXPECT_EQ(f.panel.shownSections(), (QStringList{"rightPanel.noticed", "rightPanel.pinnedSlot", "goingQuiet",
                                                    "space", "rightPanel.yourWorld", "sourcesSummary"}));
}

TEST(CanvasRightPanel, OneClickAnywhereOnTheCapsuleFindsOnce)
{
    PanelFixture f;
    f.showPanel();
    f.setInputs(std::nullopt);
    PanelButton* capsule = f.panel.searchButton();
    auto* chip = capsule->findChild<QWidget*>(QStringLiteral("rightPanel.searchChip"));
    ASSERT_NE(chip, nullptr);
    // The chip lies inside the capsule, so a click handled by both would log "find" twice.
    // Comparing the whole list catches that as well as a click that is lost.
    PanelFixture::clickOn(chip);
    EXPECT_EQ(f.calls, QStringList{"find"});
    // A second spot, near the left edge and away from the chip, must add exactly one more entry.
    PanelFixture::clickOn(capsule, QPoint(4, 15));
    EXPECT_EQ(f.calls, (QStringList{"find", "find"}));
}

TEST(CanvasRightPanel, EachShowAsksForOneUnforcedHealthRefresh)
{
    PanelFixture f;
    f.setInputs(std::nullopt);
    EXPECT_TRUE(f.healthFetches.isEmpty()) << "not before it is shown";
    f.showPanel();
    ASSERT_EQ(f.healthFetches.size(), 1);
    // Taking the request off the list before answering it leaves the list empty, so the next check
    // sees only new requests. The empty OAuthHealth still counts as a success.
    f.healthFetches.takeFirst()(OAuthHealth{});
    QCoreApplication::processEvents();
    // Unforced: a fresh success keeps the next showing from asking the server.
    f.panel.hide();
    f.panel.show();
    EXPECT_TRUE(f.healthFetches.isEmpty());
    // The fake clock moves only here. The showing above happened at age zero and asked nothing; at
    // 31 seconds the same success is too old, and showing the panel asks again.
    f.clock->advance(31s);
    f.panel.hide();
    f.panel.show();
    EXPECT_EQ(f.healthFetches.size(), 1);
    f.setInputs(std::nullopt);
    EXPECT_EQ(f.healthFetches.size(), 1) << "a redraw is not a showing";
}

TEST(PinnedPersonCard, ActionsLeaveThroughTheCallbacks)
{
    PanelFixture f;
    f.showPanel();
    f.setInputs(QStringLiteral("ann"));
    PinnedPersonCard* card = f.panel.pinnedCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->tierCheck()->relationship().peer_id, QStringLiteral("ann"));

    // Most shared channels first.
    ASSERT_EQ(card->mightKnowRows().size(), 2);
    // Cy leads with 5 shared channels against Bob's 3, so row 0 pins Cy. The callback only logs,
    // so Ann's card stays up for the clicks below, where the name and the profile button both open
    // her profile.
    PanelFixture::clickOn(card->mightKnowRows()[0]);
    PanelFixture::clickOn(card->nameButton());
    PanelFixture::clickOn(card->profileButton());
    PanelFixture::clickOn(card->unpinButton());
    EXPECT_EQ(f.calls, (QStringList{"pin:cy", "profile:ann", "profile:ann", "unpin"}));
}

// A card of its own in a window, over handles the service gives (none: the service could not be asked).
struct CardFixture {
    // Owns the card through Qt's parent link, which is why the card is held as a plain pointer and
    // never deleted by hand.
    QWidget window;
    PinnedPersonCard* card = nullptr;
    // An empty list differs from no value: the service answered and knows no handle. The card then
    // says something else than when the service could not be reached.
    std::optional<QStringList> serviceHandles;
    QStringList asked;
    // The service's answer, held until the test lets it go.
    std::function<void(std::optional<QStringList>)> pending;

    CardFixture()
    {
        card = new PinnedPersonCard(nullptr, nullptr, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(card);
        window.resize(274, 600);
    }

    // Can be called again with another person on the same card. The content is worked out at kNow
    // in the C locale, so its texts do not follow the machine's settings.
    void show(const Relationship& person)
    {
        PinnedPersonCard::Actions actions;
        actions.fetchHandles = [this](const Relationship& r, std::function<void(std::optional<QStringList>)> done) {
            // Noted when the card asks, not when the answer is given, so a second lookup shows up
            // even while the first is pending.
            asked << r.peer_id;
            pending = std::move(done);
        };
        card->setPerson(person, PinnedCardContent::of(person, {}, {}, kNow, QLocale::c()), actions);
        window.show();
        QCoreApplication::processEvents();
    }

    // Clicks Message, lets the service answer, and waits for what the card says of it.
    QString message()
    {
        PanelFixture::clickOn(card->messageButton());
        // The lookup is still held at this point, so the button must be off. The second click goes
        // to a disabled button, and the count of lookups must stay at one.
        EXPECT_FALSE(card->messageButton()->isEnabled()) << "one draft at a time";
        PanelFixture::clickOn(card->messageButton());
        EXPECT_EQ(asked.size(), 1);
        // Calling an empty std::function would throw. If the card never asked, this returns an
        // empty text and lets the expectations report the failure.
        if (!pending)
            return {};
        // Empties the held callback before calling it, so it can run only once and a new lookup
        // started from inside the call would not be overwritten.
        std::exchange(pending, {})(serviceHandles);
        // The draft is finished some time after the answer, and the button coming back on marks
        // the end. Twenty seconds is the limit of the wait, not a delay.
        EXPECT_TRUE(waitUntil([&] { return card->messageButton()->isEnabled(); }, std::chrono::seconds(20)));
        // A hidden label may still hold text, so only a visible one counts as something the card
        // said.
        return card->draftNoteLabel()->isVisible() ? card->draftNoteLabel()->text() : QString();
    }
};

// "Message" opens a draft to the person in this desktop's texting or mail app, through the drafts layer, and says
// what came of it; where nothing opens drafts it says how to get there instead.
TEST(PinnedPersonCard, MessageDraftsToThePersonThroughThisDesktopsAppsAndSaysWhatCameOfIt)
{
    using Draft = FakeMessageComposer::Draft;
    const QString phone = QStringLiteral("+14155550100");
    const QString mail = QStringLiteral("ann@example.com");
    // One desktop and one person's handles per row. The flags texting and mailApp say which
    // handlers exist, while opens says whether a draft that was handed over really opens. The row
    // expects both the drafts handed over and the note shown.
    const struct Row {
        const char* what;
        std::optional<QStringList> service;
        std::optional<QString> inAddressBook;
        bool texting;
        bool mailApp;
        bool opens;
        QList<Draft> drafts;
        const char* note;
    } rows[] = {
        {"a number, a texting app",
         QStringList{phone, mail},
         {},
         true,
         true,
         true,
         {Draft{phone, {}, {}}},
         "Draft opened in KDE Connect. You send it."},
        {"a number and an address, only a mail app",
         QStringList{phone, mail},
         {},
         false,
         true,
         true,
         {Draft{mail, {}, {}}},
         "Draft opened in your mail app. You send it."},
        {"only a number, only a mail app",
         QStringList{phone},
         {},
         false,
         true,
         true,
         {},
         "Nothing on this computer writes to Ann’s number or address. Pair your phone with KDE Connect, or set a "
         "default mail app."},
        {"none from the service, one in the address book",
         QStringList{},
         mail,
         true,
         true,
         true,
         {Draft{mail, {}, {}}},
         "Draft opened in your mail app. You send it."},
        {"none anywhere",
         QStringList{},
         {},
         true,
         true,
         true,
         {},
         "Nembry knows no phone number or e-mail address for Ann. Add one to their card in your contacts app, then "
         "press Message again."},
        {"the service out of reach",
         std::nullopt,
         {},
         true,
         true,
         true,
         {},
         "Couldn’t reach Nembry for Ann’s number or address. Try again in a moment."},
        {"the app fails",
         QStringList{phone},
         {},
         true,
         true,
         false,
         {Draft{phone, {}, {}}},
         "No app on this computer opened the draft. Pair your phone with KDE Connect, or set a default mail app."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh fakes for each row keep drafts and lookups from adding up. They are declared
        // before the card fixture, so they are in place when the card is built and are still there
        // when it is destroyed.
        FakeMessageComposer::Installed composer;
        composer.fake->textingHandler = row.texting;
        composer.fake->mailHandler = row.mailApp;
        composer.fake->opens = row.opens;
        FakeContacts::Installed contacts;
        // The address book answers with one entry holding the mail address in its second list, or
        // with no entry at all.
        contacts.fake->answer = row.inAddressBook ? QList{ContactHandles{{}, {*row.inAddressBook}}}
                                                  : QList<ContactHandles>{};
        CardFixture f;
        f.serviceHandles = row.service;
        f.show(person("ann", "Ann Lee"));
        ASSERT_TRUE(f.card->messageButton()->isVisible());
        // At least one handler exists in each row, so the card starts without a sentence and the
        // note can only come from pressing the button.
        EXPECT_FALSE(f.card->draftNoteLabel()->isVisible());

        EXPECT_EQ(f.message(), QString::fromUtf8(row.note));
        EXPECT_EQ(f.asked, QStringList{"ann"});
        // The row where the app fails still expects one draft: it was handed over, and the failure
        // came afterwards. With only a number and only a mail app, nothing is handed over.
        EXPECT_EQ(composer.fake->drafts, row.drafts);
        // The address book is asked once, by display name, in each row, including those where the
        // service already gave handles.
        EXPECT_EQ(contacts.fake->fetchedNames(), QStringList{"Ann Lee"});

        // Another person: the note was about Ann.
        f.show(person("bob", "Bob Stone"));
        EXPECT_FALSE(f.card->draftNoteLabel()->isVisible());
    }

    // Nothing here opens a draft: no button, and the sentence says what would.
    FakeMessageComposer::Installed composer;
    // With both handlers off the card needs no lookup: the button is gone as soon as the person is
    // shown, and the sentence takes its place.
    composer.fake->textingHandler = false;
    composer.fake->mailHandler = false;
    CardFixture f;
    f.show(person("ann", "Ann Lee"));
    EXPECT_FALSE(f.card->messageButton()->isVisible());
    EXPECT_TRUE(f.card->draftNoteLabel()->isVisible());
    EXPECT_EQ(f.card->draftNoteLabel()->text(),
              "To write to Ann from here, pair your phone with KDE Connect or set a default mail app.");
}

// The live drafts layer over this desktop's own handlers: KDE Connect's "sms:" handler there, or nothing at all.
TEST(PinnedPersonCard, MessageReachesTheDesktopsTextingHandler)
{
    FakeContacts::Installed contacts;
    {
        RecordingDesktop desktop;
        // Registers a handler for the "sms" scheme and none for mail, so the number can only leave
        // as a text message.
        desktop.handler(QStringLiteral("sms"));
        CardFixture f;
        // Written with spaces, brackets and a hyphen on purpose. The link handed over below
        // carries +14155550100, so the number is reduced to its plus sign and digits on the way.
        f.serviceHandles = QStringList{QStringLiteral("+1 (415) 555-0100")};
        f.show(person("ann", "Ann Lee"));
        EXPECT_EQ(f.message(), QStringLiteral("Draft opened in KDE Connect. You send it."));
        // The note follows the opener's settle time; the handler itself may write its log a moment later.
        EXPECT_TRUE(waitUntil([&] { return !desktop.handed().isEmpty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(desktop.handed(), QStringList{"sms:+14155550100?body="});
    }
    // A second desktop with no handler, made after the first one's block has ended so that the
    // earlier handler cannot answer for it.
    RecordingDesktop bare;
    CardFixture f;
    f.show(person("ann", "Ann Lee"));
    EXPECT_FALSE(f.card->messageButton()->isVisible());
    EXPECT_EQ(f.card->draftNoteLabel()->text(),
              "To write to Ann from here, pair your phone with KDE Connect or set a default mail app.");
    EXPECT_TRUE(bare.handed().isEmpty());
}

// Whichever line shows, the card keeps the column's margin on both sides (the sentence wraps rather than widen it)
// and so does the nudge below it.
TEST(PinnedPersonCard, TheDraftSentenceWrapsInsideTheColumn)
{
    FakeMessageComposer::Installed composer;
    // Without handlers the card shows its long sentence, the line most likely to push the column
    // wider. Cy is passed as the quiet person so that the nudge is there to measure too.
    composer.fake->textingHandler = false;
    composer.fake->mailHandler = false;
    PanelFixture f;
    f.showPanel();
    f.setInputs(QStringLiteral("ann"), person("cy", "Cy Moss", 4));
    QCoreApplication::processEvents();
    PinnedPersonCard* card = f.panel.pinnedCard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->draftNoteLabel()->isVisible());
    for (QWidget* shown :
         {static_cast<QWidget*>(card), f.panel.findChild<QWidget*>(QStringLiteral("rightPanel.pinnedSlot")),
          static_cast<QWidget*>(f.panel.findChild<GoingQuietNudge*>())}) {
        ASSERT_NE(shown, nullptr);
        // mapTo puts the three widgets, which sit at different depths, into the panel's own
        // coordinates, so one margin of 14 pixels fits them all.
        const QRect placed(shown->mapTo(&f.panel, QPoint(0, 0)), shown->size());
        EXPECT_GE(placed.left(), 14) << shown->objectName().toStdString();
        // QRect::right() is the last pixel inside, one less than the edge: a box at 14 that is 100
        // wide has right() 113 and ends at 114. Hence the added one.
        EXPECT_LE(placed.right() + 1, f.panel.width() - 14) << shown->objectName().toStdString();
    }
}

TEST(PinnedPersonCard, KeepsItsRingCheckAcrossRedrawsAndShowsKnownForChips)
{
    PanelFixture f;
    ExpertiseItem climbing;
    climbing.id = "e1";
    climbing.domain = "Climbing";
    climbing.level = "professional";
    // Copies the first item, so the two differ only in the fields set below. The level
    // "grandmaster" is not one the chip knows: the chip still appears, with its domain and no
    // level.
    ExpertiseItem odd = climbing;
    odd.id = "e2";
    odd.domain = "Baking";
    odd.level = "grandmaster";
    f.people[0].expertise = QList<ExpertiseItem>{climbing, odd};
    f.showPanel();
    f.setInputs(QStringLiteral("ann"));
    PinnedPersonCard* card = f.panel.pinnedCard();
    ASSERT_NE(card, nullptr);
    const QList<ExpertiseChip*> chips = card->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->level(), QStringLiteral("Professional"));
    EXPECT_EQ(chips[1]->domain(), QStringLiteral("Baking"));
    EXPECT_EQ(chips[1]->level(), std::nullopt);

    // Keeps the pointer to compare after the redraw. The check belongs to the person, so redrawing
    // Ann must not replace it.
    TierCheckView* check = card->tierCheck();
    f.engine.setFeatureMigrationStatus(QStringLiteral("running"));
    // The changed count proves that the second setInputs really redrew the card; without it, an
    // unchanged check could simply mean that nothing happened.
    f.people[0].msg_count_lifetime = 7;
    f.setInputs(QStringLiteral("ann"));
    EXPECT_EQ(card->tierCheck(), check) << "the same person keeps the check";
    EXPECT_EQ(card->findChild<QLabel*>("pinnedCard.stat.msgs")->text(), QStringLiteral("7"));
}

TEST(GoingQuietNudge, DismissOnlyDismissesAndTheRestPins)
{
    PanelFixture f;
    f.showPanel();
    f.setInputs(std::nullopt, f.people[1]);
    GoingQuietNudge* nudge = f.panel.nudge();
    ASSERT_FALSE(nudge->isHidden());
    EXPECT_EQ(nudge->content().title, QStringLiteral("Bob is going quiet"));
    // The dismiss button sits on a nudge that is itself clickable. The log must hold the dismissal
    // alone, which shows that the click did not also pin Bob.
    PanelFixture::clickOn(nudge->dismissButton());
    EXPECT_EQ(f.calls, QStringList{"dismiss:bob"});
    // Title and reason are two separate children, and a click on either must pin exactly once. The
    // nudge is still there because the dismissal was only logged.
    PanelFixture::clickOn(nudge->findChild<QWidget*>("goingQuiet.title"));
    PanelFixture::clickOn(nudge->findChild<QWidget*>("goingQuiet.reason"));
    EXPECT_EQ(f.calls, (QStringList{"dismiss:bob", "pin:bob", "pin:bob"}));
}

TEST(SourcesSummary, RowsInTheirInkAndTheHealthReplyReplacesTheWaitingText)
{
    PanelFixture f;
    f.setInputs(std::nullopt);
    f.showPanel();
    // Collects the texts of the labels sharing an object name, in child order. It looks them up
    // afresh on each call, because the reply replaces the waiting label with rows.
    auto texts = [&](const char* name) {
        QStringList out;
        for (const QLabel* l : f.panel.sourcesSummary()->findChildren<QLabel*>(name))
            out << l->text();
        return out;
    };
    EXPECT_EQ(texts("sourcesSummary.empty"), QStringList{"Checking sources…"});

    SourceHealth live;
    live.source = "imessage";
    live.connected = true;
    SourceHealth paused;
    // The connected flag is left at its default here; with 4 messages already read, the row says
    // "paused".
    paused.source = "whatsapp";
    paused.messages_count = 4;
    ASSERT_EQ(f.healthFetches.size(), 1);
    f.healthFetches.takeFirst()(OAuthHealth{{live, paused}});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts("sourcesSummary.empty").isEmpty());
    EXPECT_EQ(texts("sourcesSummary.rowName"), (QStringList{"iMessage", "WhatsApp"}));
    EXPECT_EQ(texts("sourcesSummary.rowState"), (QStringList{" · connected", " · paused"}));
    const auto labels = f.panel.sourcesSummary()->findChildren<OVLabel*>("sourcesSummary.rowState");
    const auto dots = f.panel.sourcesSummary()->findChildren<OVStatusDot*>();
    ASSERT_EQ(labels.size(), 2);
    ASSERT_EQ(dots.size(), 2);
    // State is shown twice and must agree: a connected source has the stronger ink and a live dot,
    // a paused one the muted ink and a dot that is not live.
    EXPECT_EQ(labels[0]->textColor(), OVPalette::inkSecondary());
    EXPECT_TRUE(dots[0]->isLive());
    EXPECT_EQ(labels[1]->textColor(), OVPalette::inkMuted());
    EXPECT_FALSE(dots[1]->isLive());
}

// A Gmail account's long address gives up its middle; the state after it stays whole inside the panel.
TEST(SourcesSummary, ALongNameIsElidedAndItsStateNeverCut)
{
    PanelFixture f;
    f.setInputs(std::nullopt);
    f.showPanel();
    SourceHealth second;
    // Long enough that the name and its state cannot both fit in one row, which forces the name to
    // give way.
    second.source = "gmail:a.rather.long.address.for.a.second.account@example.com";
    second.connected = true;
    ASSERT_EQ(f.healthFetches.size(), 1);
    f.healthFetches.takeFirst()(OAuthHealth{{second}});
    // The redraw, then its layout.
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
    auto* name = f.panel.sourcesSummary()->findChild<ElidedLabel*>("sourcesSummary.rowName");
    auto* state = f.panel.sourcesSummary()->findChild<OVLabel*>("sourcesSummary.rowState");
    ASSERT_TRUE(name && state);
    EXPECT_TRUE(name->isElided());
    EXPECT_EQ(state->text(), QStringLiteral(" · connected"));
    // A label narrower than its size hint would cut its text, so the state must get at least the
    // width it asks for.
    EXPECT_GE(state->width(), state->sizeHint().width());
    const QRect placed(state->mapTo(&f.panel, QPoint(0, 0)), state->size());
    EXPECT_LE(placed.right() + 1, f.panel.width() - 14);
    // The state must start at or after the name's right edge; otherwise the two could each look
    // right alone and still overlap.
    EXPECT_GE(placed.left(), name->mapTo(&f.panel, QPoint(name->width(), 0)).x());
}

} // namespace
} // namespace orvane
