// A new user's purchase road, from the state `./x run` leaves on a new machine: the real engine seeded with the demo
// as `./x run` seeds it, the real agent, a new home and keyring, and the application started from a copy of the built
// bundle that names that engine. Everything the user does goes through the shown windows with real clicks and keys:
// set-up and the charger approved for the agent with Link, whereupon the application is killed (SIGKILL) the moment
// the approval is answered (the spend then waits for the user in Link); a new process on the same home shows the
// purchase where it stands, the user approves the spend on Link's page, and the app follows it to its order, offers the
// charger again only as a deliberate "Buy again", then signs out and in; then, in a third process, the sunscreen bought
// through the store's own checkout and a typed request bought with Link. Link asks the user on its own pages (the
// engine serves them); the road answers them as the user does in the browser, from the phrase the app shows and the
// page the app hands to the browser.
//
// The parent test starts the engine and runs each half in a child process of this program, placed inside the bundle
// copy as the application's own executable is, so the child finds its Info.plist, its agent and its native host.

#include "BuildPaths.h"
#include "buyer/BuyerBuySheet.h"
#include "checkout/PurchaseBlockModel.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/time/Scheduler.h"
#include "platform/core/Paths.h"
#include "purchases/AskDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "purchases/RackDrawerRow.h"
#include "session/SignInPrompt.h"
#include "shell/AppIdentity.h"
#include "shell/MenuBarView.h"
#include "shell/MenuCard.h"
#include "shell/OrvaneApp.h"
#include "shell/ShellServices.h"
#include "shell/StatusItem.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVParagraph.h"

#include "AppBundleCopy.h"
#include "EngineStore.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "WindowClick.h"
#include "standins/engine/EngineTestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Which half a child runs, and the engine's data folder, where the codes the user would read in their mail and
// messages land.
constexpr const char* kPhaseVariable = "ORVANE_FRESH_ROAD_PHASE";
constexpr const char* kCodesVariable = "ORVANE_FRESH_ROAD_CODES";
constexpr const char* kLinkVariable = "ORVANE_FRESH_ROAD_LINK";
// A loaded two-core machine is slow to start windows, the agent and its runs.
constexpr auto kStep = 60s;

// ---- The shown windows, as a user finds things in them ----

QList<QWidget*> shownWindows()
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            windows.append(w);
    }
    return windows;
}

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

QString plain(QString text)
{
    return text.remove(u'&');
}

// The shown, enabled button with this text, waiting for it to appear.
QAbstractButton* buttonNamed(const QString& text, std::chrono::milliseconds wait = kStep)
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

bool waitForText(const QString& text, std::chrono::milliseconds wait = kStep)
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

// What main() does before it makes the application.
bool RunningApp::prepared()
{
    applyAppIdentity();
    installAppLog(Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

// ---- The road's steps ----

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

    // The permission step (its words follow the desktop), the apps, the privacy step.
    ASSERT_TRUE(pressAny({QStringLiteral("Choose apps"), QStringLiteral("Continue")}));
    ASSERT_TRUE(press(QStringLiteral("Continue")));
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

AskDrawerRow* askRow(const QString& askText)
{
    const auto rows = shownOf<AskDrawerRow>([&](AskDrawerRow* r) { return r->card().text == askText; });
    return rows.isEmpty() ? nullptr : rows.first();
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

// The spend waits for the user in Link: "Approve in Link" hands the browser the spend's page, where the user approves.
void approveTheSpendInLink(Browser& browser)
{
    // The purchase's own button, enabled once Link has the spend's page (the pick behind it offers the same
    // approval under the same words).
    QAbstractButton* approve = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto found = shownOf<QAbstractButton>(
                [](QAbstractButton* b) { return b->isEnabled() && b->objectName() == QLatin1String("approveInLink"); });
            approve = found.isEmpty() ? nullptr : found.last();
            return approve && clickInWindow(approve);
        },
        kStep))
        << "no \"Approve in Link\" on the purchase";
    const std::optional<QUrl> page = browser.pageStartingWith(linkOrigin() + QStringLiteral("/spend/"));
    ASSERT_TRUE(page) << "the browser was not handed the spend's page";
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(browser.http), *page, true), 200);
}

// The spend's approval card as the buyer shows it while Link waits: the spending limit, the approval in Link, and no
// other way to pay.
void expectTheSpendingLimitCard()
{
    EXPECT_TRUE(waitForText(QStringLiteral("SPENDING LIMIT"))) << "the spending-limit card is not shown";
    EXPECT_TRUE(showsText(QStringLiteral(" incl. tax and shipping")));
    EXPECT_TRUE(waitForText(QStringLiteral("Approve this purchase in Link. Keep Nembry open.")));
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
    // Signed out, the same button signs in again.
    ASSERT_TRUE(waitUntil([&] { return account->isVisible(); }, kStep));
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

// Ctrl+B in the main window, "buy running socks", the store's pick bought with Link through the agent.
void buyWhatTheUserTypes(Browser& browser)
{
    QWidget* canvas = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto bars = shownOf<QWidget>(
                [](QWidget* w) { return w->objectName() == QLatin1String("canvas.buyBar"); });
            canvas = bars.isEmpty() ? nullptr : bars.first()->window();
            return canvas != nullptr;
        },
        kStep))
        << "the main window is not shown";
    canvas->activateWindow();
    QApplication::setActiveWindow(canvas);
    QTest::keyClick(canvas->windowHandle(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil(
        [] {
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return field && field->objectName() == QLatin1String("buyBar.field");
        },
        kStep))
        << "Ctrl+B did not put the cursor in the buy field";
    for (QChar c : QStringLiteral("buy running socks"))
        QTest::keyClick(canvas->windowHandle(), c.toLatin1());
    QTest::keyClick(canvas->windowHandle(), Qt::Key_Return);

    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $38")));
    // The store lets the agent check out, or the user pay on the store's own page.
    EXPECT_TRUE(buttonNamed(QStringLiteral("I’ll pay myself"))) << "no way to pay at the store";
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the typed request was not ordered";
    closeTheBuyerWindow();
}

// A new user's first purchase: the set-up, the charger bought with Link from the menu bar's ask, its shipping address,
// and Link connected on this computer.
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
    for (const auto& [field, value] :
         {std::pair{"Email", "demo@nembry.test"}, std::pair{"First name", "Dana"}, std::pair{"Last name", "Moss"},
          std::pair{"Street address", "12 Alder Street"}, std::pair{"City", "Portland"},
          std::pair{"State or province", "OR"}, std::pair{"Postal code", "97205"}})
        ASSERT_TRUE(typeInto(QString::fromUtf8(field), QString::fromUtf8(value)));
    ASSERT_TRUE(press(QStringLiteral("Save address")));
    connectLinkInTheSetUp(browser);
}

// ---- The two halves, each in its own process ----

void firstHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure() || qEnvironmentVariableIsSet("ORVANE_FRESH_ROAD_SHOTS"))
            reportFailure(QStringLiteral("first"));
    });
    buyTheChargerWithLink(browser);
    if (::testing::Test::HasFatalFailure())
        return;
    // The signed approval goes to the engine; the moment it answers that the spend waits for the user in Link, the
    // application dies as a crash or `kill -9` would end it, before anything else is saved or shown.
    ASSERT_TRUE(waitUntil(
        [] {
            return !shownOf<QAbstractButton>([](QAbstractButton* b) {
                        return plain(b->text()) == QLatin1String("Approve in Link");
                    }).isEmpty();
        },
        120s))
        << "the approval was not answered";
    expectTheSpendingLimitCard();
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
    if (::testing::Test::HasFailure())
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::fputs("killed after the approval\n", stdout);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

// A new process on the home of the one killed: the charger's purchase is shown where it stands and followed to its
// order; the ask says it was ordered and buying it again asks first; then sign-out and sign-in.
void resumedHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure() || qEnvironmentVariableIsSet("ORVANE_FRESH_ROAD_SHOTS"))
            reportFailure(QStringLiteral("resumed"));
    });
    const QString charger = QStringLiteral("Replacement charger for Dev's laptop");
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    // Nothing is ordered while the spend waits for the user in Link: the ask says so, and offers the approval.
    ASSERT_TRUE(waitUntil([&] { return askRow(charger) && askRow(charger)->orderedLine(); }, kStep))
        << "the ask does not say its purchase waits for Link";
    const auto* waiting = qobject_cast<OVParagraph*>(askRow(charger)->orderedLine());
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->text().startsWith(QStringLiteral("Waiting for Link · $"))) << waiting->text().toStdString();
    EXPECT_EQ(plain(askRow(charger)->buyButton()->text()), QStringLiteral("Approve in Link…"));
    buyFromTheAsk(charger);
    // The buyer opens on the purchase approved before the kill, as it stands: the same spending-limit card, its spend
    // waiting for the user in Link. Approved there, the app follows it to the order.
    expectTheSpendingLimitCard();
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the purchase was not followed to its order";
    EXPECT_TRUE(showsText(QStringLiteral("Card filled")));
    closeTheBuySheet();
    // A second purchase names the first and takes a deliberate "Buy again".
    alerts.expect(QStringLiteral("Buy it again?"), QStringLiteral("Cancel"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy again · $39.99")));
    EXPECT_TRUE(waitUntil([&] { return alerts.answered(QStringLiteral("Buy it again?")); }, kStep))
        << "no question before buying it again";
    closeTheBuyerWindow();

    signOut(alerts);
    walkSetUp();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

void secondHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure())
            reportFailure(QStringLiteral("second"));
    });
    // Signed in and set up: the canvas and the menu bar, no set-up.
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    QElapsedTimer sinceHistoryLoad;
    sinceHistoryLoad.start();
    // The charger bought before the sign-out is in the purchase history.
    EXPECT_TRUE(waitUntil([] { return historyShows(QStringLiteral("Voltra Nano 65W USB-C GaN Charger")); }, kStep))
        << "the first order is not in the purchase history";
    buyFromTheAsk(QStringLiteral("Sunscreen SPF 50"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $18")));
    ASSERT_TRUE(press(QStringLiteral("Buy here")));
    ASSERT_TRUE(press(QStringLiteral("Place Order")));
    // Signing out disconnected Link on this computer: the set-up connects it again.
    connectLinkInTheSetUp(browser);
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Ordered from Sunhaven"), 120s)) << "the order was not placed";
    closeTheBuyerWindow();
    buyWhatTheUserTypes(browser);
    // The drawer reads the history again when it opens a minute after its last reading: the user comes back to it.
    const auto close = shownOf<QAbstractButton>([](QAbstractButton* b) { return b->accessibleName() == "Close"; });
    ASSERT_FALSE(close.isEmpty()) << "the drawer has no Close";
    clickInWindow(close.first());
    QTest::qWait(int(std::max<qint64>(0, 61'000 - sinceHistoryLoad.elapsed())));
    openPurchasesFromTheMenuBar();
    EXPECT_TRUE(waitUntil(
        [] { return historyShows(QStringLiteral("Sunhaven Daily Mineral Sunscreen SPF 50, 3 fl oz")); }, kStep))
        << "the order is not in the purchase history";
    // The list holds the thing typed, not the words of the request.
    EXPECT_TRUE(waitUntil(
        [] {
            return !shownOf<RackDrawerRow>([](RackDrawerRow* r) {
                        return r->card().text == "Running socks";
                    }).isEmpty();
        },
        kStep))
        << "the list does not show the thing typed";
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

// Runs one half in a new process of the application: this program, from the bundle copy; its output on failure. A
// half that kills itself ends without a result line.
void runHalf(const QString& driver, const QString& engineData, const QString& linkOrigin, const QString& half,
             bool killsItself = false,
             const QString& test = QStringLiteral("FreshStartRoad.BuyWithLinkSignOutAndInRestartAndBuyAgain"))
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the new home
    environment.insert(QString::fromLatin1(kPhaseVariable), half);
    environment.insert(QString::fromLatin1(kCodesVariable), engineData);
    environment.insert(QString::fromLatin1(kLinkVariable), linkOrigin);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The Info.plist names the engine; the local switch (which the test kit turns on when it is unset) would point
    // at the fixed port instead.
    environment.insert(QStringLiteral("ORVANE_LOCAL"), QStringLiteral("0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(driver, {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForStarted(30000));
    const bool ended = child.waitForFinished(int(std::chrono::milliseconds(280s).count()));
    if (!ended)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(ended) << "the " << half.toStdString() << " half did not end\n" << output.toStdString();
    if (killsItself) {
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Failure"))) << output.toStdString();
        // Killed where the road kills it, not crashed on the way there.
        EXPECT_TRUE(output.contains(QStringLiteral("killed after the approval"))) << output.toStdString();
        return;
    }
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The demo account's commerce records of one kind in the engine's database.
QList<QJsonObject> engineRecords(const QString& db, const QString& kind)
{
    auto store = engine::EngineStore::open(db);
    if (!store)
        return {};
    const auto user = (*store)->userByEmail(QStringLiteral("demo@nembry.test"));
    if (!user || !*user)
        return {};
    return (*store)->commerceRecords((*user)->id, kind).value_or(QList<QJsonObject>());
}

// The machine as `./x run` leaves it: the engine's database in the user's data folder, seeded with the demo when it
// has no accounts, and the bundle's Info.plist naming the engine and its anon key.
struct FreshMachine {
    TempHome home;
    QString engineData = home.filePath(QStringLiteral(".local/share/Orvane/engine"));
    QString db = engineData + QStringLiteral("/engine.sqlite");
    engine::test::EngineProcess engine;
    std::unique_ptr<AppBundleCopy> bundle;
    // This program, standing in the bundle where the application's own executable stands.
    QString driver;

    void prepare()
    {
        ASSERT_TRUE(QDir().mkpath(engineData));
        QProcess anon;
        anon.start(engine::test::EngineProcess::programPath(),
                   {QStringLiteral("--db"), db, QStringLiteral("--print-anon-key")});
        ASSERT_TRUE(anon.waitForFinished(30000));
        const QString anonKey = QString::fromUtf8(anon.readAllStandardOutput()).trimmed();
        ASSERT_FALSE(anonKey.isEmpty());
        ASSERT_TRUE(
            engine.start({QStringLiteral("--db"), db, QStringLiteral("--seed-empty"), engine::test::demoSeedPath()}));
        // As `./x run` stamps it: Link's pages are the engine's, on this computer's loopback address.
        bundle = std::make_unique<AppBundleCopy>(
            buildBundleDir(),
            QMap<QString, QString>{{QStringLiteral("OVAPIBaseURL"), engine.baseURL()},
                                   {QStringLiteral("OVSupabaseURL"), engine.baseURL()},
                                   {QStringLiteral("OVSupabaseAnonKey"), anonKey},
                                   {QStringLiteral("OVLinkWalletHost"), QStringLiteral("127.0.0.1")}});
        ASSERT_TRUE(bundle->isValid());
        driver = bundle->bundlePath() + QStringLiteral("/Contents/MacOS/fresh_start_road");
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), driver));
    }
};

// The machine as `./x run` leaves it, and the two halves on it.
void walkTheRoad()
{
    FreshMachine machine;
    machine.prepare();
    if (::testing::Test::HasFatalFailure())
        return;
    const QString& driver = machine.driver;
    const QString& engineData = machine.engineData;
    const QString& db = machine.db;
    engine::test::EngineProcess& engine = machine.engine;

    runHalf(driver, engineData, engine.linkOrigin(), QStringLiteral("first"), true);
    if (::testing::Test::HasFailure())
        return;
    runHalf(driver, engineData, engine.linkOrigin(), QStringLiteral("resumed"));
    if (::testing::Test::HasFailure())
        return;
    // One approval, one order: nothing the kill, the restart or the second look did made another.
    EXPECT_EQ(engineRecords(db, QStringLiteral("order")).size(), 1);
    const QList<QJsonObject> runs = engineRecords(db, QStringLiteral("run"));
    EXPECT_EQ(std::ranges::count_if(runs,
                                    [](const QJsonObject& r) { return r.contains(QStringLiteral("confirm_reply")); }),
              1);
    // After the sign-out and sign-in the engine holds one active purchase key for this computer.
    {
        auto store = engine::EngineStore::open(db);
        ASSERT_TRUE(store.has_value());
        const auto user = (*store)->userByEmail(QStringLiteral("demo@nembry.test"));
        ASSERT_TRUE(user && user->has_value());
        EXPECT_EQ((*store)->activeDeviceKeys((*user)->id).value_or(QStringList()).size(), 1);
    }
    runHalf(driver, engineData, engine.linkOrigin(), QStringLiteral("second"));
}

// The servers end the session (another device signed it out) while the charger's spend waits in Link: every open
// window asks to sign in again, and nowhere is the purchase said to be unconfirmed or offered again; signed in again
// from the purchase itself, the user finds it where it stands, still waiting for Link, and approves it there: one
// order.
void refusedHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure() || qEnvironmentVariableIsSet("ORVANE_FRESH_ROAD_SHOTS"))
            reportFailure(QStringLiteral("refused"));
    });
    buyTheChargerWithLink(browser);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil(
        [] {
            return !shownOf<QAbstractButton>([](QAbstractButton* b) {
                        return b->isEnabled() && b->objectName() == QLatin1String("approveInLink");
                    }).isEmpty();
        },
        120s))
        << "the spend does not wait in Link";

    // Signed out elsewhere: the servers end this session.
    const auto session = loadSessionSnapshot();
    ASSERT_TRUE(session);
    ASSERT_EQ(browser.http
                  .send("POST", QUrl(EngineClient::shared().baseURL() + QStringLiteral("/auth/supabase/logout")), {},
                        {{"Authorization", "Bearer " + session->accessToken.toUtf8()}})
                  .status,
              200);
    ASSERT_TRUE(waitUntil([] { return !EngineClient::shared().isAuthenticated(); }, kStep)) << "still signed in";
    EXPECT_EQ(EngineClient::shared().signedOutReason(), SessionEnd::refused);

    // Every open window says so: the purchase, the main window, the menu bar panel's line.
    const SignInPrompt prompt = SignInPrompt::of(SessionEnd::refused);
    ASSERT_TRUE(buttonNamed(QStringLiteral("Sign in"))) << "the purchase offers no sign-in";
    EXPECT_TRUE(waitForText(QString::fromUtf8(PurchaseBlockModel::kSignInToSeePurchase)));
    EXPECT_TRUE(waitForText(prompt.headline)) << "the main window does not ask to sign in again";
    bool panelSays = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (StatusRowButton* line : window->findChildren<StatusRowButton*>())
            panelSays = panelSays || line->text() == prompt.statusLine;
    }
    EXPECT_TRUE(panelSays) << "the menu bar panel's line does not ask to sign in again";
    EXPECT_FALSE(showsText(QStringLiteral("couldn't confirm the order"))) << "an outcome was guessed";
    EXPECT_TRUE(shownOf<QAbstractButton>([](QAbstractButton* b) {
                    return b->objectName() == QLatin1String("primaryButton")
                           || b->objectName() == QLatin1String("approveInLink");
                }).isEmpty())
        << "offered again while its order may exist";

    // Signed in again from the purchase: it stands where it stood, its spend waiting in Link; approved there, it is
    // ordered once.
    const auto signIn = shownOf<QAbstractButton>(
        [](QAbstractButton* b) { return b->objectName() == QLatin1String("signInAgain"); });
    ASSERT_FALSE(signIn.isEmpty());
    ASSERT_TRUE(clickInWindow(signIn.first()));
    walkSetUp();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    EXPECT_FALSE(showsText(QStringLiteral("couldn't confirm the order")));
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the purchase was not followed to its order";
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

TEST(FreshStartRoad, TheServersEndTheSessionWhileLinkWaits)
{
    const QString test = QStringLiteral("FreshStartRoad.TheServersEndTheSessionWhileLinkWaits");
    if (qEnvironmentVariable(kPhaseVariable) == QLatin1String("refused")) {
        refusedHalf();
        return;
    }
    FreshMachine machine;
    machine.prepare();
    if (::testing::Test::HasFatalFailure())
        return;
    runHalf(machine.driver, machine.engineData, machine.engine.linkOrigin(), QStringLiteral("refused"), false, test);
    EXPECT_EQ(engineRecords(machine.db, QStringLiteral("order")).size(), 1);
}

TEST(FreshStartRoad, BuyWithLinkSignOutAndInRestartAndBuyAgain)
{
    const QString half = qEnvironmentVariable(kPhaseVariable);
    if (half == QLatin1String("first"))
        firstHalf();
    else if (half == QLatin1String("resumed"))
        resumedHalf();
    else if (half == QLatin1String("second"))
        secondHalf();
    else
        walkTheRoad();
}

} // namespace
} // namespace orvane

#include "FreshStartRoadTest.moc"
