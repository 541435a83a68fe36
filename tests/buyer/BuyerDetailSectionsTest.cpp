/*
 * Tests the sections of a buyer's product page and the row about owners and people, first as plain
 * rules and then as widgets. The rule tests pass hand-built details to free functions that choose
 * sections, columns, cells and texts. The widget tests share a fixture with a live surface: a
 * detail is answered into it, a view is built or refreshed from it, and the child widgets are then
 * read back. Clicks travel the other way, into the surface's input or the list of drafts.
 * Animation runs on the fixture's scheduler and clock, so it moves only when a test advances time.
 */
#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerOwnersPeopleRow.h"
#include "buyer/BuyerPersonRow.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerTextRuns.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "FakeAccessibility.h"
#include "commerce/BuyerPickDetail.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

BuyerOwnerTheme theme(const QString& sign, const QString& text, std::optional<double> share = std::nullopt)
{
    return {sign, text, share};
}

// Texts count from 1, so a shorter list equals the start of a longer one: themes(2) is what
// remains when themes(3) is cut to its first two.
QList<BuyerOwnerTheme> themes(int n)
{
    QList<BuyerOwnerTheme> out;
    for (int i = 1; i <= n; ++i)
        out.append(theme(QStringLiteral("+"), QStringLiteral("theme %1").arg(i)));
    return out;
}

// The currency is set even when there is no price, so a row without a price tests the missing
// number and not a missing currency.
BuyerAgainstRow row(const QString& name, const QString& status, std::optional<double> price = std::nullopt,
                    std::optional<QMap<QString, QString>> figures = std::nullopt)
{
    BuyerAgainstRow r;
    r.name = name;
    r.status = status;
    r.price = price;
    r.currency = QStringLiteral("USD");
    r.figures = std::move(figures);
    return r;
}

// The pick's row is replaced by a fixed mark, which makes its position easy to compare but loses
// its name; a test that cares which row was taken must read the name itself.
QStringList names(const QList<BuyerAgainstRow>& rows)
{
    QStringList out;
    for (const BuyerAgainstRow& r : rows)
        out << (r.status == u"this" ? QStringLiteral("THIS ONE") : r.name);
    return out;
}

// Owners and comparison are present even with a count of 0, so callers test the number of entries
// and not a missing object. No row has the status "this"; tests that need the pick's own column
// set the rows themselves.
BuyerPickDetail detailWith(int themeCount, int againstRows, bool before)
{
    BuyerPickDetail d;
    d.owners = BuyerOwners{};
    d.owners->themes = themes(themeCount);
    d.againstWhatYouHad = BuyerAgainstWhatYouHad{};
    for (int i = 0; i < againstRows; ++i)
        d.againstWhatYouHad->rows.append(row(QStringLiteral("r%1").arg(i), QStringLiteral("kept")));
    if (before) {
        d.beforeYouBuy = BuyerBeforeYouBuy{};
        d.beforeYouBuy->delivery = QStringLiteral("Ships tomorrow");
    }
    return d;
}

TEST(BuyerSectionRules, WhichSectionsAndTheWaitingLine)
{
    const QString owners = BuyerSectionID::owners;
    const QString against = BuyerSectionID::against;
    const QString before = BuyerSectionID::beforeYouBuy;
    // Both counts sit just below their limits here: two themes and one row give no section, while
    // three themes and two rows on the next line give both. The ids also come in page order,
    // whatever the order in which the detail was filled.
    EXPECT_EQ(visibleSections(detailWith(2, 1, false), false, false).ids, QStringList{});
    EXPECT_EQ(visibleSections(detailWith(3, 2, true), false, false).ids, (QStringList{owners, against, before}));

    // A section whose parts are all blank must not appear. The number of return days alone shows
    // nothing, and an empty string or list counts the same as an unset one.
    BuyerPickDetail empty;
    empty.beforeYouBuy = BuyerBeforeYouBuy{};
    empty.beforeYouBuy->returnDays = 30;
    empty.beforeYouBuy->returns = QString();
    empty.beforeYouBuy->inTheBox = QStringList{};
    EXPECT_EQ(visibleSections(empty, false, false), BuyerVisibleSections{});

    // The two flags differ. The second argument asks for the waiting line only while there is no
    // detail at all, and has no effect once one is there; the third keeps the line below sections
    // that already have content.
    BuyerPickDetail pending;
    pending.about = QStringLiteral("A steady pour");
    EXPECT_EQ(visibleSections(std::nullopt, true, false), (BuyerVisibleSections{{}, true}));
    EXPECT_EQ(visibleSections(pending, false, true), (BuyerVisibleSections{{BuyerSectionID::about}, true}));
    EXPECT_EQ(visibleSections(pending, true, false), (BuyerVisibleSections{{BuyerSectionID::about}, false}));
    EXPECT_EQ(visibleSections(std::nullopt, false, false), BuyerVisibleSections{});
}

TEST(BuyerSectionRules, ComparisonColumnsKeysAndCells)
{
    BuyerAgainstWhatYouHad against;
    // The pick goes last wherever it stood, and at most two other rows come before it in their
    // given order, so "c" is dropped. Without a pick row the others stand alone.
    against.rows = {row("a", "kept"), row("this", "this"), row("b", "returned"), row("c", "kept")};
    EXPECT_EQ(names(comparisonColumns(against)), (QStringList{"a", "b", "THIS ONE"}));
    against.rows = {row("a", "kept"), row("b", "returned")};
    EXPECT_EQ(names(comparisonColumns(against)), (QStringList{"a", "b"}));
    // With two rows marked as the pick the first one wins: "x" is kept as the last column and "y"
    // disappears.
    against.rows = {row("x", "this"), row("a", "kept"), row("y", "this")};
    EXPECT_EQ(names(comparisonColumns(against)), (QStringList{"a", "THIS ONE"}));
    EXPECT_EQ(comparisonColumns(against).last().name, QStringLiteral("x"));

    // Unset and empty fields both fall back to the price row alone, so the table is not left
    // without rows. Given fields keep their order.
    EXPECT_EQ(figureKeys(against), QStringList{"price"});
    against.fields = QStringList{};
    EXPECT_EQ(figureKeys(against), QStringList{"price"});
    against.fields = QStringList{"capacity", "price"};
    EXPECT_EQ(figureKeys(against), (QStringList{"capacity", "price"}));

    // The price cell is formatted from the number and currency, while other cells show the
    // figure's text exactly, including its spaces. A missing price, a missing key and a row with
    // no figures at all each give a dash.
    const BuyerAgainstRow priced = row("a", "kept", 129, QMap<QString, QString>{{"capacity", " 1 L "}});
    EXPECT_EQ(comparisonCell(priced, "price"), QStringLiteral("$129"));
    EXPECT_EQ(comparisonCell(row("a", "kept"), "price"), QStringLiteral("—"));
    EXPECT_EQ(comparisonCell(priced, "capacity"), QStringLiteral(" 1 L "));
    EXPECT_EQ(comparisonCell(priced, "weight"), QStringLiteral("—"));
    EXPECT_EQ(comparisonCell(row("a", "kept"), "capacity"), QStringLiteral("—"));
}

TEST(BuyerSectionRules, BeforeYouBuyItems)
{
    BuyerBeforeYouBuy before;
    before.returnDays = 30;
    EXPECT_TRUE(beforeYouBuyItems(before).isEmpty());

    // The items come in a fixed order and the blank warranty is skipped. The deadline becomes a
    // note on the returns item, and the box contents end with a full stop even when there is only
    // one thing.
    before.returns = QStringLiteral("30-day returns");
    before.returnsDeadline = QStringLiteral("2026-03-14");
    before.delivery = QStringLiteral("Ships tomorrow");
    before.warranty = QString();
    before.inTheBox = QStringList{"Kettle"};
    EXPECT_EQ(beforeYouBuyItems(before),
              (QList<BuyerBeforeItem>{{"RETURNS", "30-day returns", QStringLiteral("Until Mar 14")},
                                      {"DELIVERY", "Ships tomorrow", std::nullopt},
                                      {"IN THE BOX", "Kettle.", std::nullopt}}));

    // A deadline that carries a time is not turned into a note, yet the returns item itself stays.
    // Two box entries are joined with a comma: "Kettle, Base."
    before.returnsDeadline = QStringLiteral("2026-03-14T10:00:00Z");
    before.inTheBox = QStringList{"Kettle", "Base"};
    before.delivery.reset();
    EXPECT_EQ(beforeYouBuyItems(before), (QList<BuyerBeforeItem>{{"RETURNS", "30-day returns", std::nullopt},
                                                                 {"IN THE BOX", "Kettle, Base.", std::nullopt}}));
    // With delivery reset and the box empty, only the returns item is left.
    before.inTheBox = QStringList{};
    EXPECT_EQ(beforeYouBuyItems(before).size(), 1);
}

TEST(BuyerSectionRules, SignsAndShares)
{
    EXPECT_EQ(themeSign("+"), QStringLiteral("+"));
    EXPECT_EQ(themeSignColor("+"), OVPalette::buyerGood());
    EXPECT_EQ(themeSignTint("+"), OVPalette::buyerGoodTint());
    // Only an exact "+" counts as good. A hyphen, a real minus, an empty string and even "+ " with
    // a trailing space all show as the minus sign U+2212 in the warning colours.
    for (const QString& sign : {QStringLiteral("-"), QStringLiteral("\u2212"), QString(), QStringLiteral("+ ")}) {
        EXPECT_EQ(themeSign(sign), QStringLiteral("\u2212")) << sign.toStdString();
        EXPECT_EQ(themeSignColor(sign), OVPalette::buyerWarning());
        EXPECT_EQ(themeSignTint(sign), OVPalette::buyerWarningTint());
    }
    // The share brings its own separator, two spaces and a dot, so it can be appended straight to
    // a theme's text. A share of 0 reads the same as none.
    EXPECT_EQ(shareText(0.42), QStringLiteral("  · 42%"));
    EXPECT_EQ(shareText(0), QString());
    EXPECT_EQ(shareText(std::nullopt), QString());
}

CommerceBuyerPickPerson person(const QString& kind, const QString& name, const QString& line)
{
    CommerceBuyerPickPerson p;
    p.kind = kind;
    p.name = name;
    p.line = line;
    return p;
}

TEST(BuyerOwnersPeople, ColumnAndRowRules)
{
    using Kind = BuyerOwnersColumn::Kind;
    CommerceBuyerPick pick;
    BuyerPickDetail three = detailWith(3, 0, false);
    // The column takes the first choice that has content: two of the detail's themes, then the
    // pick's one-line text, then a dash. That is why the one-liner set below changes nothing while
    // themes are present.
    EXPECT_EQ(ownersColumn(pick, three, false), (BuyerOwnersColumn{Kind::themes, themes(2), {}}));
    pick.ownersOneLine = QStringLiteral("  Owners like the pour \n");
    EXPECT_EQ(ownersColumn(pick, three, false).kind, Kind::themes);
    EXPECT_EQ(ownersColumn(pick, std::nullopt, false), (BuyerOwnersColumn{Kind::oneLiner, {}, "Owners like the pour"}));

    // Text made only of spaces and line breaks counts as none once trimmed, so the column falls to
    // the dash. A dash alone does not justify the row; it needs owners still being read, or at
    // least one person.
    pick.ownersOneLine = QStringLiteral(" \n \r\n ");
    EXPECT_EQ(ownersColumn(pick, std::nullopt, false), (BuyerOwnersColumn{Kind::mark, {}, "—"}));
    EXPECT_FALSE(rowShown(pick, std::nullopt, false));
    EXPECT_TRUE(rowShown(pick, std::nullopt, true));
    EXPECT_EQ(ownersColumn(pick, BuyerPickDetail{}, true).text, QStringLiteral("Reading what owners say…"));
    pick.people = QList<CommerceBuyerPickPerson>{person("owner", "Ann", "Uses it daily")};
    EXPECT_TRUE(rowShown(pick, std::nullopt, false));

    // The kind is compared with its case, so "Owner" is not an owner. The link takes the first
    // word after leading spaces: "Ann Marie Lee" gives "Ask Ann", and an empty name leaves "Ask "
    // with its trailing space.
    EXPECT_TRUE(isOwner("owner"));
    EXPECT_FALSE(isOwner("Owner"));
    EXPECT_EQ(askLinkText("  Ann  Lee "), QStringLiteral("Ask Ann"));
    EXPECT_EQ(askLinkText("Ann Marie Lee"), QStringLiteral("Ask Ann"));
    EXPECT_EQ(askLinkText(""), QStringLiteral("Ask "));
}

// --- Widgets on a live model ---

class BuyerDetailSectionsTest : public BuyerSurfaceTurnsFixture {
protected:
    // The base fixture must be set up first because the surface comes from it. Loading the details
    // leaves a request pending, which the first answer then fulfils. The pick is copied, so tests
    // may change their copy without touching the surface.
    void SetUp() override
    {
        BuyerSurfaceTurnsFixture::SetUp();
        ready();
        surface->loadDetails();
        hearth = *surface->pick(kHearth);
    }

    // Through the network while the page is asked for; later versions as a refetch would bring them.
    void answer(const BuyerPickDetail& detail)
    {
        // The first answer is encoded and goes through the fake network, so it covers decoding
        // too; later ones have no request to meet and are handed over directly. A failed ASSERT
        // here leaves only this helper, and the test goes on.
        if (net->pending("GET", detailPath(kHearth)) > 0)
            ASSERT_TRUE(answerDetail(kHearth, detail.encode()));
        else
            surface->handleDetail(detail, kHearth, detailPath(kHearth));
    }

    // Fills just enough for all four sections: three themes and two comparison rows reach the
    // limits of their sections, and the other two need only a text.
    static BuyerPickDetail whole()
    {
        BuyerPickDetail d = detailWith(3, 2, true);
        d.about = QStringLiteral("A steady pour");
        return d;
    }

    std::unique_ptr<BuyerDetailSections> sections()
    {
        // The fixture's scheduler and clock drive the entrance, so a section keeps its starting
        // look until a test advances them.
        auto view = std::make_unique<BuyerDetailSections>(surface.get(), hearth, 130,
                                                          BuyerEntrance::Timing{scheduler, clock});
        view->resize(900, 800);
        return view;
    }

    FakeAccessibility::Installed accessibility;
    CommerceBuyerPick hearth;
};

TEST_F(BuyerDetailSectionsTest, WaitingLineThenSectionsAndTheHighlightMovesNothing)
{
    // Built before any answer, so the view has no detail yet and can show only the waiting line.
    auto view = sections();
    view->show();
    EXPECT_TRUE(view->sectionIDs().isEmpty());
    EXPECT_TRUE(view->waitingLine()->isVisible());
    EXPECT_EQ(view->waitingLine()->text(), QStringLiteral("Reading the product page…"));

    BuyerPickDetail pending = whole();
    // The detail is complete but marked as pending: all four sections show and the waiting line
    // must stay until an answer without the mark arrives.
    pending.detailPending = true;
    answer(pending);
    view->refresh();
    EXPECT_EQ(view->sectionIDs(), (QStringList{"about", "owners_more", "against", "before_you_buy"}));
    EXPECT_TRUE(view->waitingLine()->isVisible());

    answer(whole());
    view->refresh();
    EXPECT_FALSE(view->waitingLine()->isVisible());
    // Three themes fill two rows of the grid, the second with one.
    auto* grid = qobject_cast<QGridLayout*>(view->section("owners_more")->content()->layout());
    ASSERT_NE(grid, nullptr);
    QList<int> rows;
    for (BuyerQuoteTap* tap : view->section("owners_more")->content()->findChildren<BuyerQuoteTap*>()) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(tap), &row, &column, &rowSpan, &columnSpan);
        // Row and column of the two-column grid become one running number, so the third theme, at
        // row 1 and column 0, gives 1 * 2 + 0 = 2.
        rows << row * 2 + column;
    }
    EXPECT_EQ(rows, (QList<int>{0, 1, 2}));
    // Lets pending layout work finish before the places are recorded; otherwise a late layout pass
    // could look like movement caused by the highlight.
    QApplication::processEvents();
    QHash<QString, QRect> places;
    for (const QString& id : view->sectionIDs())
        places.insert(id, view->section(id)->geometry());

    // The last two ids are not sections of this view. After "against" they check that the old
    // highlight is cleared and that an unknown id lights nothing.
    for (const QString& id : {QStringLiteral("against"), QStringLiteral("owners_say"), QStringLiteral("price")}) {
        surface->setHighlightedSection(id);
        view->refresh();
        QApplication::processEvents();
        for (const QString& shown : view->sectionIDs()) {
            EXPECT_EQ(view->section(shown)->isHighlighted(), shown == id) << shown.toStdString();
            EXPECT_EQ(view->section(shown)->geometry(), places.value(shown)) << shown.toStdString();
        }
    }
}

TEST_F(BuyerDetailSectionsTest, ContentsOfEverySection)
{
    BuyerPickDetail d = whole();
    // Six themes are given but the section shows the first four. Only the first has a share, so
    // the expected texts cover both forms, "Pours true  · 42%" and a plain "Lid rattles".
    d.owners->themes = QList<BuyerOwnerTheme>{theme("+", "Pours true", 0.42),
                                              theme("-", "Lid rattles"),
                                              theme("+", "Holds heat"),
                                              theme("+", "Quiet"),
                                              theme("+", "Fifth"),
                                              theme("+", "Sixth")};
    d.owners->count = 120;
    d.againstWhatYouHad->rows = {row("old", "kept", 60), row("pick", "this", 129)};
    answer(d);
    auto view = sections();
    view->show();

    const QList<BuyerRunsText*> themeTexts = view->section("owners_more")->content()->findChildren<BuyerRunsText*>();
    QStringList shown;
    for (BuyerRunsText* text : themeTexts)
        shown << text->text();
    EXPECT_EQ(shown, (QStringList{"Pours true  · 42%", "Lid rattles", "Holds heat", "Quiet"}));
    ASSERT_NE(view->section("owners_more")->subtitle(), nullptr);
    EXPECT_EQ(view->section("about")->subtitle(), nullptr);

    // The pick's own cells are semibold in every row; others regular.
    QStringList cells;
    // The table mixes two widget types, so paragraphs and labels are gathered into one list before
    // looking for the column tags and the row title.
    for (OVParagraph* cell : view->section("against")->content()->findChildren<OVParagraph*>()) {
        cells << cell->text();
        if (cell->text() == u"$129") {
            EXPECT_EQ(cell->font(), OVFonts::sans(13, FontWeight::semibold));
        }
        if (cell->text() == u"$60") {
            EXPECT_EQ(cell->font(), OVFonts::sans(13));
        }
    }
    for (OVLabel* label : view->section("against")->content()->findChildren<OVLabel*>())
        cells << label->text();
    EXPECT_TRUE(cells.contains("THIS ONE") && cells.contains("OLD · KEPT") && cells.contains("Price"));

    // A click on a theme quotes its text without the share.
    auto* tap = view->section("owners_more")->content()->findChild<BuyerQuoteTap*>();
    QTest::mouseClick(tap, Qt::LeftButton);
    EXPECT_EQ(surface->input().trimmed().contains(QStringLiteral("Pours true")), true);
    EXPECT_FALSE(surface->input().contains(QStringLiteral("42%")));
}

// The product page's column is about 500 wide: long tags and labels must give way rather than widen the sections,
// else a layout sizes them for their minimum width and cuts the wrapped texts of the narrower real one.
TEST_F(BuyerDetailSectionsTest, NarrowSectionsKeepEveryWrappedLine)
{
    BuyerPickDetail d = whole();
    d.owners->themes = QList<BuyerOwnerTheme>{theme("+", "Pours a slow, even stream that is easy to aim", 0.42),
                                              theme("-", "The lid rattles once the water boils", 0.18),
                                              theme("+", "Holds the set temperature for a full hour")};
    d.againstWhatYouHad->rows = {row("Electra variable kettle", "returned", 89), row("Stove-top kettle", "kept"),
                                 row("pick", "this", 129)};
    d.beforeYouBuy->inTheBox = QStringList{"Kettle", "Heating base", "Manual"};
    answer(d);

    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new BuyerDetailSections(surface.get(), hearth, 130, BuyerEntrance::Timing{scheduler, clock});
    layout->addWidget(view);
    // The stretch takes the spare height, so the view is not blown up to fill 1400 pixels and a
    // section that asks for too little height would really be cut.
    layout->addStretch();
    column.resize(500, 1400);
    column.show();
    QApplication::processEvents();

    EXPECT_LE(view->minimumSizeHint().width(), 500);
    for (const QString& id : view->sectionIDs()) {
        QWidget* content = view->section(id)->content();
        // Compared at the width the layout really gave, since a narrower width wraps into more
        // lines and needs more height.
        EXPECT_GE(content->height(), content->heightForWidth(content->width())) << id.toStdString();
    }
    for (BuyerRunsText* text : view->section("owners_more")->content()->findChildren<BuyerRunsText*>())
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    for (OVParagraph* cell : view->section("against")->content()->findChildren<OVParagraph*>()) {
        // The label font tells column tags from figure cells, which share the same widget type.
        // Only the tags are held to two lines; the width limit below applies to both.
        if (cell->font() == BuyerMonoLabel::labelFont(10)) {
            EXPECT_EQ(cell->maximumLineCount(), 2);
        }
        EXPECT_LE(cell->width(), 120);
    }
}

// At the width the product page has beside its photo, the comparison and the "Before you buy" items take the whole
// column under their titles so their texts read whole: no cell runs past the table, a tag's name and status fit its
// two lines, no word breaks in two. A wide page keeps every title beside its content.
TEST_F(BuyerDetailSectionsTest, TablesAndItemsGetTheRoomTheyNeed)
{
    BuyerPickDetail d = whole();
    d.againstWhatYouHad->fields = QStringList{"watts", "ports"};
    // Both earlier rows share the same figures, because this test is about their long names; the
    // pick gets the longest port text to strain its column.
    const QMap<QString, QString> old{{"watts", "45 W"}, {"ports", "1 × USB-C"}};
    d.againstWhatYouHad->rows = {row("The 45 W charger that came with the laptop", "kept", 49, old),
                                 row("Brightcell 30W Mini", "returned", 19.99, old),
                                 row("Voltra Nano", "this", 39.99,
                                     {{{"watts", "65 W"}, {"ports", "2 × USB-C, 1 × USB-A"}}})};
    d.beforeYouBuy->returns = QStringLiteral("Free 30-day returns");
    d.beforeYouBuy->delivery = QStringLiteral("Free delivery Wednesday");
    d.beforeYouBuy->warranty = QStringLiteral("18 months");
    d.beforeYouBuy->inTheBox = QStringList{"Voltra Nano 65W charger", "Quick start guide"};
    answer(d);

    const struct {
        // One width on each side of the point where the table and the items move under their
        // titles.
        int width;
        bool stacked;
    } pages[] = {{480, true}, {1000, false}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.width);
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new BuyerDetailSections(surface.get(), hearth, 130, BuyerEntrance::Timing{scheduler, clock});
        layout->addWidget(view);
        layout->addStretch();
        column.resize(page.width, 1600);
        column.show();
        QApplication::processEvents();

        for (const char* id : {"against", "before_you_buy"})
            EXPECT_EQ(view->section(id)->isStacked(), page.stacked) << id;
        EXPECT_FALSE(view->section("about")->isStacked()) << "running text stays beside its title";

        QWidget* table = view->section("against")->content();
        EXPECT_GE(table->height(), table->heightForWidth(table->width()));
        for (OVParagraph* cell : table->findChildren<OVParagraph*>()) {
            SCOPED_TRACE(cell->text().toStdString());
            // The corner is mapped into the table's coordinates because a cell's own position is
            // relative to its direct parent, which need not be the table.
            EXPECT_LE(cell->mapTo(table, cell->rect().topRight()).x(), table->width()) << "inside the table";
            EXPECT_GE(cell->height(), cell->heightForWidth(cell->width()));
            // Only the tags, told by their font, are compared with an uncut copy. The long laptop
            // charger name is left out by its upper-case start, as it is the one tag not required
            // to fit whole.
            if (cell->font() != BuyerMonoLabel::labelFont(10) || cell->text().startsWith(u"THE 45 W"))
                continue;
            // Lays out the same text in the same font with words kept whole. If it needed three
            // lines where the tag stops at two, the heights at the same width would differ.
            OVParagraph whole(cell->text(), cell->font(), OVPalette::ink(), 0);
            whole.setWholeWords(true);
            EXPECT_EQ(whole.heightForWidth(cell->width()), cell->heightForWidth(cell->width())) << "nothing cut";
        }
        for (BuyerQuoteTap* item : view->section("before_you_buy")->content()->findChildren<BuyerQuoteTap*>()) {
            for (OVParagraph* text : item->findChildren<OVParagraph*>()) {
                for (const QString& word : text->text().split(u' ')) {
                    // A word wider than its paragraph could only be shown by breaking it, so each
                    // one is measured on its own.
                    EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(word), text->width())
                        << word.toStdString() << " stays whole";
                }
            }
        }
    }
}

TEST_F(BuyerDetailSectionsTest, EntrancePlaysOnceAcrossRefreshes)
{
    answer(whole());
    auto view = sections();
    view->show();
    // Each section sits inside a wrapper that plays its entrance, so the wrapper is reached as the
    // section's parent. Its look starts at {0, 8} and rests at {1, 0} once the time has passed.
    BuyerEntrance* about = qobject_cast<BuyerEntrance*>(view->section("about")->parentWidget());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->currentLook(), (EntranceLook{0, 8}));
    scheduler->advance(1000ms);
    EXPECT_EQ(about->currentLook(), (EntranceLook{1, 0}));

    BuyerPickDetail changed = whole();
    changed.about = QStringLiteral("A <b>steadier</b> pour");
    answer(changed);
    surface->setHighlightedSection(QStringLiteral("about"));
    view->refresh();
    // The same wrapper must survive the refresh, with changed text and a new highlight. A rebuilt
    // one would start from {0, 8} again and replay the entrance while the user reads.
    EXPECT_EQ(view->section("about")->parentWidget(), about);
    EXPECT_EQ(about->currentLook(), (EntranceLook{1, 0}));
    // Server text stays text: markup in it is escaped, never drawn.
    const OVLabel* text = view->section("about")->content()->findChild<OVLabel*>();
    // The accessible name keeps the raw characters, since it is not parsed as markup, while the
    // label's own text must carry the escaped form.
    EXPECT_EQ(text->accessibleName(), QStringLiteral("A <b>steadier</b> pour"));
    EXPECT_TRUE(text->text().contains(QStringLiteral("A &lt;b&gt;steadier&lt;/b&gt; pour")));

    // With reduced motion a new view must show its final look at once, so the scheduler is
    // deliberately not advanced here.
    accessibility.fake->setReduceMotion(true);
    auto still = sections();
    still->show();
    EXPECT_EQ(qobject_cast<BuyerEntrance*>(still->section("about")->parentWidget())->currentLook(),
              (EntranceLook{1, 0}));
}

TEST_F(BuyerDetailSectionsTest, OwnersAndPeopleRow)
{
    CommerceBuyerPick pick = hearth;
    // The capital in "Owner" is harmless here, as any person at all makes the people column; the
    // owners column has nothing to show and falls back to the dash.
    pick.people = QList<CommerceBuyerPickPerson>{person("Owner", "Ann Lee", "Has one")};
    BuyerOwnersPeopleRow shared(surface.get(), pick);
    shared.resize(600, 200);
    shared.show();
    QApplication::processEvents();
    EXPECT_EQ(shared.ownersColumnWidget()->objectName(), QStringLiteral("owners_say"));
    EXPECT_EQ(shared.peopleColumnWidget()->objectName(), QStringLiteral("people"));
    EXPECT_EQ(shared.ownersColumnWidget()->width(), shared.peopleColumnWidget()->width());
    QStringList marks;
    for (OVLabel* label : shared.ownersColumnWidget()->findChildren<OVLabel*>())
        marks << label->text();
    EXPECT_TRUE(marks.contains(QStringLiteral("—")));

    // Only the owners are still being read, so that column shows its waiting text while the people
    // column already says there is no one. The pending state is enough to keep the row visible.
    BuyerPickDetail pending;
    pending.ownersPending = true;
    answer(pending);
    QWidget host; // a child is hidden only when the row hides itself
    BuyerOwnersPeopleRow waiting(surface.get(), hearth, &host);
    QStringList texts;
    for (OVLabel* label : waiting.findChildren<OVLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Reading what owners say…")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No one yet")));
    EXPECT_FALSE(waiting.isHidden());

    BuyerOwnersPeopleRow nothing(surface.get(), CommerceBuyerPick{}, &host);
    EXPECT_TRUE(nothing.isHidden());
}

TEST_F(BuyerDetailSectionsTest, PersonRows)
{
    BuyerPersonRow owner(surface.get(), person("owner", "Ann Lee", "Uses it daily"));
    EXPECT_TRUE(owner.isOwnerForm());
    EXPECT_EQ(owner.askLink(), nullptr);
    QStringList ownerTexts;
    for (OVLabel* label : owner.findChildren<OVLabel*>())
        ownerTexts << label->text();
    EXPECT_EQ(ownerTexts, QStringList{"From what they’ve chosen to share"});
    EXPECT_EQ(owner.quoteTap()->quoteText(), QStringLiteral("Uses it daily"));

    // "Owner" with a capital is not the owner kind, so this row takes the other form and gets an
    // ask link. The spaces in the name test both uses of it: trimmed to the first word in the link
    // and greeting, passed on unchanged as the draft's name.
    BuyerPersonRow friendRow(surface.get(), person("Owner", "  Ann  Lee ", "Asked about kettles"));
    friendRow.show();
    ASSERT_NE(friendRow.askLink(), nullptr);
    EXPECT_FALSE(friendRow.isOwnerForm());
    EXPECT_EQ(friendRow.askLink()->text(), QStringLiteral("Ask Ann"));
    EXPECT_EQ(friendRow.askLink()->toolTip(),
              QStringLiteral("Opens a draft in KDE Connect or your mail app. You send it."));
    QTest::mouseClick(friendRow.askLink(), Qt::LeftButton);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts.first().name, QStringLiteral("  Ann  Lee "));
    EXPECT_TRUE(drafts.first().text.startsWith(QStringLiteral("Hey Ann, ")));

    // The quote and the link lead to different places: a click on the quote fills the surface's
    // input and must not create a second draft.
    QTest::mouseClick(friendRow.quoteTap(), Qt::LeftButton);
    EXPECT_TRUE(surface->input().contains(QStringLiteral("Asked about kettles")));
    EXPECT_EQ(drafts.size(), 1);
}

} // namespace
} // namespace orvane
