/*
 * Drives the app delegate's openURLs with links and checks what comes out: the log lines, the
 * purchase searches recorded in shell.jots, the alerts, the canvas window and the shared
 * CanvasState. The tests build a TracedShell, take a delegate from it, open links and then advance
 * the shell's scheduler by hand, because a purchase search starts only once its settle time has
 * run out. A shell that must forward links, run from another path or be signed out is set up
 * before makeDelegate. CanvasState outlives a single test, so a test sets the lens itself or
 * compares with a value read beforehand.
 */
#include "canvas/CanvasState.h"
#include "platform/WebAuthSession.h"
#include "shell/AppDelegate.h"

#include "CapturingLog.h"
#include "FakeAlertPresenter.h"
#include "FakePurchaseWindows.h"
#include "LaunchTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// How long a link's purchase search waits for a later link.
constexpr std::chrono::milliseconds kSettle = seconds(AppDelegate::kLinkSearchSettleSeconds);

// The rows fill this by position and the defaults mean "nothing happens", so a row is written only
// up to its last unusual value: the graph row has to spell out std::nullopt and false to reach
// canvas = true. A new field belongs at the end.
struct UrlCase {
    const char* url;
    // The log lines the handler writes, in order.
    QStringList lines;
    // The purchase search it starts (the text sent), or none.
    std::optional<QString> jotted = std::nullopt;
    // Set where the buy command ends up with no text: the alert asks for some and no search
    // starts.
    bool buyAlert = false;
    bool canvas = false;
    // Whether the shared lens has moved to fading; the test puts it on another lens first.
    bool fading = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the URL for a failing row instead
// of the struct's bytes.
void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.url;
}

class UrlCommands : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlCommands, RunsTheCommandOfTheHost)
{
    const UrlCase& c = GetParam();
    TracedShell shell;
    FakeAlertPresenter::Installed alerts;
    // Without this, the reconnect row would leave the lens on fading, and a later row in the same
    // process that expects no fading would fail.
    CanvasState::shared().setLens(CanvasLens::now);
    auto delegate = shell.makeDelegate();
    CapturingLog log({QStringLiteral("none")});

    delegate->openURLs({QUrl(QString::fromUtf8(c.url))});
    // The search of a buy link is started by this step, not by openURLs; without it jots would
    // still be empty in the rows that expect a search.
    shell.scheduler->advance(kSettle);

    QStringList urlLines;
    for (const QString& line : log.systemLines()) {
        // Other system lines are passed over, so the comparison below is exact in text, number and
        // order for the URL lines alone.
        if (line.startsWith(QLatin1String("[Orvane] URL open:")))
            urlLines << line;
    }
    EXPECT_EQ(urlLines, c.lines);
    // An ASSERT, because first() below must not run on an empty list; the same goes for the alerts
    // further down.
    ASSERT_EQ(shell.jots.size(), c.jotted ? 1 : 0);
    if (c.jotted.has_value()) {
        EXPECT_EQ(shell.jots.first().text, *c.jotted);
        EXPECT_EQ(shell.jots.first().source, QStringLiteral("spotlight"));
    }
    ASSERT_EQ(alerts.fake->shown.size(), c.buyAlert ? 1 : 0);
    if (c.buyAlert) {
        EXPECT_EQ(alerts.fake->shown.first().informativeText,
                  QStringLiteral("Type what you want to buy, e.g. “airpods pro 2”."));
    }
    EXPECT_EQ(delegate->graphWindow() != nullptr, c.canvas);
    EXPECT_EQ(CanvasState::shared().lens() == CanvasLens::fading, c.fading);
    // Handed to the single-instance rule first, whatever the URL.
    EXPECT_EQ(shell.forwarded.size(), 1);
}

// Worked rows: "%20%20milk%0A" decodes to two spaces, "milk" and a line break, which trims to 4
// characters and is sent as "buy milk". "Buy milk" already starts with the word in another case
// and is sent unchanged, while "buying milk" starts with a different word and gets the prefix.
// "nembry:buy" has no host, so its command is empty although its q still counts 4. A foreign or
// absent scheme logs nothing. The gmail-oauth row counts 0 because only q is measured, and neither
// its code nor its state is logged.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlCommands,
    ::testing::Values(
        // Host compared lower-cased, text trimmed of spaces and line breaks.
        UrlCase{"nembry://BUY?q=%20%20milk%0A",
                {QStringLiteral("[Orvane] URL open: command=buy queryChars=4")},
                QStringLiteral("buy milk")},
        UrlCase{"orvane://buy", {QStringLiteral("[Orvane] URL open: command=buy queryChars=0")}, std::nullopt, true},
        UrlCase{"nembry://buy?q=Buy%20milk",
                {QStringLiteral("[Orvane] URL open: command=buy queryChars=8")},
                QStringLiteral("Buy milk")},
        UrlCase{"nembry://buy?q=buying%20milk",
                {QStringLiteral("[Orvane] URL open: command=buy queryChars=11")},
                QStringLiteral("buy buying milk")},
        // Only the item named exactly "q".
        UrlCase{"nembry://buy?Q=milk&query=x",
                {QStringLiteral("[Orvane] URL open: command=buy queryChars=0")},
                std::nullopt,
                true},
        UrlCase{"nembry://graph/extra?x=1#f",
                {QStringLiteral("[Orvane] URL open: command=graph queryChars=0")},
                std::nullopt,
                false,
                true},
        UrlCase{"ORVANE://reconnect",
                {QStringLiteral("[Orvane] URL open: command=reconnect queryChars=0")},
                std::nullopt,
                false,
                true,
                true},
        UrlCase{"https://nembry.example/buy?q=milk", {}}, UrlCase{"buy?q=milk", {}},
        UrlCase{"nembry:buy?q=milk",
                {QStringLiteral("[Orvane] URL open: command= queryChars=4"),
                 QStringLiteral("[Orvane] URL open: unknown command ")}},
        UrlCase{"nembry://gmail-oauth?code=secret&state=s",
                {QStringLiteral("[Orvane] URL open: command=gmail-oauth queryChars=0"),
                 QStringLiteral("[Orvane] URL open: dropped a gmail-oauth callback outside a sign-in")}},
        UrlCase{"nembry://settings?q=x",
                {QStringLiteral("[Orvane] URL open: command=settings queryChars=1"),
                 QStringLiteral("[Orvane] URL open: unknown command settings")}}),
    [](const ::testing::TestParamInfo<UrlCase>& info) {
        // GoogleTest wants unique names of letters, digits and underscores. The index keeps two
        // URLs apart that turn into the same text; the first row becomes
        // "0_nembry___BUY_q__20_20milk_0A".
        std::string name = std::to_string(info.index) + "_" + info.param.url;
        // The cast matters because std::isalnum is undefined for a negative char.
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// Two ways for a copy to leave links alone: another copy takes them, or this one runs from a
// mounted volume. The two links would otherwise start a search and open the canvas, so both
// effects are checked for absence.
TEST(UrlCommandsFlow, ForwardedUrlsAndATransientCopyHandleNothing)
{
    const QList<QUrl> urls{QUrl(QStringLiteral("nembry://buy?q=socks")), QUrl(QStringLiteral("orvane://graph"))};
    for (const bool transient : {true, false}) {
        TracedShell shell;
        shell.forwards = !transient; // an older copy takes them
        if (transient)
            shell.bundlePath = QStringLiteral("/Volumes/Nembry/Nembry.app");
        FakeAlertPresenter::Installed alerts;
        auto delegate = shell.makeDelegate();
        CapturingLog log({QStringLiteral("none")});

        delegate->openURLs(urls);
        shell.scheduler->advance(kSettle);

        // The copy on the mounted volume stops before the single-instance rule is asked, hence 0
        // there and 1 in the forwarding case.
        EXPECT_EQ(shell.forwarded.size(), transient ? 0 : 1) << transient;
        EXPECT_TRUE(log.systemLines().isEmpty()) << transient;
        EXPECT_TRUE(shell.jots.isEmpty());
        EXPECT_EQ(delegate->graphWindow(), nullptr);
    }
}

// The desktop's shortcut runs "xdg-open nembry://buy": for a signed-in user it opens the canvas at its buy box.
TEST(UrlCommandsFlow, ABuyCommandWithoutTextOpensTheBuyBox)
{
    // The box needs all three: no q item in the link, onboarding completed and a signed-in user.
    // In the other rows the same command answers with an alert.
    const struct {
        const char* url;
        bool onboarded;
        bool authenticated;
        bool box;
    } rows[] = {
        {"nembry://buy", true, true, true},
        {"nembry://buy?q=", true, true, false}, // a text, only empty: the search's own answer
        {"nembry://buy", false, true, false},
        {"nembry://buy", true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        TracedShell shell;
        shell.authenticated = row.authenticated;
        shell.defaults->setBool("hasCompletedOnboarding", row.onboarded);
        FakeAlertPresenter::Installed alerts;
        auto delegate = shell.makeDelegate();
        // The request is a number in shared state that earlier rows may have raised, so only its
        // growth can be tested.
        const qint64 before = CanvasState::shared().buyFocusRequest();

        delegate->openURLs({QUrl(QString::fromUtf8(row.url))});
        shell.scheduler->advance(kSettle);

        EXPECT_EQ(CanvasState::shared().buyFocusRequest() > before, row.box);
        EXPECT_EQ(delegate->graphWindow() != nullptr, row.box);
        // Box and alert exclude each other: one of the two answers the link, never both.
        EXPECT_EQ(alerts.fake->shown.size(), row.box ? 0 : 1);
        EXPECT_TRUE(shell.jots.isEmpty());
    }
}

// The mailto link in front is skipped without a log line and does not stop the two links behind
// it.
TEST(UrlCommandsFlow, EveryUrlOfOneOpenRunsInOrder)
{
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    CapturingLog log({QStringLiteral("none")});

    delegate->openURLs({QUrl(QStringLiteral("mailto:a@b.example")), QUrl(QStringLiteral("orvane://graph")),
                        QUrl(QStringLiteral("nembry://buy?q=tea"))});
    shell.scheduler->advance(kSettle);

    EXPECT_EQ(log.systemLines(), (QStringList{QStringLiteral("[Orvane] URL open: command=graph queryChars=0"),
                                              QStringLiteral("[Orvane] URL open: command=buy queryChars=3")}));
    EXPECT_NE(delegate->graphWindow(), nullptr);
    ASSERT_EQ(shell.jots.size(), 1);
    EXPECT_EQ(shell.jots.first().text, QStringLiteral("buy tea"));
}

// A page that opens link after link, and the desktop's shortcut that opens one: each burst starts one purchase
// request, that of its latest link; a request a later link has taken the place of changes nothing on screen.
TEST(UrlCommandsFlow, ABurstOfBuyLinksStartsOnePurchaseRequestTheLatest)
{
    using namespace std::chrono_literals;
    TracedShell shell;
    FakeAlertPresenter::Installed alerts;
    FakePurchaseWindows::Installed windows;
    auto delegate = shell.makeDelegate();
    // arg() replaces the lowest-numbered marker, which is %1, so %20 stays in place as the encoded
    // space: n = 12 gives "socks%2012", read as "socks 12".
    const auto link = [&](int n) { delegate->openURLs({QUrl(QStringLiteral("nembry://buy?q=socks%20%1").arg(n))}); };
    RackCard card;
    card.suggestionId = QStringLiteral("s1");

    // Twelve links, the next always before the last settled.
    for (int n = 1; n <= 12; ++n) {
        // Every link starts the wait anew. Almost twelve settle times go by in this loop, yet none
        // of them completes.
        link(n);
        shell.scheduler->advance(kSettle - 1ms);
    }
    EXPECT_TRUE(shell.jots.isEmpty());
    // The missing millisecond completes the wait of link 12 alone.
    shell.scheduler->advance(1ms);
    ASSERT_EQ(shell.jots.size(), 1);
    EXPECT_EQ(shell.jots.first().text, QStringLiteral("buy socks 12"));

    // One link alone starts its own; its request takes the place of the one still out.
    link(13);
    shell.scheduler->advance(kSettle);
    ASSERT_EQ(shell.jots.size(), 2);
    EXPECT_EQ(shell.jots.last().text, QStringLiteral("buy socks 13"));
    // The older request is answered while the newer one is still out; its card must not open a
    // purchase window.
    shell.jots.first().completion(QList<RackCard>{card});
    EXPECT_TRUE(windows.buyer->opened.isEmpty());
    shell.jots.last().completion(QList<RackCard>{card});
    ASSERT_EQ(windows.buyer->opened.size(), 1);
    // The window gets the text of the link, without the "buy " that was put in front for the
    // search.
    EXPECT_EQ(windows.buyer->opened.first().query, QStringLiteral("socks 13"));

    // Links handed over by second starts that take two seconds each: the burst is waited for that much longer.
    const auto slowLink = [&](int n) {
        // The second argument is the age of the sending copy; 2000 ms lengthens the wait to 3500
        // ms.
        delegate->openURLs({QUrl(QStringLiteral("nembry://buy?q=socks%20%1").arg(n))}, std::chrono::milliseconds(2000));
    };
    slowLink(20);
    // 3 s would be past the ordinary wait but is short of 3.5 s, so link 20 is still waiting when
    // link 21 replaces it. Link 21 then needs 3499 + 1 ms of its own.
    shell.scheduler->advance(3s);
    slowLink(21);
    shell.scheduler->advance(3499ms);
    EXPECT_EQ(shell.jots.size(), 2);
    shell.scheduler->advance(1ms);
    ASSERT_EQ(shell.jots.size(), 3);
    EXPECT_EQ(shell.jots.last().text, QStringLiteral("buy socks 21"));

    // While the server is out of reach, a later link ends the retries of the one before.
    shell.connected = false;
    link(14);
    // Long enough for link 14 to settle and reach its first retry without a connection. Link 15
    // then takes its place, so the return of the connection adds one search, not two.
    shell.scheduler->advance(kSettle + seconds(AppDelegate::kPurchaseSearchRetrySeconds));
    link(15);
    shell.connected = true;
    shell.scheduler->advance(30s);
    ASSERT_EQ(shell.jots.size(), 4);
    EXPECT_EQ(shell.jots.last().text, QStringLiteral("buy socks 15"));
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

TEST(UrlCommandsFlow, ALinksSearchWaitsLongerTheSlowerItsCopyStarted)
{
    using std::chrono::milliseconds;
    // The rows fit one and a half times the age plus 500 ms, held between 1000 and 5000: 400 gives
    // 600 + 500 = 1100, 2000 gives 3000 + 500 = 3500, 0 is raised to 1000 and 60000 is cut to
    // 5000.
    const struct {
        std::optional<milliseconds> senderAge;
        milliseconds settle;
    } rows[] = {
        {std::nullopt, milliseconds(1000)}, // no copy handed it over
        {milliseconds(0), milliseconds(1000)},    {milliseconds(400), milliseconds(1100)},
        {milliseconds(2000), milliseconds(3500)}, {milliseconds(60000), milliseconds(5000)},
    };
    // A failure prints -1 for a missing age, which tells that row from the one with age 0.
    for (const auto& row : rows)
        EXPECT_EQ(AppDelegate::linkSearchSettle(row.senderAge), row.settle)
            << row.senderAge.value_or(milliseconds(-1)).count();
}

TEST(UrlCommandsFlow, AGmailCallbackReachesOnlyTheSignInWaitingForItsState)
{
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    QList<QUrl> received;
    // An end by error would append an empty URL, so an empty `received` proves that the session
    // got neither a callback nor an error.
    WebAuthSession session(
        QUrl(QStringLiteral("https://accounts.google.test/o?state=s1")), QStringLiteral("orvane"), QStringLiteral("s1"),
        [](const QUrl&) { return true; }, shell.scheduler,
        [&](std::optional<QUrl> url, std::optional<WebAuthSession::Error>) { received << url.value_or(QUrl()); });
    // The session has to be waiting before the links arrive; the test never hands it to the
    // delegate.
    ASSERT_TRUE(session.start());
    CapturingLog log({QStringLiteral("none")});
    const QString dropped = QStringLiteral("[Orvane] URL open: dropped a gmail-oauth callback outside a sign-in");

    // Another state, an empty first state, another scheme.
    delegate->openURLs({QUrl(QStringLiteral("orvane://gmail-oauth?state=s2&code=c")),
                        QUrl(QStringLiteral("orvane://gmail-oauth?code=c&state=&state=s1")),
                        QUrl(QStringLiteral("nembry://gmail-oauth?state=s1&code=c"))});
    // The second link does carry s1, but only in its second state item; a count of three shows
    // that the first one decides.
    EXPECT_EQ(log.systemLines().count(dropped), 3);
    EXPECT_TRUE(session.isWaiting());
    EXPECT_TRUE(received.isEmpty());

    // Cleared so that the next check sees only the lines of the matching callback.
    log.clear();
    delegate->openURLs({QUrl(QStringLiteral("orvane://gmail-oauth?state=s1&code=c"))});
    EXPECT_FALSE(log.systemLines().contains(dropped));
    EXPECT_EQ(received, QList<QUrl>{QUrl(QStringLiteral("orvane://gmail-oauth?state=s1&code=c"))});
    EXPECT_FALSE(session.isWaiting());
}

} // namespace
} // namespace orvane
