// The history, stats and facts cards of the detail sheet: their rules as functions, and what the sheet renders.
#include "canvas/peer/PeerDetailView.h"
#include "canvas/peer/PeerHistoryChart.h"

#include "uikit/OVPalette.h"

#include "FakeClock.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The moment the sheets built by preview() take as now, fixed and in UTC so that no result depends
// on the day or the time zone of the run.
const QDateTime kNow(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC);

// The counts are taken as given and not checked against each other: out, in and shared may add up
// to less than count, and some cases rely on that. Left alone, a point has no direction, one
// active day and an exact day count.
PeerMonthlyPoint point(const QString& month, qint64 count, qint64 out = 0, qint64 in = 0, qint64 shared = 0,
                       qint64 days = 1, bool exact = true)
{
    return {month, count, out, in, shared, days, exact};
}

// The last n months of 2025, oldest first, ending in December: n = 2 starts at m = 11 and gives
// 2025-11-01 and 2025-12-01. n has to lie between 0 and 12, as 13 would start with a month 00.
QStringList monthsOf2025(int n)
{
    QStringList months;
    for (int m = 13 - n; m <= 12; ++m)
        months << QStringLiteral("2025-%1-01").arg(m, 2, 10, QLatin1Char('0'));
    return months;
}

// The channel matters to the stats card: on imessage it shows the sent / received ratio, and the
// stats test switches to sms to lose it.
Relationship person()
{
    Relationship r;
    r.peer_id = QStringLiteral("p");
    r.display_name = QStringLiteral("Ann Lee");
    r.channel = QStringLiteral("imessage");
    return r;
}

// A sheet without a client, never shown by these tests. What would come from the network is handed
// in instead, the context here and the history through applyHistory().
std::unique_ptr<PeerDetailView> preview(const Relationship& r, const std::optional<PersonContextResponse>& context,
                                        bool showAllFacts = false)
{
    return std::make_unique<PeerDetailView>(
        r, false, [] {}, context, false, false, showAllFacts,
        PeerDetailView::Services{nullptr, std::make_shared<FakeClock>(kNow)});
}

// Null when the column holds no such card, hence the ASSERT_NE before most uses. Tests that change
// the sheet look the card up again afterwards instead of keeping the pointer.
QWidget* card(const PeerDetailView& view, PeerDetailCard which)
{
    return view.cardsColumn()->findChild<QWidget*>(peerDetailCardName(which));
}

// Searches the whole subtree and keeps duplicates. An empty list means that no label has the name,
// which is how the tests check that something is not rendered; a label with an empty text still
// adds an entry.
QStringList labelTexts(const QWidget* in, const QString& name)
{
    QStringList out;
    for (const QLabel* label : in->findChildren<QLabel*>(name))
        out << label->text();
    return out;
}

// The same for buttons; QAbstractButton as the type lets the lookup match whichever button class
// the card uses.
QStringList buttonTexts(const QWidget* in, const QString& name)
{
    QStringList out;
    for (const QAbstractButton* button : in->findChildren<QAbstractButton*>(name))
        out << button->text();
    return out;
}

// Pins the user's locale for one test.
class DefaultLocale {
public:
    // The old default is copied in the initializer list, before the body replaces it. Only QLocale
    // objects that are default-constructed from then on follow the new name; explicit ones such as
    // QLocale::c() do not.
    explicit DefaultLocale(const char* name)
        : m_saved(QLocale())
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
    // the locale cannot leak into the next test.
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// The share is sent / (sent + received) over all points, with shared messages left out: 20 + 18
// sent and 30 + 32 received give 38 of 100. With nothing sent or received there is no ratio, and
// the text is empty instead of 0%.
TEST(PeerHistoryChart, ShareAndScale)
{
    const struct {
        const char* name;
        QList<PeerMonthlyPoint> points;
        QString share;
        // Expected to be 1 even with no points or only empty ones, so a height taken as a part of
        // the scale has no zero to divide by.
        qint64 maxCount;
    } cases[] = {
        {"38 sent, 62 received", {point("a", 60, 20, 30), point("b", 50, 18, 32, 9)}, "38% from you", 60},
        {"no directed message", {point("a", 5, 0, 0, 5)}, "", 5},
        {"12.5 rounds up", {point("a", 8, 1, 7)}, "13% from you", 8},
        {"62.5 rounds up", {point("a", 8, 5, 3)}, "63% from you", 8},
        {"no points", {}, "", 1},
        {"all ones", {point("a", 1, 1), point("b", 1, 0, 1)}, "50% from you", 1},
        {"only empty months", {point("a", 0)}, "", 1},
        {"a big month", {point("a", 10000, 10000), point("b", 1, 1)}, "100% from you", 10000},
    };
    // The halves go up: 1 of 8 is 12.5 and becomes 13, 5 of 8 is 62.5 and becomes 63. Rounding
    // halves to the even number would give 12 and 62.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(historyShareText(c.points), c.share);
        EXPECT_EQ(historyMaxCount(c.points), c.maxCount);
    }

    // Heights follow the square root of the month's part of the maximum, which keeps small months
    // visible beside a large one: sqrt(25 / 100) is 0.5, and sqrt(1 / 10000) is 0.01, or 0.48 px
    // of a 48 px track.
    EXPECT_EQ(monthBarHeight(1, 1), kHistoryChartHeight) << "a month at the maximum fills the track";
    EXPECT_EQ(monthBarHeight(25, 100), kHistoryChartHeight / 2) << "a quarter of the maximum fills half";
    EXPECT_EQ(monthBarHeight(1, 10000), kHistoryMinBarHeight) << "0.48 px is raised to the floor";

    // Segments from the top: shared, theirs, the user's; counts short of the month leave the top empty.
    const BarSegments s = barSegments(point("a", 10, 4, 2, 1), 40, 10);
    // Each segment takes its part of the 10 messages from the 40 px: 1 shared is 4 px, 2 received
    // are 8 px and 4 sent are 16 px. The 3 messages left over account for the 12 px that stay
    // empty.
    EXPECT_EQ(s.both, 4);
    EXPECT_EQ(s.them, 8);
    EXPECT_EQ(s.you, 16);
}

// A month without a point and a month whose point counts zero have to look the same. A point
// outside the listed months gets no bar, but still counts for the scale and the legend.
TEST(PeerHistoryChart, EmptyMonthsAndMonthsThatAreNotDrawn)
{
    // February has no point, March a point without messages, and June 2024 is not among the months but is the
    // largest and has the only shared messages.
    const PeerMonthlyResponse reply{{"2025-01-01", "2025-02-01", "2025-03-01"},
                                    {point("2025-01-01", 4, 1, 3), point("2025-03-01", 0),
                                     point("2024-06-01", 16, 0, 0, 2)}};
    // Cell 1 is February, where the optional point is empty, and cell 2 is March, where it is set
    // with a count of 0.
    for (const int month : {1, 2}) {
        const MonthBarLook look = monthBarLook(reply.cells()[month].point, 16, QLocale::c());
        EXPECT_EQ(look.height, 0);
        EXPECT_EQ(look.accessibleName, "No contact");
        EXPECT_TRUE(look.toolTip.isEmpty());
    }

    auto view = preview(person(), std::nullopt);
    view->applyHistory(reply);
    // Pending events run before the card is looked up, so that a rebuild left to the event loop
    // has taken place.
    QCoreApplication::processEvents();
    QWidget* history = card(*view, PeerDetailCard::history);
    ASSERT_NE(history, nullptr);
    QList<qreal> heights;
    QStringList names;
    for (const MonthBar* bar : history->findChildren<MonthBar*>()) {
        heights << bar->look().height;
        names << bar->accessibleName();
        EXPECT_EQ(bar->toolTip(), bar->look().toolTip);
    }
    // January has 4 messages against June's 16: sqrt(4 / 16) is 0.5, half of the 48 px track.
    // Scaled by the drawn months alone, January would be the maximum and fill all 48 px.
    EXPECT_EQ(heights, (QList<qreal>{24, 0, 0})) << "the undrawn month sets the scale";
    EXPECT_EQ(names.mid(1), (QStringList{"No contact", "No contact"}));
    // January's 1 sent and 3 received make 1 of 4. June adds nothing here, as its point has
    // neither sent nor received messages.
    EXPECT_EQ(labelTexts(history, "peerDetail.historyShare"), QStringList{"25% from you"});
    EXPECT_EQ(labelTexts(history, "peerDetail.legendLabel"), (QStringList{"You", "Them", "Both"}));
    const QWidget* row = history->findChild<QWidget*>("peerDetail.monthBars");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName(), "Contact over time, last 3 months");

    // Without shared messages the legend has two entries; without directed ones the header has no share.
    view->applyHistory(PeerMonthlyResponse{{"2025-01-01"}, {point("2025-01-01", 3)}});
    QCoreApplication::processEvents();
    // Looked up again because the second reply changes the card; the earlier pointer must not be
    // relied on.
    history = card(*view, PeerDetailCard::history);
    EXPECT_EQ(labelTexts(history, "peerDetail.legendLabel"), (QStringList{"You", "Them"}));
    EXPECT_TRUE(labelTexts(history, "peerDetail.historyShare").isEmpty());
}

// Counting starts at the newest bar, so the last month has its label for any number of months:
// index i is labelled when size - 1 - i is a multiple of 3. Of 12 bars these are 2, 5, 8 and 11,
// of 11 bars 1, 4, 7 and 10.
TEST(PeerHistoryChart, LabelsUnderEveryThirdBarFromTheRight)
{
    const struct {
        int months;
        QStringList labels;
    } cases[] = {
        {12, {"", "", "Mar", "", "", "Jun", "", "", "Sep", "", "", "Dec"}},
        {11, {"", "Mar", "", "", "Jun", "", "", "Sep", "", "", "Dec"}},
        {1, {"Dec"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.months);
        // The reply has no points at all, so every cell comes from the month list and the labels
        // cannot depend on messages.
        const QList<PeerMonthlyCell> cells = PeerMonthlyResponse{monthsOf2025(c.months), {}}.cells();
        QStringList labels;
        for (qsizetype i = 0; i < cells.size(); ++i)
            labels << monthLabel(i, cells[i], cells.size());
        EXPECT_EQ(labels, c.labels);
    }
    // A month that is not a day has no label and its hover text names it as sent.
    EXPECT_EQ(monthLabel(0, PeerMonthlyCell{"2025-03", std::nullopt}, 1), "");
    // The 2 received messages are not named in the text; only sent and shared ones get a part of
    // their own.
    EXPECT_EQ(monthHelpText(point("2025-03", 2, 0, 2, 0, 2), QLocale::c()), "2025-03: 2 interactions · 2 active days");
}

// The parts for sent and shared messages drop out at zero, while the active days stay even at 0. A
// plus sign marks a day count that is not exact, and singular or plural follows the number alone,
// so 1+ is still "active day". The month may also come as a full timestamp.
TEST(PeerHistoryChart, HelpTextCountsInTheUsersLocale)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const struct {
        PeerMonthlyPoint point;
        QString text;
    } cases[] = {
        {point("2025-03-01", 1204, 600, 600, 4, 9, false),
         "Mar 2025: 1,204 interactions · 600 from you · 4 shared · 9+ active days"},
        {point("2025-03-01T00:00:00Z", 1, 0, 1, 0, 1, true), "Mar 2025: 1 interaction · 1 active day"},
        {point("2025-11-01", 1, 1, 0, 0, 1, false), "Nov 2025: 1 interaction · 1 from you · 1+ active day"},
        {point("2025-11-01", 2, 0, 0, 1, 0, true), "Nov 2025: 2 interactions · 1 shared · 0 active days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(monthHelpText(c.point, us), c.text);
    }
    // Only the grouping of the digits follows the locale: 1204 turns into 1.204 in German and
    // 1,204 in American English.
    EXPECT_EQ(monthHelpText(point("2025-03-01", 1204, 0, 0, 0, 2), QLocale(QLocale::German, QLocale::Germany)),
              "Mar 2025: 1.204 interactions · 2 active days")
        << "the month name stays English";
}

// Walks the four bodies of the history card and checks that each shows its own content and none of
// the others': spinner, error text, empty text or bars.
TEST(PeerHistoryChart, BodyFollowsTheLoadState)
{
    // A list of months is not enough for a chart. Without a single point the card shows the empty
    // text, not twelve bars of height 0.
    const PeerMonthlyResponse monthsOnly{monthsOf2025(12), {}};
    const PeerMonthlyResponse full{monthsOf2025(2), {point("2025-12-01", 3, 1, 2)}};
    const struct {
        const char* name;
        // The outer optional says whether a reply came, the inner one whether it succeeded: an
        // outer value holding an empty inner one is a failed load.
        std::optional<std::optional<PeerMonthlyResponse>> reply; // none: still loading
        HistoryBody body;
        const char* text;
    } cases[] = {
        {"loading", std::nullopt, HistoryBody::loading, nullptr},
        {"failed", std::optional<PeerMonthlyResponse>{}, HistoryBody::failed, "Couldn't load history."},
        {"months without points", monthsOnly, HistoryBody::empty, "No monthly history yet."},
        {"points", full, HistoryBody::chart, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = preview(person(), std::nullopt);
        if (c.reply) {
            // Unwraps the outer optional only, so a failed case passes an empty response, which
            // the sheet takes as failure.
            view->applyHistory(*c.reply);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(historyBody(view->history(), view->loadingHistory(), view->historyFailed()), c.body);
        const QWidget* history = card(*view, PeerDetailCard::history);
        ASSERT_NE(history, nullptr);
        const QWidget* spinnerRow = history->findChild<QWidget*>("peerDetail.historyLoading");
        EXPECT_EQ(spinnerRow != nullptr, c.body == HistoryBody::loading);
        if (spinnerRow) {
            // The spinner row is as high as the chart, so the space for the bars is the same
            // before and after the reply.
            EXPECT_EQ(spinnerRow->height(), kHistoryChartHeight);
        }
        EXPECT_EQ(labelTexts(history, "peerDetail.historyText"), c.text ? QStringList{c.text} : QStringList{});
        // Two bars although there is one point: November is in the month list and gets its bar of
        // height 0.
        EXPECT_EQ(history->findChildren<MonthBar*>().size(), c.body == HistoryBody::chart ? 2 : 0);
    }
}

// The four counts always lead, and the cells after them depend on what is known. The ratio is 10
// sent / 8 received = 1.25 with two decimals, the score 3.14159 is cut to 3.1, and times are
// reduced to their day. A cell that drops out leaves no gap, as the later ones move up.
TEST(PeerStatsCard, CellsFillTheGridRowByRow)
{
    Relationship full = person();
    full.msg_count_lifetime = 12345;
    full.msg_count_30d = 40;
    full.msg_count_90d = 90;
    full.distinct_active_days_lifetime = 300;
    full.outbound_count_lifetime = 10;
    full.inbound_count_lifetime = 8;
    full.lifetime_score = 3.14159;
    full.first_interaction_ts = QStringLiteral("2021-05-04T10:00:00Z");
    full.last_interaction_ts = QStringLiteral("2026-03-01T08:00:00Z");

    Relationship bare = full;
    bare.channel = QStringLiteral("sms"); // no ratio off the messaging channels
    bare.lifetime_score = std::nullopt;

    // Tells the two conditions apart: the ratio hangs on the channel, not on whether there is a
    // score.
    Relationship ratioNoScore = full;
    ratioNoScore.lifetime_score = std::nullopt;

    // Set but empty is not the same as absent. A score of 0 keeps its cell as 0.0 and an empty
    // first time keeps a cell with an empty value, while the missing last time loses its cell.
    Relationship zeroScoreEmptyFirst = bare;
    zeroScoreEmptyFirst.lifetime_score = 0;
    zeroScoreEmptyFirst.first_interaction_ts = QString();
    zeroScoreEmptyFirst.last_interaction_ts = std::nullopt;

    const QStringList counts{"Lifetime msgs", "Last 30 days", "Last 90 days", "Active days (lifetime)"};
    const struct {
        const char* name;
        Relationship r;
        QList<QPair<QString, QString>> extra; // the cells after the four counts
        // Two cells a row, rounded up: 4 + 5 cells need 5 rows, 4 + 3 need 4, and 4 + 4 fill 4
        // exactly.
        int rows;
        bool legend;
    } cases[] = {
        {"everything",
         full,
         {{"You sent / received", "1.25"},
          {"Relationship score", "3.1"},
          {"First seen", "2021-05-04"},
          {"Last seen", "2026-03-01"},
          {"Channel", "imessage"}},
         5,
         true},
        {"no ratio, no score",
         bare,
         {{"First seen", "2021-05-04"}, {"Last seen", "2026-03-01"}, {"Channel", "sms"}},
         4,
         false},
        {"ratio, no score",
         ratioNoScore,
         {{"You sent / received", "1.25"},
          {"First seen", "2021-05-04"},
          {"Last seen", "2026-03-01"},
          {"Channel", "imessage"}},
         4,
         true},
        {"score 0, first time empty",
         zeroScoreEmptyFirst,
         {{"Relationship score", "0.0"}, {"First seen", ""}, {"Channel", "sms"}},
         4,
         false},
    };
    // Grouping and decimal commas of the user's locale reach none of the numbers.
    const DefaultLocale german("de_DE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A count formatted through the German default would read 12.345, and the ratio 1,25.
        QList<QPair<QString, QString>> expected{
            {counts[0], "12345"}, {counts[1], "40"}, {counts[2], "90"}, {counts[3], "300"}};
        expected += c.extra;
        QList<QPair<QString, QString>> cells;
        for (const StatCell& cell : PeerDetailView::statCells(c.r))
            cells.append({cell.label, cell.value});
        // Compares labels and values as one ordered list, so a swapped, missing or surplus cell
        // fails as well.
        EXPECT_EQ(cells, expected);

        // The grid places them two a row; the ratio cell explains itself on hover.
        auto view = preview(c.r, std::nullopt);
        const QWidget* stats = card(*view, PeerDetailCard::stats);
        ASSERT_NE(stats, nullptr);
        const auto* grid = stats->findChild<QGridLayout*>("peerDetail.statGrid");
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->rowCount(), c.rows);
        EXPECT_EQ(grid->horizontalSpacing(), 12);
        EXPECT_EQ(grid->verticalSpacing(), 10);
        for (int i = 0; i < grid->count(); ++i) {
            const QWidget* cell = grid->itemAt(i)->widget();
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            // Item i has to sit at row i / 2 and column i % 2; item 5, for example, is in row 2,
            // column 1.
            EXPECT_EQ(row * 2 + column, i);
            const QString label = labelTexts(cell, "peerDetail.statLabel").value(0);
            // Works both ways: the ratio cell must have a tooltip and the other cells must have
            // none. A cell without a label reads as an empty string here and counts as one of the
            // others.
            EXPECT_EQ(cell->toolTip().isEmpty(), label != "You sent / received") << label.toStdString();
        }
        // The legend comes and goes with the ratio cell.
        EXPECT_EQ(labelTexts(stats, "peerDetail.statsLegend").size(), c.legend ? 1 : 0);
    }
}

// Text, durability, about and day are optional because a missing value and an empty one are
// different inputs to the card.
PersonFact fact(const QString& id, const std::optional<QString>& text, const std::optional<QString>& durability,
                const std::optional<QString>& about = std::nullopt,
                const std::optional<QString>& statedAt = std::nullopt)
{
    PersonFact f;
    f.id = id;
    f.fact = text;
    f.durability = durability;
    f.about = about;
    f.stated_at = statedAt;
    return f;
}

// Ids are unique within a context, and the durable facts come before the transient ones.
PersonContextResponse factsContext(int durable, int transient)
{
    QList<PersonFact> facts;
    for (int i = 0; i < durable; ++i)
        facts << fact(QStringLiteral("d%1").arg(i), QStringLiteral("Durable %1").arg(i), QStringLiteral("durable"));
    for (int i = 0; i < transient; ++i)
        facts << fact(QStringLiteral("t%1").arg(i), QStringLiteral("Transient %1").arg(i), QStringLiteral("transient"));
    PersonContextResponse c;
    c.data = PersonContextData{facts, std::nullopt};
    return c;
}

// Collapsed, the card counts the durable facts and lists at most 12 of them; expanded, it counts
// and lists all. The toggle exists only where the two views differ, and its number is the total of
// both kinds. The bottom button needs more than 12 durable facts in the collapsed view, so 12 + 1
// has a toggle but no button.
TEST(PeerFactsCard, CountsToggleRowsAndButton)
{
    const QString noDurable = QStringLiteral("No durable facts yet \u2014 3 transient.");
    const struct {
        const char* name;
        int durable, transient;
        bool showAll;
        // count is the number in the card's header, rows the facts actually listed. They part only
        // for 20 durable facts collapsed: 20 against 12.
        qsizetype count, rows;
        const char* toggle;
        const char* button;
        std::optional<QString> empty;
    } cases[] = {
        {"3 transient", 0, 3, false, 0, 0, "Show all 3", nullptr, noDurable},
        {"3 transient, expanded", 0, 3, true, 3, 3, "Show less", nullptr, std::nullopt},
        {"5 + 2", 5, 2, false, 5, 5, "Show all 7", nullptr, std::nullopt},
        {"5 + 2, expanded", 5, 2, true, 7, 7, "Show less", nullptr, std::nullopt},
        {"5 durable", 5, 0, false, 5, 5, nullptr, nullptr, std::nullopt},
        {"5 durable, expanded", 5, 0, true, 5, 5, nullptr, nullptr, std::nullopt},
        {"20 durable", 20, 0, false, 20, 12, "Show all 20", "Show all 20", std::nullopt},
        {"20 durable, expanded", 20, 0, true, 20, 20, "Show less", nullptr, std::nullopt},
        {"12 + 1", 12, 1, false, 12, 12, "Show all 13", nullptr, std::nullopt},
        {"12 + 1, expanded", 12, 1, true, 13, 13, "Show less", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PersonContextResponse context = factsContext(c.durable, c.transient);
        // The rules are checked first on the plain function, then on the labels, buttons and rows
        // of a real sheet given the same context.
        const FactsCard facts = PeerDetailView::factsCard(context, c.showAll);
        EXPECT_EQ(facts.shown.size(), c.count);
        EXPECT_EQ(facts.rows.size(), c.rows);
        EXPECT_EQ(facts.toggle, c.toggle ? std::optional<QString>(c.toggle) : std::nullopt);
        EXPECT_EQ(facts.showAllButton, c.button ? std::optional<QString>(c.button) : std::nullopt);
        EXPECT_EQ(facts.emptyText, c.empty);

        auto view = preview(person(), context, c.showAll);
        const QWidget* shown = card(*view, PeerDetailCard::facts);
        ASSERT_NE(shown, nullptr);
        // A count of 0 shows no number at all, not a "0".
        EXPECT_EQ(labelTexts(shown, "sectionCount"), c.count ? QStringList{QString::number(c.count)} : QStringList{});
        EXPECT_EQ(buttonTexts(shown, "peerDetail.factsToggle"), c.toggle ? QStringList{c.toggle} : QStringList{});
        EXPECT_EQ(buttonTexts(shown, "peerDetail.factsShowAll"), c.button ? QStringList{c.button} : QStringList{});
        EXPECT_EQ(shown->findChildren<QWidget*>("peerDetail.fact").size(), c.rows);
        EXPECT_EQ(labelTexts(shown, "peerDetail.factsEmpty"), c.empty ? QStringList{*c.empty} : QStringList{});
        for (const PersonFact& f : facts.rows) {
            // Only the exact word durable gets the stronger ink; anything else is drawn faint.
            EXPECT_EQ(PeerDetailView::factDotColor(f),
                      f.durability == u"durable" ? OVPalette::inkSecondary() : OVPalette::inkFaint());
        }
    }
}

// Twenty durable facts exceed the 12 rows of the collapsed card, which is what brings up the
// bottom button. It and the toggle work on the same flag.
TEST(PeerFactsCard, ToggleAndBottomButtonSetTheSheetsFlag)
{
    auto view = preview(person(), factsContext(20, 0));
    auto* more = card(*view, PeerDetailCard::facts)->findChild<QAbstractButton*>("peerDetail.factsShowAll");
    ASSERT_NE(more, nullptr);
    more->click();
    EXPECT_TRUE(view->showAllFacts());
    QCoreApplication::processEvents();
    // Fetched only after the events have run, because the click changes the card's content and the
    // toggle's text with it.
    auto* toggle = card(*view, PeerDetailCard::facts)->findChild<QAbstractButton*>("peerDetail.factsToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Show less");
    toggle->click();
    EXPECT_FALSE(view->showAllFacts());
}

// The line joins about, durability and day, and leaves out the expected values "them" and
// "durable"; with nothing left there is no line. A missing durability reads as transient. The
// comparison is exact, so "Durable" also turns transient and "Them" is printed, and 2024-3-9 is
// dropped because it is not written as a full day.
TEST(PeerFactsCard, MetaLines)
{
    const struct {
        const char* name;
        PersonFact fact;
        std::optional<QString> meta;
    } cases[] = {
        {"durable, about them, with a day", fact("a", "x", "durable", "them", "2024-03-09T10:00:00Z"), "2024-03-09"},
        {"transient, nothing else", fact("b", "x", std::nullopt), "transient"},
        {"me kept as it is", fact("c", "x", "transient", "me", "2024-03-09"), "me · transient · 2024-03-09"},
        {"durable, about them, no day", fact("d", "x", "durable", "them"), std::nullopt},
        {"case counts", fact("e", "x", "Durable", "Them", "2024-3-9"), "Them · transient"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerDetailView::factMeta(c.fact), c.meta);
    }
}

// Of the five facts only the first is left: the second is blank once trimmed, the third has no
// text, and the last two start with the sealed prefix, one after a leading space and one with
// nothing behind it.
TEST(PeerFactsCard, SealedAndBlankFactsCountNowhere)
{
    PersonContextResponse context;
    context.data = PersonContextData{QList<PersonFact>{fact("a", " Climbs \n", "durable"), fact("b", "   ", "durable"),
                                                       fact("c", std::nullopt, "durable"),
                                                       fact("d", " kenc:v1:abc", "transient"),
                                                       fact("e", "kenc:v1:", "durable")},
                                     std::nullopt};
    const FactsCard facts = PeerDetailView::factsCard(context, false);
    // The dropped transient fact must not count as hidden either, or the toggle would promise more
    // than the card can show.
    EXPECT_EQ(facts.all.size(), 1);
    EXPECT_EQ(facts.durable.size(), 1);
    EXPECT_EQ(facts.toggle, std::nullopt) << "nothing hidden, so nothing to show";

    auto view = preview(person(), context);
    // The text is shown trimmed, without the spaces and the line break around it.
    EXPECT_EQ(labelTexts(card(*view, PeerDetailCard::facts), "peerDetail.factText"), QStringList{"Climbs"});
}

} // namespace
} // namespace orvane
