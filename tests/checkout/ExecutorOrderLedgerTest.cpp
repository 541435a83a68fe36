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
// placed, a bounded tail of placed orders, and nothing of a record that does not read.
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
    EXPECT_EQ(kept->total, QStringLiteral("43.19"));
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::running);
    // Approved here, the spend waits for the user in Link until it is handed to the agent.
    EXPECT_TRUE(kept->awaitingLink);
    ledger.setAwaitingLink(kLedgerUser, QStringLiteral("run-1"), false);
    EXPECT_FALSE(next.record(kLedgerUser, QStringLiteral("run-1"))->awaitingLink);
    ledger.setAwaitingLink(kLedgerUser, QStringLiteral("run-1"), true);

    next.placed(kLedgerUser, QStringLiteral("run-1"),
                {QStringLiteral("A1"), QStringLiteral("43.20"), QStringLiteral("USD")}, 40);
    // Told once the notification server took it, whichever process told it.
    EXPECT_TRUE(next.untold(kLedgerUser, QStringLiteral("run-1")));
    next.told(kLedgerUser, QStringLiteral("run-1"));
    EXPECT_FALSE(ledger.untold(kLedgerUser, QStringLiteral("run-1")));
    kept = ledger.latestFor(kLedgerUser, QStringLiteral("ask-1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->total, QStringLiteral("43.20")) << "what the store charged";
    EXPECT_EQ(kept->orderID, QStringLiteral("A1"));
    EXPECT_EQ(kept->placedAtMs, 40);
    EXPECT_FALSE(kept->awaitingLink) << "placed, it waits for nothing";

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

    ledger.ended(kLedgerUser, QStringLiteral("still-going"));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("still-going")));
    ExecutorOrderLedger::forget(kLedgerUser, *disk);
    EXPECT_TRUE(ledger.records(kLedgerUser).isEmpty());
}

// A run that ended without an order stays until it is told, apart from the card's orders; a window that showed it takes
// it off. An approval that did not reach the disk is taken back and says so.
TEST(ExecutorOrderLedger, KeepsARunThatEndedWithoutAnOrderUntilToldAndRefusesWhatItCannotKeep)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    const QString ask = QStringLiteral("ask-1");
    ASSERT_TRUE(ledger.approved(kLedgerUser, QStringLiteral("ordered"), ask, ledgerTerms("43.19"), 10));
    ledger.placed(kLedgerUser, QStringLiteral("ordered"),
                  {QStringLiteral("A1"), QStringLiteral("43.19"), QStringLiteral("USD")}, 11);
    ASSERT_TRUE(ledger.approved(kLedgerUser, QStringLiteral("refused"), ask, ledgerTerms("43.19"), 20));

    ledger.notPlaced(kLedgerUser, QStringLiteral("refused"), {QStringLiteral("spend_request_denied")});
    ExecutorOrderLedger next([disk] { return disk; });
    const auto ended = next.record(kLedgerUser, QStringLiteral("refused"));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state, ExecutorOrderRecord::State::ended);
    EXPECT_EQ(ended->endReasons, QStringList{QStringLiteral("spend_request_denied")});
    EXPECT_FALSE(ended->awaitingLink);
    EXPECT_TRUE(next.untold(kLedgerUser, QStringLiteral("refused")));
    // The card's newest purchase is the one that ended; its newest order is still the earlier one.
    EXPECT_EQ(next.latestFor(kLedgerUser, ask)->runID, QStringLiteral("refused"));
    EXPECT_EQ(next.latestOrderFor(kLedgerUser, ask)->runID, QStringLiteral("ordered"));
    // An end is final: a late status of the agent does not make it an order.
    next.placed(kLedgerUser, QStringLiteral("refused"),
                {QStringLiteral("A2"), QStringLiteral("1.00"), QStringLiteral("USD")}, 30);
    EXPECT_EQ(next.record(kLedgerUser, QStringLiteral("refused"))->state, ExecutorOrderRecord::State::ended);
    next.told(kLedgerUser, QStringLiteral("refused"));
    EXPECT_FALSE(ledger.untold(kLedgerUser, QStringLiteral("refused")));
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("refused"))) << "kept until a window showed it";
    ledger.ended(kLedgerUser, QStringLiteral("refused"));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("refused")));

    // Nothing reaches the disk: the approval is not kept, and a record that was already kept stays.
    disk->setSynchronizeFails(true);
    const auto refused = ledger.approved(kLedgerUser, QStringLiteral("new"), ask, ledgerTerms("5.00"), 40);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, QStringLiteral("Nembry couldn't write its settings."));
    EXPECT_FALSE(ledger.record(kLedgerUser, QStringLiteral("new")));
    EXPECT_FALSE(ledger.approved(kLedgerUser, QStringLiteral("ordered"), ask, ledgerTerms("5.00"), 50));
    EXPECT_TRUE(ledger.record(kLedgerUser, QStringLiteral("ordered")));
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
