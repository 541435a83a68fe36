#include "checkout/ExecutorOrderLedger.h"

#include "foundation/defaults/Defaults.h"

#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kLedgerUser = QStringLiteral("user-1");

PurchaseTerms ledgerTerms(const QString& total)
{
    PurchaseTerms t;
    t.title = QStringLiteral("Lavender soap");
    t.confirmedGrandTotal = total;
    t.currency = QStringLiteral("USD");
    return t;
}

// What is kept, per account and across processes: one record per run from its approval, the charged total once
// placed (never the approved limit in its place), a bounded tail of placed orders, and nothing of a record that does
// not read.
TEST(ExecutorOrderLedger, KeepsOneRecordPerRunAcrossProcessesAndABoundedTailOfOrders)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    QSignalSpy changes(&ledger, &ExecutorOrderLedger::changed);

    EXPECT_TRUE(
        ledger.approved(kLedgerUser, QStringLiteral("run-1"), QStringLiteral("ask-1"), ledgerTerms("43.19"), 10));
    EXPECT_TRUE(
        ledger.approved(kLedgerUser, QStringLiteral("run-1"), QStringLiteral("ask-9"), ledgerTerms("99.00"), 20));
    EXPECT_TRUE(ledger.approved(QString(), QStringLiteral("run-x"), QStringLiteral("ask-1"), ledgerTerms("1.00"), 30));
    EXPECT_EQ(changes.size(), 1) << "a run already kept, or no account, changes nothing";

    // Another process reads the same record.
    ExecutorOrderLedger next([disk] { return disk; });
    auto kept = next.record(kLedgerUser, QStringLiteral("run-1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->suggestionID, QStringLiteral("ask-1"));
    EXPECT_EQ(kept->terms.confirmedGrandTotal, QStringLiteral("43.19")) << "the limit is the terms'";
    EXPECT_TRUE(kept->total.isEmpty()) << "nothing is charged yet";
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::running);
    // Approved here, the spend waits for the user in Link until it is handed to the agent.
    EXPECT_TRUE(kept->awaitingLink);
    ledger.setAwaitingLink(kLedgerUser, QStringLiteral("run-1"), false);
    EXPECT_FALSE(next.record(kLedgerUser, QStringLiteral("run-1"))->awaitingLink);
    ledger.setAwaitingLink(kLedgerUser, QStringLiteral("run-1"), true);
    // Link let go of it without saying whether it approved: kept so for the next start, until the servers say more.
    ledger.setLinkGone(kLedgerUser, QStringLiteral("run-1"));
    kept = ExecutorOrderLedger([disk] { return disk; }).record(kLedgerUser, QStringLiteral("run-1"));
    EXPECT_TRUE(kept->linkGone && !kept->awaitingLink && !kept->linkReleased);
    ledger.setAwaitingLink(kLedgerUser, QStringLiteral("run-1"), false);
    EXPECT_FALSE(next.record(kLedgerUser, QStringLiteral("run-1"))->linkGone) << "the agent has it: Link approved";
    ledger.setAwaitingLink(kLedgerUser, QStringLiteral("run-1"), true);

    next.placed(kLedgerUser, QStringLiteral("run-1"),
                {QStringLiteral("A1"), QStringLiteral("43.20"), QStringLiteral("USD")}, 40);
    // Told once the notification server took it, whichever process told it; the servers hear of it then, once.
    QSignalSpy settled(&ledger, &ExecutorOrderLedger::settled);
    QSignalSpy settledNext(&next, &ExecutorOrderLedger::settled);
    EXPECT_TRUE(next.untold(kLedgerUser, QStringLiteral("run-1")));
    next.told(kLedgerUser, QStringLiteral("run-1"), ExecutorOrderRecord::State::ended);
    EXPECT_TRUE(next.untold(kLedgerUser, QStringLiteral("run-1"))) << "a notification of another end tells nothing";
    next.told(kLedgerUser, QStringLiteral("run-1"), ExecutorOrderRecord::State::placed);
    EXPECT_FALSE(ledger.untold(kLedgerUser, QStringLiteral("run-1")));
    ledger.markSeen(kLedgerUser, QStringLiteral("run-1"));
    next.told(kLedgerUser, QStringLiteral("no-such-run"), ExecutorOrderRecord::State::placed);
    EXPECT_EQ(settledNext.size(), 1) << "once, and never for a run not kept";
    EXPECT_EQ(settled.size(), 0);
    kept = ledger.latestFor(kLedgerUser, QStringLiteral("ask-1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->total, QStringLiteral("43.20")) << "what the store charged";
    EXPECT_EQ(kept->orderID, QStringLiteral("A1"));
    EXPECT_EQ(kept->placedAtMs, 40);
    EXPECT_FALSE(kept->awaitingLink) << "placed, it waits for nothing";

    // A later answer names the amount an order was placed without; a placed order's amount that doesn't read is left
    // out, never taken from the limit.
    ledger.approved(kLedgerUser, QStringLiteral("no-amount"), QStringLiteral("ask-4"), ledgerTerms("50.00"), 41);
    EXPECT_TRUE(ledger.placed(kLedgerUser, QStringLiteral("no-amount"),
                              {QStringLiteral("B1"), std::nullopt, std::nullopt}, 42));
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("no-amount"))->total.isEmpty());
    EXPECT_FALSE(ledger.placed(kLedgerUser, QStringLiteral("no-amount"),
                               {QStringLiteral("B1"), QStringLiteral("48.10"), QStringLiteral("USD")}, 43))
        << "not placed a second time";
    EXPECT_EQ(ledger.record(kLedgerUser, QStringLiteral("no-amount"))->total, QStringLiteral("48.10"));

    // Forty-five more orders: the newest forty placed are kept, and a run still going always is.
    ledger.approved(kLedgerUser, QStringLiteral("still-going"), QStringLiteral("ask-2"), ledgerTerms("5.00"), 0);
    for (int i = 0; i < 45; ++i) {
        const QString run = QStringLiteral("run-") + QString::number(100 + i);
        ledger.approved(kLedgerUser, run, QStringLiteral("ask-3"), ledgerTerms("2.00"), 100 + i);
        ledger.placed(kLedgerUser, run, {std::nullopt, QStringLiteral("2.00"), QStringLiteral("USD")}, 200 + i);
    }
    const QList<ExecutorOrderRecord> all = ledger.records(kLedgerUser);
    EXPECT_EQ(all.size(), ExecutorOrderLedger::kPlacedKept + 1);
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("still-going")));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("run-1"))) << "the oldest order went first";
    EXPECT_EQ(ledger.latestFor(kLedgerUser, QStringLiteral("ask-3"))->runID, QStringLiteral("run-144"));

    // A record that does not read is passed over; the rest still count.
    QJsonArray stored = disk->value(QStringLiteral("executorOrders:user-1")).toArray();
    stored.prepend(QStringLiteral("not a record"));
    disk->set(QStringLiteral("executorOrders:user-1"), stored);
    EXPECT_EQ(ledger.records(kLedgerUser).size(), all.size());

    ExecutorOrderLedger::forget(kLedgerUser, *disk);
    EXPECT_TRUE(ledger.records(kLedgerUser).isEmpty());
}

// A run that ended without an order stays, told or not, apart from the card's orders: no window takes it off. One that
// ended because the servers lost it stays beyond the bounded tail while an order may still show for it, and such an
// order makes it placed and to be told again. An approval that did not reach the disk is taken back and says so.
TEST(ExecutorOrderLedger, KeepsARunThatEndedWithoutAnOrderUntilToldAndRefusesWhatItCannotKeep)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    const QString ask = QStringLiteral("ask-1");
    ASSERT_TRUE(ledger.approved(kLedgerUser, QStringLiteral("ordered"), ask, ledgerTerms("43.19"), 10));
    ledger.placed(kLedgerUser, QStringLiteral("ordered"),
                  {QStringLiteral("A1"), QStringLiteral("43.19"), QStringLiteral("USD")}, 11);
    ASSERT_TRUE(ledger.approved(kLedgerUser, QStringLiteral("refused"), ask, ledgerTerms("43.19"), 20));

    ledger.notPlaced(kLedgerUser, QStringLiteral("refused"), {QStringLiteral("spend_request_denied")}, 25);
    ExecutorOrderLedger next([disk] { return disk; });
    const auto ended = next.record(kLedgerUser, QStringLiteral("refused"));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, ExecutorOrderRecord::State::ended);
    EXPECT_EQ(ended->endReasons, QStringList{QStringLiteral("spend_request_denied")});
    EXPECT_EQ(ended->endedAtMs, 25);
    EXPECT_FALSE(ended->awaitingLink);
    EXPECT_TRUE(next.untold(kLedgerUser, QStringLiteral("refused")));
    // The card's newest purchase is the one that ended; its newest order is still the earlier one.
    EXPECT_EQ(next.latestFor(kLedgerUser, ask)->runID, QStringLiteral("refused"));
    EXPECT_EQ(next.latestOrderFor(kLedgerUser, ask)->runID, QStringLiteral("ordered"));
    // An end is final: a late status of the agent does not make it an order.
    next.placed(kLedgerUser, QStringLiteral("refused"),
                {QStringLiteral("A2"), QStringLiteral("1.00"), QStringLiteral("USD")}, 30);
    EXPECT_EQ(next.record(kLedgerUser, QStringLiteral("refused"))->state, ExecutorOrderRecord::State::ended);
    next.markSeen(kLedgerUser, QStringLiteral("refused"));
    EXPECT_FALSE(ledger.untold(kLedgerUser, QStringLiteral("refused"))) << "a window showed it";
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("refused"))) << "kept, told";

    // Nothing reaches the disk: the approval is not kept, and a record that was already kept stays.
    disk->setSynchronizeFails(true);
    const auto refused = ledger.approved(kLedgerUser, QStringLiteral("new"), ask, ledgerTerms("5.00"), 40);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, QStringLiteral("Nembry couldn't write its settings."));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("new")));
    EXPECT_FALSE(ledger.approved(kLedgerUser, QStringLiteral("ordered"), ask, ledgerTerms("5.00"), 50));
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("ordered")));

    // Lost by the servers: kept beyond the tail while an order may still show for it; found in the history, placed and
    // to be told as ordered, which the servers heard of already.
    disk->setSynchronizeFails(false);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString& run : {QStringLiteral("lost"), QStringLiteral("found")}) {
        ASSERT_TRUE(ledger.approved(kLedgerUser, run, ask, ledgerTerms("43.19"), 5));
        ledger.notPlaced(kLedgerUser, run, {QStringLiteral("run_unknown")}, now);
        ledger.markSeen(kLedgerUser, run);
    }
    EXPECT_TRUE(
        ledger.placed(kLedgerUser, QStringLiteral("found"), {QStringLiteral("A3"), std::nullopt, std::nullopt}, 6));
    const auto found = ledger.record(kLedgerUser, QStringLiteral("found"));
    EXPECT_EQ(found->state, ExecutorOrderRecord::State::placed);
    EXPECT_FALSE(found->told()) << "its order is still to be told";
    EXPECT_TRUE(found->reported) << "the servers heard of the run when its end was told";
    EXPECT_TRUE(found->endReasons.isEmpty());
    for (int i = 0; i < ExecutorOrderLedger::kPlacedKept + 2; ++i) {
        const QString run = QStringLiteral("later-") + QString::number(i);
        ledger.approved(kLedgerUser, run, ask, ledgerTerms("1.00"), 100 + i);
        ledger.placed(kLedgerUser, run, {std::nullopt, QStringLiteral("1.00"), QStringLiteral("USD")}, 100 + i);
    }
    ASSERT_TRUE(ledger.record(kLedgerUser, QStringLiteral("lost"))) << "an order may still show for it";
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("lost"))->lateOrderMayShow(now));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("lost"))
                     ->lateOrderMayShow(now + ExecutorOrderRecord::kLateOrderWindowMs));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("found"))) << "an old order goes with the tail";
}

// Records an earlier version wrote, without the fields it did not know, still read: a run still going kept the approved
// limit as its total, which is no charge; a run told by a notification was heard of by the servers then; an end
// without its time counts from its approval.
TEST(ExecutorOrderLedger, RecordsOfAnEarlierVersionStillRead)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    const QJsonObject terms = ledgerTerms("50.00").encode();
    disk->set(QStringLiteral("executorOrders:user-1"),
              QJsonArray{QJsonObject{{"run_id", "going"},
                                     {"suggestion_id", "ask-1"},
                                     {"terms", terms},
                                     {"approved_at_ms", 10},
                                     {"state", "running"},
                                     {"total", "50.00"},
                                     {"currency", "USD"},
                                     {"notified", false},
                                     {"seen", false},
                                     {"awaiting_link", false}},
                         QJsonObject{{"run_id", "lost"},
                                     {"suggestion_id", "ask-1"},
                                     {"terms", terms},
                                     {"approved_at_ms", 20},
                                     {"state", "ended"},
                                     {"total", "50.00"},
                                     {"currency", "USD"},
                                     {"notified", true},
                                     {"seen", false},
                                     {"awaiting_link", false},
                                     {"end_reasons", QJsonArray{"run_unknown"}}}});
    ExecutorOrderLedger ledger([disk] { return disk; });
    const auto going = ledger.record(kLedgerUser, QStringLiteral("going"));
    ASSERT_TRUE(going);
    EXPECT_TRUE(going->total.isEmpty());
    EXPECT_FALSE(going->linkReleased);
    EXPECT_FALSE(going->linkGone);
    const auto lost = ledger.record(kLedgerUser, QStringLiteral("lost"));
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->reported);
    EXPECT_FALSE(lost->endedAtMs);
    EXPECT_TRUE(lost->lateOrderMayShow(20 + ExecutorOrderRecord::kLateOrderWindowMs - 1));
    EXPECT_FALSE(lost->lateOrderMayShow(20 + ExecutorOrderRecord::kLateOrderWindowMs));
}

// The records live in a file of their own beside the settings: records an earlier version kept in the settings move
// there, and settings that another process overwrote, or that are read anew, take none of them.
TEST(ExecutorOrderLedger, KeepsItsRecordsInAFileOfItsOwnThatTheSettingsCannotTake)
{
    TempHome home;
    const QString settingsPath = home.filePath(QStringLiteral(".config/Orvane/defaults.json"));
    const auto settingsFile = [&] {
        const std::shared_ptr<Defaults> settings = Defaults::file(settingsPath);
        Defaults::setStandard(settings);
        return settings;
    };
    std::shared_ptr<Defaults> settings = settingsFile();
    ExecutorOrderRecord earlier;
    earlier.runID = QStringLiteral("earlier");
    earlier.suggestionID = QStringLiteral("ask-1");
    earlier.terms = ledgerTerms("9.00");
    settings->set(QStringLiteral("executorOrders:user-1"), QJsonArray{earlier.encode()});
    settings->set(QStringLiteral("appearance"), QStringLiteral("dark"));

    ExecutorOrderLedger ledger([] { return ExecutorOrderLedger::purchasesStore(); });
    ASSERT_TRUE(ledger.record(kLedgerUser, QStringLiteral("earlier"))) << "the earlier version's record moved";
    EXPECT_FALSE(settings->contains(QStringLiteral("executorOrders:user-1")));
    EXPECT_EQ(settings->value(QStringLiteral("appearance")), QStringLiteral("dark"));
    ASSERT_TRUE(
        ledger.approved(kLedgerUser, QStringLiteral("waits"), QStringLiteral("ask-2"), ledgerTerms("43.19"), 10));
    EXPECT_EQ(ExecutorOrderLedger::purchasesStore()->filePath(),
              home.filePath(QStringLiteral(".config/Orvane/purchases.json")));

    // Another process writes garbage over the settings; the next start sets them aside and reads the records.
    QFile overwritten(settingsPath);
    ASSERT_TRUE(overwritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
    overwritten.write("garbage");
    overwritten.close();
    settings = settingsFile();
    ASSERT_TRUE(settings->setAside());
    ExecutorOrderLedger next([] { return ExecutorOrderLedger::purchasesStore(); });
    ASSERT_TRUE(next.record(kLedgerUser, QStringLiteral("waits")));
    EXPECT_TRUE(next.record(kLedgerUser, QStringLiteral("waits"))->awaitingLink);
    EXPECT_TRUE(next.record(kLedgerUser, QStringLiteral("earlier")));

    // The account deleted: its records go, another account's stay.
    ASSERT_TRUE(next.approved(QStringLiteral("user-2"), QStringLiteral("other"), QStringLiteral("ask-3"),
                              ledgerTerms("1.00"), 20));
    next.forget(kLedgerUser);
    EXPECT_TRUE(ledger.records(kLedgerUser).isEmpty());
    EXPECT_TRUE(ledger.record(QStringLiteral("user-2"), QStringLiteral("other")));
}

// Troubles of the records' own file are said of that file: a folder standing where it belongs is named itself, not
// the folder around it. The temp files of writes a killed process never finished go at the next start, while one that
// may belong to a write under way, and other files, stay.
TEST(ExecutorOrderLedger, AFolderWhereItsFileBelongsIsNamedAndUnfinishedWritesGoAtStart)
{
    TempHome home;
    const QString folder = home.filePath(QStringLiteral(".config/Orvane"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Defaults::setStandard(Defaults::file(folder + QStringLiteral("/defaults.json")));
    const auto temp = [&] {
        return folder + QStringLiteral("/.purchases.json.")
               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    };
    const QString left = temp(), underWay = temp(), other = folder + QStringLiteral("/.purchases.json.notes");
    for (const QString& path : {left, underWay, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{");
        file.flush();
        if (path != underWay) {
            ASSERT_TRUE(
                file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
    }
    ExecutorOrderLedger ledger([] { return ExecutorOrderLedger::purchasesStore(); });
    EXPECT_TRUE(ledger.records(kLedgerUser).isEmpty());
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(underWay));
    EXPECT_TRUE(QFile::exists(other));

    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/purchases.json")));
    const auto refused = ledger.approved(kLedgerUser, QStringLiteral("run-1"), QStringLiteral("ask-1"),
                                         ledgerTerms("5.00"), 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, QStringLiteral("~/.config/Orvane/purchases.json is a folder, not a file."));
}

} // namespace
} // namespace orvane
