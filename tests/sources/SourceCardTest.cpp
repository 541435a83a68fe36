/*
 * Tests how a source's card looks and behaves. SourceCardLook works out what to show from the
 * settings store, the edition and the connection, SourceCard draws it, and smaller tests cover the
 * health line, the icon cache and the lifecycle badge. Store takes the server's place by holding
 * the completions of reads and saves, so a test can stop the settings store at a chosen moment.
 * Time comes from a fixed instant or a fake clock, and tests that depend on installed apps set up
 * FakeLocalSourceApps first.
 */
#include "sources/SourceCard.h"
#include "sources/GmailAccountTile.h"
#include "sources/SourceCardLook.h"
#include "sources/SourceIcon.h"
#include "sources/SourceLifecycleBadge.h"
#include "sources/SourceSettingsStore.h"

#include "platform/gui/AppIconProvider.h"
#include "settings/SettingsSwitch.h"
#include "uikit/OVLabel.h"

#include "FakeClock.h"
#include "FakeLocalSourceApps.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using Trailing = SourceCardLook::Trailing;
using Switches = SourceSettingsStore::Switches;

// Ages in the health line are measured from this instant. It is fixed and in UTC, so an expected
// text such as "synced 4m ago" stays true whenever the test runs.
const QDateTime kCardNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);

// A store in one of the states a card meets: reads and saves are answered by hand.
struct Store {
    // loading leaves the first read unanswered and failed answers it with no value; the other
    // three answer it with six switches on. recorded and unrecorded differ only in the flag passed
    // along, and flippedOff adds a local change to WhatsApp after the read.
    enum class State { loading, failed, recorded, unrecorded, flippedOff };

    // Both lists come before the store because members are built in declaration order and the
    // store's callbacks append to them. Those callbacks capture this, so a Store must stay where
    // it was built.
    QList<SourceSettingsStore::Completion> reads;
    // No test here calls these completions, so a save stays pending once it has started. The size
    // of the list tells how many saves were asked for.
    QList<SourceSettingsStore::Completion> puts;
    // The save callback drops the switches it is given: tests see that a save started, not what it
    // contained. The third callback does nothing.
    SourceSettingsStore store{
        [this](SourceSettingsStore::Completion done) { reads.append(std::move(done)); },
        [this](const Switches&, SourceSettingsStore::Completion done) { puts.append(std::move(done)); }, [] {}};

    explicit Store(State state)
    {
        // Has to come before the switch below: it makes the store ask for a read, and takeLast()
        // needs that completion to be in the list already.
        store.refresh();
        // These are the six keys of SourceDescriptor::switchKeys(). A source without a switch of
        // its own, such as chrome_ext, has no entry.
        const Switches on{{"imessage", true}, {"whatsapp", true}, {"ios_calls", true},
                          {"contacts", true}, {"browser", true},  {"tabs", true}};
        switch (state) {
        // The completion stays in reads, so the store keeps waiting for the rest of the test.
        case State::loading:
            return;
        case State::failed:
            reads.takeLast()(std::nullopt);
            return;
        case State::recorded:
        // Shares the recorded answer, since the flip below starts from a choice that has already
        // been read.
        case State::flippedOff:
            reads.takeLast()(SourceSettings{true, on});
            break;
        // The same switches arrive as for a recorded choice, but the false flag says that none was
        // recorded. The card then shows a toggle that cannot be used.
        case State::unrecorded:
            reads.takeLast()(SourceSettings{false, on});
            break;
        }
        // Runs once the read is answered, so the flip overrides a loaded value. The loading and
        // failed cases have already returned.
        if (state == State::flippedOff)
            store.flip(QStringLiteral("whatsapp"),
                       false); // the save is still on its way
    }
};

// Builds a connected WhatsApp record with just a message count. Sync time, last error and backfill
// job stay unset, so a test adds the piece it wants to see.
SourceHealth health(qint64 count = 12)
{
    SourceHealth h;
    h.source = QStringLiteral("whatsapp");
    h.connected = true;
    h.messages_count = count;
    return h;
}

// The trailing slot follows the switch key and the store's progress: a toggle once the read is
// answered, a checking mark while it is pending, nothing after it failed, and the card's actions
// for a source that has no switch.
TEST(SourceCardLook, FollowsTheStoreTheEditionAndTheConnection)
{
    FakeLocalSourceApps::Installed apps; // every source's app is here
    using S = Store::State;
    struct Case {
        const char* name;
        S store;
        std::optional<QString> key;
        bool connected;
        OrvaneProduct product;
        bool shown;
        Trailing trailing;
        // Kept apart from dimmed because the two move separately. While the store loads, the
        // switch is disabled but the card is not dimmed; without a connection the card is dimmed
        // but the switch still works.
        bool switchEnabled;
        bool dimmed;
        // Each row passes "Active" in. The flipped-off row expects "Off", because the look
        // replaces the text before the save has come back.
        std::optional<QString> detail;
        // False for a source without a switch, whose actions take the trailing slot instead, and
        // for one flipped off, whose actions disappear.
        bool actionsBelow;
        // A health record is passed in for each row, so false means the look held it back: the
        // source is not connected or was flipped off.
        bool healthShown;
    };
    const QString wa = QStringLiteral("whatsapp");
    const auto A = OrvaneProduct::all;
    // The edition decides only shown here: chrome_ext under graph is hidden, yet its other fields
    // equal those under all. A key the catalog does not know, such as slack, stays visible.
    const Case cases[] = {
        {"on and connected", S::recorded, wa, true, A, true, Trailing::toggle, true, false, "Active", true, true},
        {"not connected", S::recorded, wa, false, A, true, Trailing::toggle, true, true, "Active", true, false},
        {"flipped off, not saved", S::flippedOff, wa, true, A, true, Trailing::toggle, true, true, "Off", false, false},
        {"store loading", S::loading, wa, true, A, true, Trailing::checking, false, false, "Active", true, true},
        {"read failed", S::failed, wa, true, A, true, Trailing::nothing, false, false, "Active", true, true},
        {"not recorded", S::unrecorded, wa, true, A, true, Trailing::toggle, false, false, "Active", true, true},
        {"no switch key", S::recorded, QStringLiteral("chrome_ext"), true, A, true, Trailing::actions, false, false,
         "Active", false, true},
        {"no key at all", S::recorded, std::nullopt, true, A, true, Trailing::actions, false, false, "Active", false,
         true},
        {"hidden in the edition", S::recorded, QStringLiteral("chrome_ext"), true, OrvaneProduct::graph, false,
         Trailing::actions, false, false, "Active", false, true},
        {"unknown to the catalog", S::recorded, QStringLiteral("slack"), true, OrvaneProduct::graph, true,
         Trailing::actions, false, false, "Active", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per row keeps the flip made for one row out of the next.
        Store store(c.store);
        const SourceCardLook look = SourceCardLook::of({c.key, QStringLiteral("Active"), c.connected, health()},
                                                       store.store, c.product, kCardNow);
        EXPECT_EQ(look.shown, c.shown);
        EXPECT_EQ(look.trailing, c.trailing);
        EXPECT_EQ(look.switchEnabled, c.switchEnabled);
        EXPECT_EQ(look.dimmed, c.dimmed);
        EXPECT_EQ(look.detail, c.detail);
        EXPECT_EQ(look.actionsBelow, c.actionsBelow);
        EXPECT_EQ(look.health.has_value(), c.healthShown);
    }
}

// A source this computer cannot have (WhatsApp's app, or the address book once its service is gone): off, greyed and
// saying so, whatever was chosen for it before, like every other row that cannot read here.
TEST(SourceCardLook, ASourceThisComputerCannotHaveIsOffAndSaysSo)
{
    FakeLocalSourceApps::Installed apps;
    // Set before the looks below are worked out, since they are expected to depend on it.
    apps.fake->absent = {QStringLiteral("whatsapp"), QStringLiteral("contacts")};
    const QString absent = QStringLiteral("Not available on this computer");
    for (const char* key : {"whatsapp", "contacts"}) {
        for (const auto state : {Store::State::flippedOff, Store::State::recorded}) {
            SCOPED_TRACE(std::string(key) + (state == Store::State::recorded ? " stored on" : " stored off"));
            Store store(state);
            const SourceCardLook look = SourceCardLook::of({QString::fromLatin1(key), absent, false, std::nullopt},
                                                           store.store, OrvaneProduct::all, kCardNow);
            EXPECT_EQ(look.trailing, SourceCardLook::Trailing::toggle);
            // In the recorded state the stored switch is on, so false here shows that a missing
            // app wins over the stored choice.
            EXPECT_FALSE(look.switchOn);
            EXPECT_FALSE(look.switchEnabled);
            EXPECT_TRUE(look.dimmed);
            EXPECT_FALSE(look.actionsBelow);
            // The caller's text is kept, and is not replaced by "Off" as it is for a switch the
            // user turned off.
            EXPECT_EQ(look.detail, absent);
        }
    }
    // Data of such a source that reaches the account from elsewhere keeps its switch: it can be turned off.
    Store store(Store::State::recorded);
    // WhatsApp's app is still absent here. Being connected is what gives the switch back its
    // stored value and lets it be used.
    const SourceCardLook arriving = SourceCardLook::of({QStringLiteral("whatsapp"), QStringLiteral("Active"), true,
                                                        std::nullopt},
                                                       store.store, OrvaneProduct::all, kCardNow);
    EXPECT_TRUE(arriving.switchOn);
    EXPECT_TRUE(arriving.switchEnabled);
}

// The card as drawn: the address book's service gone, a stored "on" shows an unchecked switch that takes no click.
TEST(SourceCard, ContactsWithoutTheirServiceShowAGreyedSwitch)
{
    FakeLocalSourceApps::Installed apps;
    apps.fake->absent = {QStringLiteral("contacts")};
    // Declared before the card, so it is destroyed after it.
    Store store(Store::State::recorded);
    SourceCardContent content;
    content.icon = QStringLiteral("person.crop.circle.fill");
    content.name = QStringLiteral("Contacts");
    content.detail = QStringLiteral("Not available on this computer");
    content.connected = false;
    content.sourceKey = QStringLiteral("contacts");
    SourceCard card(content, new QWidget, store.store);
    card.show();
    ASSERT_NE(card.switchControl(), nullptr);
    EXPECT_FALSE(card.switchControl()->isChecked());
    EXPECT_FALSE(card.switchControl()->isEnabled());
    EXPECT_TRUE(card.iconView()->dimmed());
    EXPECT_EQ(card.detailLabel()->text(), "Not available on this computer");
    // Qt does not pass mouse presses on to a disabled widget. The empty list of saves then proves
    // that the click did not reach the store.
    QTest::mouseClick(card.switchControl(), Qt::LeftButton);
    EXPECT_TRUE(store.puts.isEmpty());
}

TEST(SourceCardLook, LifecycleFollowsTheEditionAndUnkeyedCardsShip)
{
    Store store(Store::State::recorded);
    // Store, connection and detail are the same for each call, so a different result can only come
    // from the key or the edition.
    const auto lifecycle = [&](std::optional<QString> key, OrvaneProduct product) {
        return SourceCardLook::of({key, std::nullopt, true, std::nullopt}, store.store, product, kCardNow).lifecycle;
    };
    EXPECT_EQ(lifecycle(QStringLiteral("chrome_ext"), OrvaneProduct::commerce), SourceLifecycle::inDevelopment);
    EXPECT_EQ(lifecycle(QStringLiteral("imessage"), OrvaneProduct::graph), SourceLifecycle::shipped);
    EXPECT_EQ(lifecycle(std::nullopt, OrvaneProduct::commerce), SourceLifecycle::shipped);
}

// Counts are grouped as the user's locale writes numbers, as the canvas writes its own; the Gmail account tile's line
// is the same text.
TEST(SourceHealthLine, CountsAreGroupedInTheUsersLocale)
{
    // A default-constructed QLocale copies the current default, which setDefault() changes for the
    // whole process. The loop uses EXPECT checks, which do not leave the function when they fail,
    // so the restore at the end is still reached.
    const QLocale before;
    // 999 is the largest count without a separator. 1523 needs one, and German writes it as a
    // point: "1.523 msgs".
    const struct {
        QLocale locale;
        qint64 count;
        const char* text;
    } rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 12202, "12,202 msgs"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 999, "999 msgs"},
        {QLocale(QLocale::German, QLocale::Germany), 1523, "1.523 msgs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Must come before the two lines are built, as they take the default locale in force when
        // they format the count.
        QLocale::setDefault(row.locale);
        EXPECT_EQ(SourceHealthLine::of(health(row.count), kCardNow).count, row.text);
        GmailAccountState account;
        account.messageCount = row.count;
        // Switched-off sync adds a suffix to the tile's line, so 999 messages read "999 msgs ·
        // paused".
        account.syncEnabled = false;
        EXPECT_EQ(GmailAccountTile::countLine(account), QString::fromUtf8(row.text) + " · paused");
    }
    QLocale::setDefault(before);
}

TEST(SourceHealthLine, PiecesFromTheHealthRecord)
{
    // Nothing but a count of zero.
    EXPECT_EQ(SourceHealthLine::of(health(0), kCardNow),
              (SourceHealthLine{std::nullopt, "0 msgs", std::nullopt, std::nullopt}));

    SourceHealth full = health(4821);
    // From 11:55:00.250 to 12:00:00 is 4 minutes and 59.75 seconds. The age is cut to whole
    // minutes, giving 4m and not 5m.
    full.ingestion_state_last_synced_at = QStringLiteral("2026-03-10T11:55:00.250Z");
    full.ingestion_state_last_error = QStringLiteral("Rate limit");
    const SourceHealthLine line = SourceHealthLine::of(full, kCardNow);
    EXPECT_EQ(line.synced, "synced 4m ago");
    // The comma depends on the default locale, which is one reason the locale test has to put back
    // what it changed.
    EXPECT_EQ(line.count, "4,821 msgs");
    // The chip shows a general sentence; the recorded error, "Rate limit", does not appear in it.
    EXPECT_EQ(line.chip, "Sync hit a problem and is retrying.");

    // A last-synced time that does not parse reads as never.
    full.ingestion_state_last_synced_at = QStringLiteral("yesterday");
    EXPECT_EQ(SourceHealthLine::of(full, kCardNow).synced, "synced Never");

    // Blank errors show no chip.
    for (const char* blank : {"", "   ", " \n\t"}) {
        full.ingestion_state_last_error = QString::fromUtf8(blank);
        EXPECT_EQ(SourceHealthLine::of(full, kCardNow).chip, std::nullopt) << blank;
    }

    struct Backfill {
        std::optional<QMap<QString, JSONValue>> progress;
        const char* label;
    };
    // The bracket appears when messages_loaded holds something to show: 250 gives "backfilling
    // (250)", while a null or a record with only chats_scanned gives the bare word. Text is shown
    // as it stands, as with "about 300".
    const Backfill backfills[] = {
        {std::nullopt, "backfilling"},
        {QMap<QString, JSONValue>{{"chats_scanned", JSONValue::int64(3)}}, "backfilling"},
        {QMap<QString, JSONValue>{{"messages_loaded", JSONValue::null()}}, "backfilling"},
        {QMap<QString, JSONValue>{{"messages_loaded", JSONValue::string("")}}, "backfilling"},
        {QMap<QString, JSONValue>{{"messages_loaded", JSONValue::int64(250)}}, "backfilling (250)"},
        {QMap<QString, JSONValue>{{"messages_loaded", JSONValue::string("about 300")}}, "backfilling (about 300)"},
    };
    for (const Backfill& b : backfills) {
        SourceHealth h = health();
        // An active job is what brings the label. The plain record checked after the loop has no
        // job and so no backfill piece.
        h.active_backfill_job = ActiveBackfillJob{QStringLiteral("job"), std::nullopt, b.progress};
        EXPECT_EQ(SourceHealthLine::of(h, kCardNow).backfill, b.label) << b.label;
    }
    EXPECT_EQ(SourceHealthLine::of(health(), kCardNow).backfill, std::nullopt);
}

// A provider that answers from a table and counts the questions.
struct FakeIconProvider : AppIconProvider {
    QMap<QString, QString> installed;
    // Misses are listed as well as hits, so the length shows how often the cache came back to the
    // provider instead of answering itself.
    QStringList asked;
    std::optional<QString> applicationLocation(const QString& bundleID) override
    {
        asked.append(bundleID);
        if (const auto it = installed.constFind(bundleID); it != installed.cend())
            return *it;
        return std::nullopt;
    }
    // Gives the same red square for whatever it is asked. The cache tests need a pixmap that is
    // not null, not a particular picture.
    QPixmap icon(const QString&) override
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::red);
        return pixmap;
    }
};

// Hits and misses age differently. A found icon is still served a day later with the app gone,
// while a miss is trusted for 60 seconds and then looked up again, so an app installed meanwhile
// turns up.
TEST(SourceIconCache, KeepsFoundIconsAndAsksAgainAboutAMissAfterAMinute)
{
    auto provider = std::make_shared<FakeIconProvider>();
    auto clock = std::make_shared<FakeClock>(kCardNow);
    SourceIconCache cache(provider, clock);

    // Without a bundle ID there is nothing to look up, and the provider must not be asked.
    EXPECT_EQ(cache.appIcon(std::nullopt), std::nullopt);
    EXPECT_TRUE(provider->asked.isEmpty());

    provider->installed.insert(QStringLiteral("com.google.Chrome"),
                               QStringLiteral("/usr/share/applications/c.desktop"));
    ASSERT_TRUE(cache.appIcon(QStringLiteral("com.google.Chrome")).has_value());
    clock->advance(std::chrono::hours(24));
    // With the table empty, a second lookup would fail. The icon can now only come from the cache,
    // and the single recorded question confirms it.
    provider->installed.clear();
    EXPECT_TRUE(cache.appIcon(QStringLiteral("com.google.Chrome")).has_value());
    EXPECT_EQ(provider->asked, QStringList{"com.google.Chrome"});

    provider->asked.clear();
    const QString whatsapp = QStringLiteral("net.whatsapp.WhatsApp");
    EXPECT_EQ(cache.appIcon(whatsapp), std::nullopt);
    provider->installed.insert(whatsapp, QStringLiteral("/opt/whatsapp"));
    // The app is installed by now, but at 59 seconds the remembered miss still answers. One more
    // second reaches the limit, and the second question finds it.
    clock->advance(std::chrono::seconds(59));
    EXPECT_EQ(cache.appIcon(whatsapp), std::nullopt);
    EXPECT_EQ(provider->asked.size(), 1);
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(cache.appIcon(whatsapp).has_value());
    EXPECT_EQ(provider->asked.size(), 2);
    // Finding the icon must also clear the remembered miss.
    EXPECT_FALSE(cache.missingSince().contains(whatsapp));
}

TEST(SourceCard, AFlipOffFadesTheCardAndHidesItsActionsAtOnce)
{
    FakeLocalSourceApps::Installed apps; // WhatsApp is here
    Store store(Store::State::recorded);
    SourceCardContent content;
    content.icon = QStringLiteral("bubble.left.and.bubble.right.fill");
    content.name = QStringLiteral("WhatsApp");
    content.detail = QStringLiteral("Active");
    content.connected = true;
    content.health = health();
    content.sourceKey = QStringLiteral("whatsapp");
    // The pointer is kept to follow this very widget while the card is redrawn, and to check at
    // the end that the card still uses it.
    auto* actions = new QWidget;
    SourceCard card(content, actions, store.store);
    card.show();
    ASSERT_NE(card.switchControl(), nullptr);
    EXPECT_TRUE(card.switchControl()->isChecked());
    EXPECT_TRUE(card.switchControl()->isEnabled());
    EXPECT_FALSE(card.iconView()->dimmed());
    EXPECT_TRUE(actions->isVisible());
    EXPECT_NE(card.healthLine(), nullptr);

    card.switchControl()->click();
    // One save has started and is left unanswered, so the changes checked next rest on the local
    // flip and not on a reply from the server.
    ASSERT_EQ(store.puts.size(), 1);
    card.refresh();
    EXPECT_EQ(card.detailLabel()->text(), "Off");
    EXPECT_TRUE(card.iconView()->dimmed());
    EXPECT_EQ(card.iconView()->opacity(), 0.55);
    EXPECT_FALSE(actions->isVisible());
    EXPECT_EQ(card.healthLine(), nullptr);
    EXPECT_FALSE(card.switchControl()->isChecked());

    // On again before the first save came back: the same actions return under the row.
    card.switchControl()->click();
    card.refresh();
    // Refreshing again with nothing changed must not lose the actions widget or hide it.
    card.refresh();
    EXPECT_TRUE(actions->isVisible());
    EXPECT_EQ(card.actions(), actions);
    EXPECT_NE(card.healthLine(), nullptr);
}

// A hidden badge must also report a size of 0 by 0, so that code asking for its size hint reserves
// no space for it.
TEST(SourceLifecycleBadge, OnlyInDevelopmentTakesRoom)
{
    for (SourceLifecycle lifecycle : {SourceLifecycle::shipped, SourceLifecycle::inactive}) {
        SourceLifecycleBadge badge(lifecycle);
        EXPECT_TRUE(badge.isHidden());
        EXPECT_EQ(badge.sizeHint(), QSize(0, 0));
    }
    SourceLifecycleBadge badge(SourceLifecycle::inDevelopment);
    EXPECT_FALSE(badge.isHidden());
    EXPECT_EQ(badge.text(), "In development");
    EXPECT_GT(badge.sizeHint().width(), 12);

    EXPECT_EQ(SourceAvailability(false).text(), "Inactive");
    EXPECT_EQ(SourceAvailability(true).text(), "Active");
}

} // namespace
} // namespace orvane
