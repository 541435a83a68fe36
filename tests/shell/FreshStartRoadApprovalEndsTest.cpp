// What becomes of an approved purchase whatever the user or the machine does meanwhile, on the state `./x run` leaves
// on a new machine, through the shown windows with real clicks and keys, in one process of the application after
// another on the same home:
//   1. the buyer window closed while Link waits for the user, who then approves the spend on Link's page: the order
//      reaches the drawer and is told once; a second purchase of the charger, whereupon the application is killed
//      while Link waits for it;
//   (the user refuses that spend on Link's page while no application runs)
//   2. the next start tells once that no order was placed, in the purchase's own words, never as the earlier order;
//   3. the settings folder on a disk with no space left: the approval is not sent, and the purchase says why;
//   4. a settings file cut short: it is kept aside, the user is told, and what could be read of it is kept.
// The desktop's notifications are recorded in each process in place of the notification server.

#include "FreshStartRoadSteps.h"

#include "checkout/ExecutorOrderWatcher.h"
#include "purchases/AskDrawerRow.h"
#include "uikit/OVParagraph.h"

#include "EngineStore.h"
#include "FakeUserNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/mount.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace road;

const QString kTest = QStringLiteral("ApprovedPurchaseRoad.*");
const QString kCharger = QStringLiteral("Replacement charger for Dev's laptop");
constexpr const char* kKilledWhileLinkWaits = "killed while Link waits";
const QString kSpendPageLine = QStringLiteral("spend page: ");
const QString kFull = QStringLiteral("the disk that holds ~/.config/Orvane is full.");

// The line the drawer's ask for the charger shows about its purchases, or empty.
QString chargerLine()
{
    return askOrderedLine(kCharger);
}

// 1. The window closed at "Approve in Link"; then a second purchase, killed while Link waits.
void closedWindowPart()
{
    PartProcess process(QStringLiteral("closed"));
    AlertAnswers& alerts = process.alerts;
    Browser& browser = process.browser;
    process.running.emplace();
    walkSetUp();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    buyFromTheAsk(kCharger);
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $39.99")));
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    saveTheSetUpAddress();
    connectLinkInTheSetUp(browser);
    expectTheSpendingLimitCard();
    const std::optional<QUrl> page = openTheSpendPage(browser);
    ASSERT_TRUE(page);

    // The user closes the buyer window and approves on Link's page.
    closeTheBuyerWindow();
    ASSERT_TRUE(waitUntil(
        [] {
            return std::ranges::none_of(shownWindows(),
                                        [](QWidget* w) { return w->windowTitle() == QLatin1String("Buy"); });
        },
        kStep))
        << "the buyer window stays";
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(browser.http), *page, true), 200);

    // The order reaches the drawer and is told once, though no window follows the purchase.
    if (!askRow(kCharger))
        openPurchasesFromTheMenuBar();
    EXPECT_TRUE(waitUntil([] { return chargerLine().startsWith(QStringLiteral("Ordered ")); }, 120s))
        << "the drawer says \"" << chargerLine().toStdString() << "\"";
    ASSERT_TRUE(waitUntil([] { return ExecutorOrderWatcher::shared().watching().isEmpty(); }, kStep));
    ASSERT_TRUE(waitUntil([&] { return !told(process.notifications(), QStringLiteral("Ordered ")).isEmpty(); }, kStep));
    EXPECT_EQ(told(process.notifications(), QStringLiteral("Ordered ")).size(), 1);
    EXPECT_EQ(told(process.notifications()).size(), 1);

    // The card opens on the order no window showed yet; then the charger again, and Link waits for this one when the
    // application dies.
    buyFromTheAsk(kCharger);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"))) << "the buyer does not show the order";
    closeTheBuySheet();
    alerts.expect(QStringLiteral("Buy it again?"), QStringLiteral("Buy again"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy again · $39.99")));
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    expectTheSpendingLimitCard();
    const std::optional<QUrl> second = openTheSpendPage(browser);
    ASSERT_TRUE(second);
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
    if (::testing::Test::HasFailure())
        return;
    std::fputs(qPrintable(kSpendPageLine + second->toString() + u'\n'), stdout);
    killHere(kKilledWhileLinkWaits);
}

// 2. The next start, after the user refused the spend while no application ran.
void restartedPart()
{
    PartProcess process(QStringLiteral("restarted"));
    process.start();
    const FakeUserNotificationCenter& centre = process.notifications();
    ASSERT_TRUE(waitUntil([&] { return !told(centre, QStringLiteral("No order for ")).isEmpty(); }, kStep))
        << "the refusal was not told";
    const UserNotificationContent said = told(centre, QStringLiteral("No order for ")).first().content;
    EXPECT_TRUE(said.title.contains(QStringLiteral("Charger"))) << said.title.toStdString();
    EXPECT_TRUE(said.body.endsWith(QStringLiteral("No order was placed."))) << said.body.toStdString();

    // The drawer no longer says Link waits; its line is the earlier order's.
    openPurchasesFromTheMenuBar();
    ASSERT_TRUE(waitUntil([] { return !chargerLine().isEmpty(); }, kStep));
    EXPECT_TRUE(chargerLine().startsWith(QStringLiteral("Ordered "))) << chargerLine().toStdString();

    // The buyer tells this purchase's end in its own words.
    buyFromTheAsk(kCharger);
    EXPECT_TRUE(waitForText(QStringLiteral("No order was placed."))) << "the buyer does not say how the purchase ended";
    EXPECT_FALSE(showsText(QStringLiteral("Order placed")));
    closeTheBuyerWindow();
    ASSERT_TRUE(waitUntil([] { return ExecutorOrderWatcher::shared().watching().isEmpty(); }, kStep));
    EXPECT_EQ(told(centre, QStringLiteral("No order for ")).size(), 1);
    EXPECT_EQ(told(centre).size(), 1) << "the earlier order is not told again";
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

// Puts the settings folder on a small disk of its own (this process has a mount namespace of its own), holding the
// settings as they were.
std::optional<QString> settingsOnASmallDisk()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.config/Orvane");
    QMap<QString, QByteArray> files;
    qint64 size = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + info.filePath();
        files.insert(info.fileName(), file.readAll());
        size += info.size();
    }
    const QByteArray options = "size=" + QByteArray::number(std::max<qint64>(1 << 20, 8 * size)) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0)
        return QStringLiteral("cannot mount a small disk: ") + QString::fromLocal8Bit(std::strerror(errno));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(folder + u'/' + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return QStringLiteral("cannot write ") + it.key();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return std::nullopt;
}

// Fills the settings folder's disk.
bool fillTheSettingsDisk()
{
    QFile filler(QDir::homePath() + QStringLiteral("/.config/Orvane/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {}
    return true;
}

// 3. No space left where the settings are kept.
void fullDiskPart()
{
    const std::optional<QString> mounted = settingsOnASmallDisk();
    ASSERT_FALSE(mounted) << mounted->toStdString();
    PartProcess process(QStringLiteral("full"));
    AlertAnswers& alerts = process.alerts;
    process.start();
    openPurchasesFromTheMenuBar();
    buyFromTheAsk(kCharger);
    alerts.expect(QStringLiteral("Buy it again?"), QStringLiteral("Buy again"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy again · $39.99")));
    ASSERT_TRUE(buttonNamed(QStringLiteral("Buy with Link")));

    ASSERT_TRUE(fillTheSettingsDisk());
    // The purchases' own record is what can't be written; any settings written meanwhile meet the same full disk.
    alerts.expect(QStringLiteral("Couldn't save Nembry's record of your purchases: ") + kFull, QStringLiteral("OK"));
    alerts.expect(QStringLiteral("Couldn't save your settings: ") + kFull, QStringLiteral("OK"));
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    EXPECT_TRUE(waitForText(QStringLiteral("This purchase can't be kept on this computer: ") + kFull
                            + QStringLiteral(" Nothing was sent.")))
        << "the purchase does not say why it stopped";
    EXPECT_FALSE(std::ranges::any_of(process.browser.opened(), [](const QUrl& url) {
        return url.toString().startsWith(linkOrigin() + QStringLiteral("/spend/"));
    })) << "Link was asked";
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

// 4. The settings file cut short before the start.
void unreadableSettingsPart()
{
    PartProcess process(QStringLiteral("unreadable"));
    AlertAnswers& alerts = process.alerts;
    const QString said = QStringLiteral("Nembry couldn't read all of its settings file, so it kept the file aside and "
                                        "goes on with what it could read from it.");
    alerts.expect(said, QStringLiteral("OK"));
    process.start();
    // Told once: a second notice would be an unexpected alert.
    ASSERT_TRUE(waitUntil([&] { return alerts.answered(said); }, kStep)) << "the user was not told";
    // Still signed in and set up, and the purchases kept: the drawer says the charger was ordered.
    openPurchasesFromTheMenuBar();
    EXPECT_TRUE(waitUntil([] { return chargerLine().startsWith(QStringLiteral("Ordered ")); }, kStep))
        << "the drawer says \"" << chargerLine().toStdString() << "\"";
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

// Whether this machine can give a child process a mount namespace of its own.
QStringList ownMountNamespace()
{
    const QStringList wrapper{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                              QStringLiteral("private")};
    QProcess probe;
    probe.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral("true")});
    if (::geteuid() != 0 || !probe.waitForFinished(10000) || probe.exitCode() != 0)
        return {};
    return wrapper;
}

void walkTheApprovalRoad()
{
    RoadMachine machine;
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();

    const QString closed = machine.runPart(kTest, QStringLiteral("closed"), kKilledWhileLinkWaits);
    if (::testing::Test::HasFailure())
        return;
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
    // While no application runs, the user refuses the second spend on Link's page.
    const qsizetype at = closed.lastIndexOf(kSpendPageLine);
    ASSERT_GE(at, 0) << closed.toStdString();
    const QUrl page(closed.mid(at + kSpendPageLine.size()).section(u'\n', 0, 0).trimmed());
    engine::test::HttpClient http;
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(http), page, false), 200);

    machine.runPart(kTest, QStringLiteral("restarted"));
    if (::testing::Test::HasFailure())
        return;
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);

    // Runs the engine took an approval for (waiting in Link, with the agent, or placed).
    const auto approvedRuns = [&] {
        const QList<QJsonObject> runs = machine.engineRecords(QStringLiteral("run"));
        return std::ranges::count_if(runs, [](const QJsonObject& r) {
            return QStringList{"approving", "queued", "placed"}.contains(r.value(QStringLiteral("stage")).toString());
        });
    };
    const auto approvedBefore = approvedRuns();
    EXPECT_EQ(approvedBefore, 2);
    if (const QStringList wrapper = ownMountNamespace(); !wrapper.isEmpty()) {
        machine.runPart(kTest, QStringLiteral("full"), nullptr, wrapper);
        EXPECT_EQ(approvedRuns(), approvedBefore) << "an approval went out";
        EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
    } else {
        std::fputs("the full-disk part needs root and a mount namespace of its own: not run here\n", stderr);
    }
    if (::testing::Test::HasFailure())
        return;

    // The settings file cut short in its last value.
    const QString settings = machine.home.filePath(QStringLiteral(".config/Orvane/defaults.json"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const QJsonObject before = QJsonDocument::fromJson(whole).object();
    ASSERT_FALSE(before.isEmpty());
    const QByteArray cut = whole.left(whole.lastIndexOf("\": ") + 4);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(cut);
    file.close();

    machine.runPart(kTest, QStringLiteral("unreadable"));
    const QStringList aside = QDir(QFileInfo(settings).absolutePath())
                                  .entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(settings).absolutePath() + u'/' + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), cut) << "the unreadable file is kept as it was";
    // Every member before the cut is in the settings again.
    QFile now(settings);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    const QJsonObject after = QJsonDocument::fromJson(now.readAll()).object();
    const QString lost = before.keys().last();
    for (const QString& key : before.keys()) {
        if (key != lost) {
            EXPECT_TRUE(after.contains(key)) << key.toStdString();
        }
    }
}

TEST(ApprovedPurchaseRoad, ClosedWindowKilledApplicationFullDiskAndUnreadableSettings)
{
    const QString part = partToRun();
    if (part == QLatin1String("closed"))
        closedWindowPart();
    else if (part == QLatin1String("restarted"))
        restartedPart();
    else if (part == QLatin1String("full"))
        fullDiskPart();
    else if (part == QLatin1String("unreadable"))
        unreadableSettingsPart();
    else
        walkTheApprovalRoad();
}

} // namespace
} // namespace orvane
