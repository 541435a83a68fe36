#include "FreshStartRoadSteps.h"

#include "buyer/BuyerBuySheet.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "foundation/log/Log.h"
#include "platform/core/Paths.h"
#include "purchases/AskDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "shell/AppIdentity.h"
#include "shell/MenuCard.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVParagraph.h"

#include "BuildPaths.h"
#include "WindowClick.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

namespace orvane::road {

QList<QWidget*> shownWindows()
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            windows.append(w);
    }
    return windows;
}

QString plain(QString text)
{
    return text.remove(u'&');
}

// The shown, enabled button with this text, waiting for it to appear.
QAbstractButton* buttonNamed(const QString& text, std::chrono::milliseconds wait)
{
    QAbstractButton* button = nullptr;
    waitUntil(
        [&] {
            const auto found = shownOf<QAbstractButton>(
                [&](QAbstractButton* b) { return b->isEnabled() && plain(b->text()) == text; });
            button = found.isEmpty() ? nullptr : found.last();
            return button != nullptr;
        },
        wait);
    return button;
}

bool press(const QString& text)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < std::chrono::milliseconds(kStep).count()) {
        QAbstractButton* button = buttonNamed(text);
        if (!button)
            break;
        // A button replaced just before the click is found again.
        if (clickInWindow(button)) {
            QApplication::processEvents();
            return true;
        }
    }
    ADD_FAILURE() << "no button \"" << text.toStdString() << "\" is shown";
    return false;
}

// Any of these buttons, whichever shows first (a step whose wording depends on the desktop).
bool pressAny(const QStringList& texts)
{
    QAbstractButton* button = nullptr;
    waitUntil(
        [&] {
            for (const QString& text : texts) {
                if (const auto found = shownOf<QAbstractButton>(
                        [&](QAbstractButton* b) { return b->isEnabled() && plain(b->text()) == text; });
                    !found.isEmpty()) {
                    button = found.last();
                    return true;
                }
            }
            return false;
        },
        kStep);
    if (!button || !clickInWindow(button)) {
        ADD_FAILURE() << "none of \"" << texts.join(QStringLiteral("\", \"")).toStdString() << "\" is shown";
        return false;
    }
    return true;
}

// Whether some shown text (a label or a paragraph) holds `text`.
bool showsText(const QString& text)
{
    return !shownOf<QLabel>([&](QLabel* l) { return l->text().contains(text); }).isEmpty()
           || !shownOf<OVParagraph>([&](OVParagraph* p) { return p->text().contains(text); }).isEmpty();
}

bool waitForText(const QString& text, std::chrono::milliseconds wait)
{
    return waitUntil([&] { return showsText(text); }, wait);
}

// Clicks the shown field with this placeholder and types into it as a keyboard does.
bool typeInto(const QString& placeholder, const QString& text)
{
    QLineEdit* field = nullptr;
    waitUntil(
        [&] {
            const auto found = shownOf<QLineEdit>([&](QLineEdit* f) { return f->placeholderText() == placeholder; });
            field = found.isEmpty() ? nullptr : found.last();
            return field != nullptr;
        },
        kStep);
    if (!field) {
        ADD_FAILURE() << "no field \"" << placeholder.toStdString() << "\" is shown";
        return false;
    }
    clickInWindow(field);
    QWindow* window = field->window()->windowHandle();
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
    if (field->text() != text) {
        ADD_FAILURE() << "typed \"" << field->text().toStdString() << "\"";
        return false;
    }
    return true;
}

// The code the engine sent for the last sign-in or verification, as the user reads it in their mail or messages.
QString lastCode()
{
    QFile file(qEnvironmentVariable(kCodesVariable) + QStringLiteral("/sign-in-code.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("code")).toString();
}

// Waits for a new code: the one before must not be taken for it.
QString newCode(const QString& before)
{
    QString code;
    waitUntil([&] { return !(code = lastCode()).isEmpty() && code != before; }, kStep);
    return code;
}

// What main() does before it makes the application.
bool RunningApp::prepared()
{
    applyAppIdentity();
    installAppLog(Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

// The first-run set-up, or the sign-in after a sign-out: e-mail code, mobile number, the steps after them.
void walkSetUp()
{
    ASSERT_TRUE(press(QStringLiteral("Continue")));
    const QString before = lastCode();
    ASSERT_TRUE(typeInto(QStringLiteral("ada@example.com"), QStringLiteral("demo@nembry.test")));
    ASSERT_TRUE(press(QStringLiteral("Continue with email")));
    const QString emailCode = newCode(before);
    ASSERT_FALSE(emailCode.isEmpty()) << "no sign-in code was sent";
    ASSERT_TRUE(typeInto(QStringLiteral("Email code"), emailCode));
    ASSERT_TRUE(press(QStringLiteral("Verify")));
    ASSERT_TRUE(waitForText(QStringLiteral("Signed in as demo@nembry.test")));
    ASSERT_TRUE(press(QStringLiteral("Continue")));

    // A number verified before is shown as verified; a new account verifies one.
    const QString numberField = QStringLiteral("Mobile number, including +country code");
    ASSERT_TRUE(waitUntil(
        [&] {
            return showsText(QStringLiteral(" · verified"))
                   || !shownOf<QLineEdit>([&](QLineEdit* f) { return f->placeholderText() == numberField; }).isEmpty();
        },
        kStep));
    if (!showsText(QStringLiteral(" · verified"))) {
        ASSERT_TRUE(typeInto(numberField, QStringLiteral("+15555550123")));
        ASSERT_TRUE(press(QStringLiteral("Send SMS code")));
        const QString smsCode = newCode(emailCode);
        ASSERT_FALSE(smsCode.isEmpty()) << "no SMS code was sent";
        ASSERT_TRUE(typeInto(QStringLiteral("SMS code"), smsCode));
        ASSERT_TRUE(press(QStringLiteral("Verify mobile number")));
    }
    ASSERT_TRUE(press(QStringLiteral("Continue")));

    // The permission step (its words follow the desktop), the apps, the privacy step. The set-up has one forward
    // button whose words follow the step a turn later, so each press waits until its step shows: a press that found
    // the last step's words could land on a button the new step has just turned off.
    const auto onStep = [](int step) { return waitForText(QStringLiteral("STEP %1 OF 5").arg(step)); };
    ASSERT_TRUE(onStep(3));
    ASSERT_TRUE(pressAny({QStringLiteral("Choose apps"), QStringLiteral("Continue")}));
    ASSERT_TRUE(onStep(4));
    ASSERT_TRUE(press(QStringLiteral("Continue")));
    ASSERT_TRUE(onStep(5));
    ASSERT_TRUE(press(QStringLiteral("Continue")));
}

// The menu-bar panel's purchases card, which opens the purchases drawer.
void openPurchasesFromTheMenuBar()
{
    // The panel rebuilds its cards as they load: a card replaced just before the click is found again.
    MenuCard* card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto cards = shownOf<MenuCard>(
                [](MenuCard* c) { return c->title().contains(QLatin1String("to buy")); });
            card = cards.isEmpty() ? nullptr : cards.first();
            return card != nullptr && clickInWindow(card);
        },
        kStep))
        << "the menu bar shows no purchases card";
}

void buyTheChargerWithLink(Browser& browser)
{
    walkSetUp();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));

    openPurchasesFromTheMenuBar();
    buyFromTheAsk(QStringLiteral("Replacement charger for Dev's laptop"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $39.99")));
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    // The first purchase asks for a shipping address, then for Link on this computer.
    saveTheSetUpAddress();
    connectLinkInTheSetUp(browser);
}

QList<UserNotificationRequest> told(const FakeUserNotificationCenter& centre, const QString& titleStart)
{
    QList<UserNotificationRequest> found;
    for (const UserNotificationRequest& request : centre.requests()) {
        if (request.identifier.startsWith(QStringLiteral("executor-")) && request.content.title.startsWith(titleStart))
            found.append(request);
    }
    return found;
}

AskDrawerRow* askRow(const QString& askText)
{
    const auto rows = shownOf<AskDrawerRow>([&](AskDrawerRow* r) { return r->card().text == askText; });
    return rows.isEmpty() ? nullptr : rows.first();
}

QString askOrderedLine(const QString& askText)
{
    AskDrawerRow* row = askRow(askText);
    const auto* line = row ? qobject_cast<OVParagraph*>(row->orderedLine()) : nullptr;
    return line ? line->text() : QString();
}

// "Buy…" on the drawer's ask with this text: scrolled to, hovered as a pointer does, pressed. The drawer replaces a
// row whose ask changed while its sections load, so the row is found afresh whenever the one in hand goes.
void buyFromTheAsk(const QString& askText)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < std::chrono::milliseconds(kStep).count()) {
        QPointer<AskDrawerRow> row = askRow(askText);
        if (!row) {
            QTest::qWait(100);
            continue;
        }
        // The row has its place once the layout has settled.
        QRect last;
        waitUntil(
            [&] {
                if (!row)
                    return true;
                const QRect now(row->mapTo(row->window(), QPoint(0, 0)), row->size());
                const bool settled = now == last;
                last = now;
                return settled && !row->window()->layout()->geometry().isEmpty();
            },
            5s);
        QTest::qWait(300);
        if (!row)
            continue;
        // Scrolled to with the wheel, as a pointer scrolls.
        for (QWidget* p = row->parentWidget(); p; p = p->parentWidget()) {
            auto* scroll = qobject_cast<QScrollArea*>(p);
            if (!scroll)
                continue;
            QPointer<QWidget> viewport = scroll->viewport();
            const auto inView = [&] {
                if (!row || !viewport)
                    return true;
                const QRect shown = QRect(row->mapTo(viewport, QPoint(0, 0)), row->size());
                return viewport->rect().contains(shown);
            };
            for (int turn = 0; turn < 60 && !inView(); ++turn) {
                const QPointF at = viewport->rect().center();
                const bool below = row->mapTo(viewport, QPoint(0, 0)).y() > 0;
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, below ? -120 : 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(viewport, &wheel);
                QTest::qWait(20);
            }
            break;
        }
        if (!row)
            continue;
        QWidget* window = row->window();
        QTest::mouseMove(window->windowHandle(), row->mapTo(window, row->rect().center()));
        waitUntil([&] { return !row || row->buyButton()->isVisible(); }, 5s);
        if (!row || !row->buyButton()->isVisible())
            continue;
        if (!clickInWindow(row->buyButton()))
            continue;
        return;
    }
    FAIL() << "the drawer shows no ask \"" << askText.toStdString() << "\" with Buy… on hover";
}

// The shown button whose text begins so ("Buy · $39.99").
bool pressStartingWith(const QString& start)
{
    QAbstractButton* button = nullptr;
    waitUntil(
        [&] {
            const auto found = shownOf<QAbstractButton>(
                [&](QAbstractButton* b) { return b->isEnabled() && plain(b->text()).startsWith(start); });
            button = found.isEmpty() ? nullptr : found.last();
            return button != nullptr;
        },
        kStep);
    if (!button) {
        ADD_FAILURE() << "no button \"" << start.toStdString() << "…\" is shown";
        return false;
    }
    clickInWindow(button);
    return true;
}

// Where the engine serves Link's pages, as `./x run` reports it.
QString linkOrigin()
{
    return qEnvironmentVariable(kLinkVariable);
}

// The phrase the set-up shows for Link, as the user reads it.
QString shownPhrase()
{
    static const QRegularExpression phrase(QStringLiteral("^[a-z]+(-[a-z]+)+$"));
    QString text;
    waitUntil(
        [&] {
            const auto found = shownOf<QLabel>([](QLabel* l) { return phrase.match(l->text()).hasMatch(); });
            text = found.isEmpty() ? QString() : found.last()->text();
            return !text.isEmpty();
        },
        kStep);
    return text;
}

void saveTheSetUpAddress()
{
    for (const auto& [field, value] :
         {std::pair{"Email", "demo@nembry.test"}, std::pair{"First name", "Dana"}, std::pair{"Last name", "Moss"},
          std::pair{"Street address", "12 Alder Street"}, std::pair{"City", "Portland"},
          std::pair{"State or province", "OR"}, std::pair{"Postal code", "97205"}})
        ASSERT_TRUE(typeInto(QString::fromUtf8(field), QString::fromUtf8(value)));
    ASSERT_TRUE(press(QStringLiteral("Save address")));
}

// Connect Link in the purchase set-up: while Link waits for the user the set-up shows the phrase and "Open Link"; the
// user opens Link's page from there, enters the phrase and approves this computer. Once Link has approved, the set-up
// ticks "Pay with Link" and offers to go on with the same purchase.
void connectLinkInTheSetUp(Browser& browser)
{
    ASSERT_TRUE(press(QStringLiteral("Connect Link")));
    ASSERT_TRUE(waitForText(QStringLiteral("In Link, enter this phrase:")));
    const QString phrase = shownPhrase();
    ASSERT_FALSE(phrase.isEmpty()) << "no phrase is shown";
    ASSERT_TRUE(press(QStringLiteral("Open Link")));
    const std::optional<QUrl> page = browser.pageStartingWith(linkOrigin() + QStringLiteral("/device"));
    ASSERT_TRUE(page) << "the browser was not handed Link's device page";
    // The page takes the phrase only while Link still waits for the user: nothing approved the device before.
    ASSERT_EQ(engine::test::answerLinkDevicePage(engine::test::linkBrowser(browser.http), *page, phrase, true), 200);
    ASSERT_TRUE(press(QStringLiteral("Continue")));
}

std::optional<QUrl> openTheSpendPage(Browser& browser)
{
    // The purchase's own button, enabled once Link has the spend's page (the pick behind it offers the same
    // approval under the same words).
    QAbstractButton* approve = nullptr;
    if (!waitUntil(
            [&] {
                const auto found = shownOf<QAbstractButton>([](QAbstractButton* b) {
                    return b->isEnabled() && b->objectName() == QLatin1String("approveInLink");
                });
                approve = found.isEmpty() ? nullptr : found.last();
                return approve && clickInWindow(approve);
            },
            kStep)) {
        ADD_FAILURE() << "no \"Approve in Link\" on the purchase";
        return std::nullopt;
    }
    const std::optional<QUrl> page = browser.pageStartingWith(linkOrigin() + QStringLiteral("/spend/"));
    if (!page)
        ADD_FAILURE() << "the browser was not handed the spend's page";
    return page;
}

void approveTheSpendInLink(Browser& browser)
{
    const std::optional<QUrl> page = openTheSpendPage(browser);
    ASSERT_TRUE(page);
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(browser.http), *page, true), 200);
}

// The spend's approval card as the buyer shows it while Link waits: the spending limit, the approval in Link, and no
// other way to pay.
void expectTheSpendingLimitCard()
{
    EXPECT_TRUE(waitForText(QStringLiteral("SPENDING LIMIT"))) << "the spending-limit card is not shown";
    EXPECT_TRUE(showsText(QStringLiteral(" incl. tax and shipping")));
    EXPECT_TRUE(waitForText(QStringLiteral(
        "Approve this purchase in Link. To cancel it, decline it there; unanswered, it lapses and nothing is ordered. Keep Nembry open.")));
    EXPECT_FALSE(showsText(QStringLiteral("BUY HERE")));
}

bool historyShows(const QString& product)
{
    return !shownOf<PurchaseHistoryRow>([&](PurchaseHistoryRow* r) {
                return r->item().productName == product;
            }).isEmpty();
}

// The buy sheet's own Close, over the buyer window.
void closeTheBuySheet()
{
    const auto close = shownOf<QAbstractButton>([](QAbstractButton* b) {
        return b->accessibleName() == QLatin1String("Close") && b->window()->windowTitle() == QLatin1String("Buy");
    });
    if (close.isEmpty()) {
        ADD_FAILURE() << "the buy sheet has no Close";
        return;
    }
    clickInWindow(close.first());
    // Gone, fade included: a click meant for the window under it would land on its backdrop.
    EXPECT_TRUE(waitUntil([] { return shownOf<BuyerBuySheet>([](BuyerBuySheet*) { return true; }).isEmpty(); }, kStep))
        << "the buy sheet stays";
    QTest::qWait(400);
}

void closeTheBuyerWindow()
{
    for (QWidget* window : shownWindows()) {
        if (window->windowTitle() == QStringLiteral("Buy")) {
            QTest::keyClick(window->windowHandle(), Qt::Key_W, Qt::ControlModifier);
            QApplication::processEvents();
        }
    }
}

// Settings from the menu bar, then "Sign out…" and its confirmation.
void signOut(AlertAnswers& alerts)
{
    ASSERT_TRUE(press(QStringLiteral("Settings…")));
    QAbstractButton* account = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto found = shownOf<QAbstractButton>(
                [](QAbstractButton* b) { return b->objectName() == QLatin1String("orvane.settings.accountButton"); });
            account = found.isEmpty() ? nullptr : found.first();
            return account != nullptr;
        },
        kStep));
    alerts.expect(QStringLiteral("Sign out?"), QStringLiteral("Sign out"));
    clickInWindow(account);
    ASSERT_TRUE(waitUntil([] { return !EngineClient::shared().isAuthenticated(); }, kStep)) << "still signed in";
    // Signed out, the same button signs in again once the sign-out's keyring half is done ("Signing out…" until then).
    ASSERT_TRUE(waitUntil([&] { return account->isVisible() && account->isEnabled(); }, kStep))
        << "the account button stays on " << account->accessibleDescription().toStdString();
    clickInWindow(account);
}

// What a failed half leaves to look at: the shown windows as pictures, when a folder for them is named, and the end
// of the application's log.
void reportFailure(const QString& half)
{
    const QString shots = qEnvironmentVariable("ORVANE_FRESH_ROAD_SHOTS");
    int n = 0;
    for (QWidget* window : shownWindows()) {
        if (!shots.isEmpty())
            window->grab().save(QStringLiteral("%1/%2-%3.png").arg(shots, half).arg(n++));
        std::fprintf(stderr, "shown: \"%s\" %dx%d\n", qPrintable(window->windowTitle()), window->width(),
                     window->height());
    }
    std::fprintf(stderr, "session file: %s\n",
                 QFile::exists(QDir::homePath() + QStringLiteral("/.orvane/token.json")) ? "present" : "absent");
    QFile log(Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
    if (!shots.isEmpty())
        QFile::copy(log.fileName(), shots + u'/' + half + QStringLiteral(".log"));
    if (log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "%s\n", log.readAll().right(6000).constData());
}

void killHere(const char* marker)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::fputs(marker, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

std::optional<QString> RoadMachine::start()
{
    // The engine's database in the user's data folder, seeded with the demo when it has no accounts; the bundle's
    // Info.plist naming the engine and its anon key.
    engineData = home.filePath(QStringLiteral(".local/share/Orvane/engine"));
    if (!QDir().mkpath(engineData))
        return QStringLiteral("no engine data folder");
    db = engineData + QStringLiteral("/engine.sqlite");
    QProcess anon;
    anon.start(engine::test::EngineProcess::programPath(),
               {QStringLiteral("--db"), db, QStringLiteral("--print-anon-key")});
    if (!anon.waitForFinished(30000))
        return QStringLiteral("the engine did not print its anon key");
    anonKey = QString::fromUtf8(anon.readAllStandardOutput()).trimmed();
    if (anonKey.isEmpty())
        return QStringLiteral("the engine has no anon key");
    if (!engine.start(
            QStringList{QStringLiteral("--db"), db, QStringLiteral("--seed-empty"), engine::test::demoSeedPath()}
            + engineArguments))
        return QStringLiteral("the engine did not start");
    QString api = engine.baseURL();
    if (!proxyArguments.isEmpty()) {
        // As a person walking it starts it: the walk proxy in front of the engine, printing what goes through.
        proxyLog = home.filePath(QStringLiteral("walk-proxy.log"));
        proxy = std::make_unique<QProcess>();
        proxy->setStandardOutputFile(proxyLog);
        proxy->start(buildBinaryDir() + QStringLiteral("/tests/engine/walk_proxy"),
                     QStringList{engine.baseURL()} + proxyArguments);
        const QRegularExpression listening(QStringLiteral("proxy on (http://\\S+)"));
        QRegularExpressionMatch found;
        waitUntil(
            [&] {
                QFile log(proxyLog);
                found = log.open(QIODevice::ReadOnly) ? listening.match(QString::fromUtf8(log.readAll()))
                                                      : QRegularExpressionMatch();
                return found.hasMatch();
            },
            30s);
        if (!found.hasMatch())
            return QStringLiteral("the walk proxy did not start");
        api = found.captured(1);
    }
    // As `./x run` stamps it: Link's pages are the engine's, on this computer's loopback address.
    bundle.emplace(buildBundleDir(),
                   QMap<QString, QString>{{QStringLiteral("OVAPIBaseURL"), api},
                                          {QStringLiteral("OVSupabaseURL"), api},
                                          {QStringLiteral("OVSupabaseAnonKey"), anonKey},
                                          {QStringLiteral("OVLinkWalletHost"), QStringLiteral("127.0.0.1")}});
    if (!bundle->isValid())
        return QStringLiteral("the bundle was not copied");
    driver = bundle->bundlePath() + QStringLiteral("/Contents/MacOS/")
             + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!QFile::copy(QCoreApplication::applicationFilePath(), driver))
        return QStringLiteral("this program was not copied into the bundle");
    return std::nullopt;
}

RoadMachine::~RoadMachine()
{
    if (proxy) {
        proxy->kill();
        proxy->waitForFinished(5000);
    }
}

std::optional<QString> RoadMachine::startEngineOver()
{
    const QString port = QString::number(engine.port());
    engine.stop();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(suffix));
    if (QFile::exists(db))
        return QStringLiteral("the engine's database was not removed");
    if (!engine.start(QStringList{QStringLiteral("--port"), port, QStringLiteral("--anon-key"), anonKey,
                                  QStringLiteral("--db"), db, QStringLiteral("--seed-empty"),
                                  engine::test::demoSeedPath()}
                      + engineArguments))
        return QStringLiteral("the engine did not start over");
    return std::nullopt;
}

QString RoadMachine::runPart(const QString& test, const QString& part, const char* killMarker,
                             const QStringList& wrapper)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the new home
    environment.insert(QString::fromLatin1(kPhaseVariable), part);
    environment.insert(QString::fromLatin1(kCodesVariable), engineData);
    environment.insert(QString::fromLatin1(kLinkVariable), engine.linkOrigin());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The Info.plist names the engine; the local switch (which the test kit turns on when it is unset) would point
    // at the fixed port instead.
    environment.insert(QStringLiteral("ORVANE_LOCAL"), QStringLiteral("0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments{QStringLiteral("--gtest_filter=") + test};
    if (wrapper.isEmpty())
        child.start(driver, arguments);
    else
        child.start(wrapper.first(), wrapper.mid(1) + QStringList{driver} + arguments);
    if (!child.waitForStarted(30000)) {
        ADD_FAILURE() << "the " << part.toStdString() << " part did not start";
        return {};
    }
    const bool ended = child.waitForFinished(int(std::chrono::milliseconds(280s).count()));
    if (!ended)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    if (!ended) {
        ADD_FAILURE() << "the " << part.toStdString() << " part did not end\n" << output.toStdString();
        return output;
    }
    if (killMarker) {
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Failure"))) << output.toStdString();
        // Killed where the road kills it, not crashed on the way there.
        EXPECT_TRUE(output.contains(QString::fromLatin1(killMarker))) << output.toStdString();
        return output;
    }
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    return output;
}

QList<QJsonObject> RoadMachine::engineRecords(const QString& kind) const
{
    return engineRecordsIn(db, kind);
}

QList<QJsonObject> engineRecordsIn(const QString& db, const QString& kind)
{
    return engine::test::demoCommerceRecords(db, kind);
}

PartProcess::PartProcess(QString name)
    : name(std::move(name))
{
    centre.fake->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
}

PartProcess::~PartProcess()
{
    if (::testing::Test::HasFailure())
        reportFailure(name);
}

void PartProcess::start()
{
    running.emplace();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
}

bool showsPlacedOrder()
{
    return showsText(QStringLiteral("Order placed")) || showsText(QStringLiteral("Ordered from "));
}

qsizetype partEngineOrders()
{
    return engineRecordsIn(qEnvironmentVariable(kCodesVariable) + QStringLiteral("/engine.sqlite"),
                           QStringLiteral("order"))
        .size();
}

std::optional<ExecutorOrderRecord> firstPurchase()
{
    const std::optional<QString> user = EngineClient::shared().sessionUserID();
    if (!user)
        return std::nullopt;
    const QList<ExecutorOrderRecord> all = ExecutorOrderLedger::shared().records(*user);
    return all.isEmpty() ? std::nullopt : std::optional(all.first());
}

std::shared_ptr<FakeScheduler> watcherOnItsOwnTimeline(const std::shared_ptr<FakeClock>& clock)
{
    auto time = std::make_shared<FakeScheduler>(clock);
    ExecutorOrderWatcher::shared().setScheduler(time);
    ExecutorOrderWatcher::shared().setClock(clock);
    return time;
}

QString partToRun()
{
    return qEnvironmentVariable(kPhaseVariable);
}

} // namespace orvane::road
