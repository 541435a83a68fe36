#pragma once

// The steps of a user's purchase road through the shown windows of the application, as the road tests walk them: the
// application started as its main() starts it, found and driven with real clicks and keys, alerts answered, Link's
// pages answered as the user does in the browser. Also the machine as `./x run` leaves it, on which the parent test
// runs each part of a road in a new process of the application.

#include "checkout/ExecutorOrderLedger.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "shell/OrvaneApp.h"
#include "shell/ShellServices.h"
#include "shell/StatusItem.h"

#include "AppBundleCopy.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QJsonObject>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace orvane {

class AskDrawerRow;

namespace road {

using namespace std::chrono_literals;

// Which half a child runs, and the engine's data folder, where the codes the user would read in their mail and
// messages land.
constexpr const char* kPhaseVariable = "ORVANE_FRESH_ROAD_PHASE";
constexpr const char* kCodesVariable = "ORVANE_FRESH_ROAD_CODES";
constexpr const char* kLinkVariable = "ORVANE_FRESH_ROAD_LINK";
// A loaded two-core machine is slow to start windows, the agent and its runs.
constexpr auto kStep = 60s;

// ---- The shown windows, as a user finds things in them ----

QList<QWidget*> shownWindows();

template <class W>
QList<W*> shownOf(const std::function<bool(W*)>& matches)
{
    QList<W*> found;
    for (QWidget* window : shownWindows()) {
        for (W* widget : window->findChildren<W*>()) {
            if (widget->isVisible() && matches(widget))
                found.append(widget);
        }
        if (auto* itself = qobject_cast<W*>(window); itself && matches(itself))
            found.append(itself);
    }
    return found;
}

QString plain(QString text);
// The shown, enabled button with this text, waiting for it to appear.
QAbstractButton* buttonNamed(const QString& text, std::chrono::milliseconds wait = kStep);
bool press(const QString& text);
// Any of these buttons, whichever shows first (a step whose wording depends on the desktop).
bool pressAny(const QStringList& texts);
// The shown button whose text begins so ("Buy · $39.99").
bool pressStartingWith(const QString& start);
// Whether some shown text (a label or a paragraph) holds `text`.
bool showsText(const QString& text);
bool waitForText(const QString& text, std::chrono::milliseconds wait = kStep);
// Whether a shown purchase says its order was placed.
bool showsPlacedOrder();
// Clicks the shown field with this placeholder and types into it as a keyboard does.
bool typeInto(const QString& placeholder, const QString& text);
// The code the engine sent for the last sign-in or verification, as the user reads it in their mail or messages.
QString lastCode();
// Waits for a new code: the one before must not be taken for it.
QString newCode(const QString& before);

// Answers the alerts a user answers on the way, by pressing their buttons; any other alert is a failure of the road
// and is closed.
class AlertAnswers : public QObject {
public:
    AlertAnswers()
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }
    void expect(const QString& title, const QString& button) { m_answers.insert(title, button); }
    // Whether an expected alert came and was answered.
    bool answered(const QString& title) const { return !m_answers.contains(title); }
    QStringList unexpected;
    // What each answered alert said under its title, by title.
    QMap<QString, QString> said;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QString title = box->text();
        const QString wanted = m_answers.value(title);
        for (QAbstractButton* button : box->buttons()) {
            if (!wanted.isEmpty() && plain(button->text()) == wanted) {
                m_answers.remove(title);
                said.insert(title, box->informativeText());
                QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, button->mapTo(box, button->rect().center()));
                return;
            }
        }
        unexpected.append(title + QStringLiteral(": ") + box->informativeText());
        box->reject();
    }

    QTimer m_timer;
    QMap<QString, QString> m_answers;
};

// The desktop's browser, as the road sees it: every web page the app hands to the desktop lands here instead of in a
// browser, and the road opens it as the user would.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~Browser() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // The next page handed over whose address starts so, waiting for it.
    std::optional<QUrl> pageStartingWith(const QString& start)
    {
        std::optional<QUrl> found;
        waitUntil(
            [&] {
                for (qsizetype i = m_seen; i < m_opened.size(); ++i) {
                    if (m_opened[i].toString().startsWith(start)) {
                        found = m_opened[i];
                        m_seen = i + 1;
                        return true;
                    }
                }
                return false;
            },
            kStep);
        return found;
    }

    engine::test::HttpClient http;

    // Every page handed over, in order.
    const QList<QUrl>& opened() const { return m_opened; }

public slots:
    void open(const QUrl& url) { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
    qsizetype m_seen = 0;
};

// The application as its main() makes it, on this process's home and bundle.
struct RunningApp {
    static bool prepared();
    bool ready = prepared();
    OrvaneApp app{ShellServices::live(), Defaults::standard(), Scheduler::live(), StatusItemHost::systemTrayAvailable(),
                  &EngineClient::shared()};

    RunningApp()
    {
        app.listenForOtherCopies();
        app.launch();
    }

    ~RunningApp() { app.appDelegate().applicationWillTerminate(); }
};

// One start of the application for a part of a road: the notifications it asks the desktop for recorded (the recorder
// takes every one), alerts answered, the browser's pages taken; what there is to look at if the part fails.
struct PartProcess {
    explicit PartProcess(QString name);
    ~PartProcess();
    // The application starts, signed in as the part before left it, once the part has said which alerts it expects.
    void start();
    const FakeUserNotificationCenter& notifications() const { return *centre.fake; }

    QString name;
    FakeUserNotificationCenter::Installed centre;
    AlertAnswers alerts;
    Browser browser;
    std::optional<RunningApp> running;
};

// ---- The road's steps ----

// The first-run set-up, or the sign-in after a sign-out: e-mail code, mobile number, the steps after them.
void walkSetUp();
// The menu-bar panel's purchases card, which opens the purchases drawer.
void openPurchasesFromTheMenuBar();
AskDrawerRow* askRow(const QString& askText);
// The line the drawer's ask with this text shows about its purchases ("Ordered …", "Waiting for Link …"), or empty.
QString askOrderedLine(const QString& askText);
// The notifications of purchases the application asked the desktop to show whose title begins so (all of them when
// the start is empty).
QList<UserNotificationRequest> told(const FakeUserNotificationCenter& centre, const QString& titleStart = {});
// "Buy…" on the drawer's ask with this text: scrolled to, hovered as a pointer does, pressed.
void buyFromTheAsk(const QString& askText);
// Where the engine serves Link's pages, as `./x run` reports it.
QString linkOrigin();
// The phrase the set-up shows for Link, as the user reads it.
QString shownPhrase();
// The purchase set-up's shipping address, typed and saved.
void saveTheSetUpAddress();
// Connect Link in the purchase set-up, from its phrase and Link's device page, and go on with the same purchase.
void connectLinkInTheSetUp(Browser& browser);
// "Approve in Link" on the purchase hands the browser the spend's page; its address, once handed.
std::optional<QUrl> openTheSpendPage(Browser& browser);
// The spend waits for the user in Link: "Approve in Link" hands the browser the spend's page, where the user approves.
void approveTheSpendInLink(Browser& browser);
// A new user's first purchase: the set-up, the charger bought with Link from the menu bar's ask, its shipping address,
// and Link connected on this computer.
void buyTheChargerWithLink(Browser& browser);
// The spend's approval card as the buyer shows it while Link waits.
void expectTheSpendingLimitCard();
bool historyShows(const QString& product);
// The buy sheet's own Close, over the buyer window.
void closeTheBuySheet();
void closeTheBuyerWindow();
// Settings from the menu bar, then "Sign out…" and its confirmation.
void signOut(AlertAnswers& alerts);
// The orders the engine placed, read from its database as the part's machine keeps it.
qsizetype partEngineOrders();
// The signed-in account's newest purchase as this computer keeps it.
std::optional<ExecutorOrderRecord> firstPurchase();
// The order watcher's minutes on a timeline of their own, at `clock`, moved by the road.
std::shared_ptr<FakeScheduler> watcherOnItsOwnTimeline(const std::shared_ptr<FakeClock>& clock);
// What a failed part leaves to look at: the shown windows as pictures, when a folder for them is named, and the end
// of the application's log.
void reportFailure(const QString& half);
// Ends this process as a crash or `kill -9` would, with `marker` as its last line of output.
[[noreturn]] void killHere(const char* marker);

// ---- The machine ----

// The machine as `./x run` leaves it: a new home, the engine's database in the user's data folder seeded with the demo
// when it has no accounts, a copy of the bundle whose Info.plist names that engine, and this program standing in the
// bundle where the application's own executable stands, so a child finds its Info.plist, its agent and its native
// host.
class RoadMachine {
public:
    TempHome home;
    QString engineData;
    QString db;
    engine::test::EngineProcess engine;
    std::optional<AppBundleCopy> bundle;
    QString driver;
    // Given to the engine when it starts ("--agent-step-ms", "20000").
    QStringList engineArguments;
    QString anonKey;
    // When set, the walk proxy stands in front of the engine with these options, and the bundle names it; what went
    // through it is written to `proxyLog`.
    QStringList proxyArguments;
    QString proxyLog;
    std::unique_ptr<QProcess> proxy;

    ~RoadMachine();

    // What failed, or nothing.
    std::optional<QString> start();
    // The engine stopped and its database removed, then started again as `./x run` starts it on an empty one (seeded
    // with the demo), at the address and with the anon key the bundle names. What failed, or nothing.
    std::optional<QString> startEngineOver();

    // Runs one part of the road test `test` ("Suite.Name") in a new process of the application: this program, from
    // the bundle copy, started through `wrapper` when one is given (a program and its arguments before the driver).
    // A part that kills itself (`killMarker`) ends without a result line, the marker last; the output either way.
    QString runPart(const QString& test, const QString& part, const char* killMarker = nullptr,
                    const QStringList& wrapper = {});

    // The demo account's commerce records of one kind in the engine's database.
    QList<QJsonObject> engineRecords(const QString& kind) const;
};

// The demo account's commerce records of one kind in the engine's database at `db`.
QList<QJsonObject> engineRecordsIn(const QString& db, const QString& kind);

// The part this process runs; empty in the parent.
QString partToRun();

} // namespace road
} // namespace orvane
