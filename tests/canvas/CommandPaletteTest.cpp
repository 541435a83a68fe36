/*
 * Checks the people search of the command palette, first as a plain model and then as a widget
 * driven by real key presses, pastes and clicks. The model turns relationships and a query into
 * either a short ranked list or a sentence saying why there is none, and keeps a highlighted row.
 * The view shares its query with the canvas state in both directions: typing changes the state,
 * and a change to the state refills the field. Picking and closing reach the owner through
 * callbacks, which the Palette helper records.
 */
#include "canvas/CanvasState.h"
#include "canvas/panel/CommandPaletteView.h"
#include "uikit/OVHoverRow.h"

#include "FakeClock.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

const QDateTime kPaletteNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

// The ring goes into effective_tier and tier is left alone, so a test that needs the fallback sets
// tier itself.
Relationship person(const QString& id, std::optional<QString> name, std::optional<int> ring = std::nullopt,
                    qint64 messages = 0)
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("imessage");
    r.display_name = std::move(name);
    r.effective_tier = ring;
    r.msg_count_lifetime = messages;
    return r;
}

QStringList ids(const QList<Relationship>& people)
{
    QStringList out;
    for (const Relationship& r : people)
        out << r.peer_id;
    return out;
}

// Blanks alone count as no query. With no rows, a wrap that took a remainder by the row count
// would divide by zero, so the keys must leave the highlight at 0.
TEST(PaletteModel, ABlankQueryAsksForANameAndTheKeysDoNothing)
{
    for (const QString& query : {QString(), QStringLiteral("   ")}) {
        PaletteModel model;
        model.setRelationships({person("a", QStringLiteral("Ann"))});
        model.setQuery(query);
        EXPECT_EQ(model.area(), PaletteModel::Area::prompt);
        EXPECT_EQ(model.areaText(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("Type a name."));
        EXPECT_TRUE(model.people().isEmpty());
        model.moveSelection(1);
        model.moveSelection(-1);
        EXPECT_EQ(model.selection(), 0);
        EXPECT_FALSE(model.pickSelection());
    }
}

// Name matches ignore case and may sit inside a word, as in Joanna. They go by ring, then by
// message count, highest first, with people without a ring last. Bob's ring 1 and 900 messages
// would put him near the top, but a match in the summary ranks below every name match.
TEST(PaletteModel, ListsTheBestSixInPaletteOrderOrCountsEveryoneInTheLocale)
{
    // Seven name matches and one person found only through a summary, given in a scrambled order.
    QList<Relationship> people{
        person("ann-r3-20", QStringLiteral("Ann C"), 3, 20), person("summary-r1", QStringLiteral("Bob"), 1, 900),
        person("ann-r4", QStringLiteral("Ann D"), 4),        person("ann-r3-500", QStringLiteral("Ann B"), 3, 500),
        person("ann-r2", QStringLiteral("Joanna"), 2),       person("ann-none-1", QStringLiteral("Ann E")),
        person("ann-none-2", QStringLiteral("Ann F")),       person("ann-r1", QStringLiteral("ANNE"), 1)};
    people[1].summary_essence = QStringLiteral("Planning the annual trip");
    PaletteModel model;
    model.setRelationships(people);
    model.setQuery(QStringLiteral(" an "));
    EXPECT_EQ(model.area(), PaletteModel::Area::list);
    // Equal people keep their list order; the summary match and the last of the equal pair are cut.
    EXPECT_EQ(ids(model.people()),
              (QStringList{"ann-r1", "ann-r2", "ann-r3-500", "ann-r3-20", "ann-r4", "ann-none-1"}));

    // More than a thousand people, so that the count needs a group separator and shows which
    // locale formatted it.
    QList<Relationship> crowd;
    for (int i = 0; i < 1204; ++i)
        crowd << person(QString::number(i), QStringLiteral("Person %1").arg(i));
    model.setRelationships(crowd);
    model.setQuery(QStringLiteral("zz"));
    EXPECT_EQ(model.area(), PaletteModel::Area::noMatches);
    EXPECT_EQ(model.areaText(QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("No matches across 1,204 people."));
    EXPECT_EQ(model.areaText(QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("No matches across 1.204 people."));
}

// A search holds up to 200 characters, as people see them and once trimmed; a longer one finds no one, even a person
// whose name holds it, and says the limit.
TEST(PaletteModel, ASearchOverTheLimitSaysTheLimit)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString a200 = QString(200, u'a');
    // The one person's name is 201 letters long, so it contains both the 200-letter and the
    // 201-letter query; only the limit keeps the longer one from finding it. The accent row is 400
    // code units but 200 visible characters, so it gets an ordinary miss instead of the limit
    // message.
    const struct {
        const char* why;
        QString query;
        PaletteModel::Area area;
        QString text;
    } cases[] = {
        {"at the limit", a200, PaletteModel::Area::list, {}},
        {"blanks around do not count",
         QStringLiteral("  ") + a200 + QStringLiteral("\n"),
         PaletteModel::Area::list,
         {}},
        {"accents count with their letters", QStringLiteral("e\u0301").repeated(200), PaletteModel::Area::noMatches,
         QStringLiteral("No matches across 1 people.")},
        {"one over", a200 + u'a', PaletteModel::Area::tooLong,
         QStringLiteral("A search holds up to 200 characters; this one has 201. Shorten it to find someone.")},
        {"a pasted megabyte", QString(1'048'576, u'x'), PaletteModel::Area::tooLong,
         QStringLiteral("A search holds up to 200 characters; this one has 1,048,576. Shorten it to find someone.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PaletteModel model;
        model.setRelationships({person("a", a200 + u'a')});
        model.setQuery(c.query);
        EXPECT_EQ(model.area(), c.area);
        EXPECT_EQ(model.areaText(english), c.text);
        EXPECT_EQ(model.people().isEmpty(), c.area != PaletteModel::Area::list);
    }
}

// The highlight moves to (selection + step + rows) mod rows. Adding the row count keeps Up on the
// first row from going negative: (0 - 1 + 3) mod 3 = 2, whereas -1 % 3 is -1 in C++.
TEST(PaletteModel, TheHighlightWrapsResetsOnTypingAndSurvivesAShorterList)
{
    const QList<Relationship> three{person("a", QStringLiteral("Ann A"), 1), person("b", QStringLiteral("Ann B"), 2),
                                    person("c", QStringLiteral("Ann C"), 3)};
    PaletteModel model;
    model.setRelationships(three);
    model.setQuery(QStringLiteral("ann"));
    model.moveSelection(-1);
    EXPECT_EQ(model.selection(), 2) << "Up on the first row goes to the last";
    model.moveSelection(1);
    EXPECT_EQ(model.selection(), 0) << "Down on the last row goes to the first";
    model.moveSelection(1);
    model.moveSelection(1);

    // New relationships keep the highlight, even past the end of the list.
    model.setRelationships(three.mid(0, 1));
    // The highlight may point past the end after the list shrinks, so picking has to check the
    // range and return nothing.
    EXPECT_EQ(model.selection(), 2);
    EXPECT_FALSE(model.pickSelection());
    model.moveSelection(1);
    EXPECT_EQ(model.selection(), 0) << "(2 + 1 + 1) mod 1";
    model.moveSelection(-1);
    EXPECT_EQ(model.selection(), 0) << "one row stays highlighted";
    EXPECT_EQ(model.pickSelection()->peer_id, QStringLiteral("a"));

    model.setRelationships(three);
    model.moveSelection(1);
    ASSERT_EQ(model.selection(), 1);
    // The trimmed search is the same as before, yet any new query text sends the highlight back.
    model.setQuery(QStringLiteral("ann "));
    EXPECT_EQ(model.selection(), 0) << "typing goes back to the first row";
}

TEST(PaletteModel, RowNameAndDetailLine)
{
    struct Case {
        std::optional<QString> name;
        std::optional<int> effective, tier;
        std::optional<QString> context, last;
        QString wantName, wantDetail;
    };
    // The ring shown is effective_tier, or tier when that is missing, held within 1 to 5: an
    // effective 0 beats tier 2 and shows T1, tier 9 shows T5, and no ring at all also shows T5.
    // Ages are cut down, so 11:30:00.250 to 12:00 is 29m, and a time that cannot be parsed reads
    // Never.
    const Case cases[] = {
        {QStringLiteral("Ann"), 3, std::nullopt, QStringLiteral("professional"), std::nullopt, "Ann",
         "T3 · Professional · last Never"},
        {QString(), 0, 2, QStringLiteral("group chat"), QStringLiteral("2026-02-27T12:00:00Z"), "Unknown",
         "T1 · Group Chat · last 3d ago"},
        {std::nullopt, std::nullopt, 9, std::nullopt, QStringLiteral("yesterday"), "Unknown",
         "T5 · Unknown · last Never"},
        {QStringLiteral("Bo"), std::nullopt, std::nullopt, QStringLiteral("personal"),
         QStringLiteral("2026-03-02T11:30:00.250Z"), "Bo", "T5 · Personal · last 29m ago"},
        // A label sent as a key reads as words, never with its underscore.
        {QStringLiteral("Cy"), 2, std::nullopt, QStringLiteral("close_friend"), std::nullopt, "Cy",
         "T2 · Close Friend · last Never"},
    };
    for (const Case& c : cases) {
        Relationship r = person("p", c.name, c.effective);
        r.tier = c.tier;
        r.context = c.context;
        r.last_interaction_ts = c.last;
        EXPECT_EQ(paletteRowName(r), c.wantName);
        EXPECT_EQ(paletteRowDetail(r, kPaletteNow), c.wantDetail);
    }
}

// The palette on its own, shown in an active window, keys sent as the user presses them.
struct Palette {
    // Declared before host because the view keeps a pointer to it. The view is a child of host and
    // is deleted with it, and members are destroyed in reverse order, so the state outlives the
    // view.
    CanvasState state;
    QWidget host;
    CommandPaletteView* view = nullptr;
    QStringList picked;
    int closed = 0;

    explicit Palette(const QList<Relationship>& people, const QString& query = QStringLiteral("ann"))
    {
        state.setSearchQuery(query);
        PaletteInputs inputs{&state, people, [this](const Relationship& r) { picked << r.peer_id; },
                             [this] { ++closed; }};
        view = new CommandPaletteView(std::move(inputs), std::make_shared<FakeClock>(kPaletteNow),
                                      QLocale(QLocale::English, QLocale::UnitedStates), &host);
        host.resize(700, 600);
        host.show();
        // Without an active window the field would not get the keyboard focus that the first view
        // test checks.
        QApplication::setActiveWindow(&host);
        QCoreApplication::processEvents();
    }

    void press(Qt::Key key) { QTest::keyClick(view->field(), key); }
    // QList::value gives a null pointer for an index out of range, so a test can check for a
    // missing row.
    OVHoverRow* row(int i) const { return view->rows().value(i); }
};

const QList<Relationship> kThree{person("a", QStringLiteral("Ann A"), 1), person("b", QStringLiteral("Ann B"), 2),
                                 person("c", QStringLiteral("Ann C"), 3)};

// Return calls only the pick callback: after the pick and then Escape, the close count is 1.
// Hiding the palette is therefore left to its owner.
TEST(CommandPaletteView, KeysOnTheFieldMoveTheHighlightPickAndClose)
{
    Palette p(kThree);
    EXPECT_TRUE(p.view->field()->hasFocus()) << "the field takes the focus when shown";
    ASSERT_EQ(p.view->rows().size(), 3);
    EXPECT_TRUE(p.row(0)->isSelected());

    p.press(Qt::Key_Down);
    EXPECT_TRUE(p.row(1)->isSelected());
    EXPECT_FALSE(p.row(0)->isSelected());
    p.press(Qt::Key_Return);
    EXPECT_EQ(p.picked, QStringList{"b"});

    // Escape asks the owner to close and leaves the query as it is.
    p.press(Qt::Key_Escape);
    EXPECT_EQ(p.closed, 1);
    EXPECT_EQ(p.state.searchQuery(), QStringLiteral("ann"));
    EXPECT_EQ(p.picked, QStringList{"b"});

    // Typing edits the shared query and goes back to the first row.
    p.press(Qt::Key_Up);
    // The text is added at the cursor after "ann", so the query becomes "ann c", which only Ann C
    // matches.
    QTest::keyClicks(p.view->field(), QStringLiteral(" c"));
    EXPECT_EQ(p.state.searchQuery(), QStringLiteral("ann c"));
    QCoreApplication::processEvents();
    ASSERT_EQ(p.view->rows().size(), 1);
    EXPECT_TRUE(p.row(0)->isSelected());
}

// A megabyte pasted into the field stays whole, in the field and the shared query; the palette says the limit, and
// taking the paste back finds people again.
TEST(CommandPaletteView, AHugePasteStaysWholeAndTheLimitIsSaid)
{
    Palette p(kThree, QString());
    const QString pasted(1'048'576, u'n');
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(p.view->field(), Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // QLineEdit cuts its text at 32,767 characters by default, so the whole paste fits only if the
    // view raises that limit. A cut here would also make the message below report the wrong
    // length.
    EXPECT_EQ(p.view->field()->text().size(), pasted.size());
    EXPECT_EQ(p.state.searchQuery().size(), pasted.size());
    const auto* message = p.view->findChild<QLabel*>(QStringLiteral("palette.message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(
        message->text(),
        QStringLiteral("A search holds up to 200 characters; this one has 1,048,576. Shorten it to find someone."));
    EXPECT_TRUE(p.view->rows().isEmpty());

    p.view->field()->selectAll();
    QTest::keyClicks(p.view->field(), QStringLiteral("ann"));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.view->rows().size(), 3);
}

TEST(CommandPaletteView, AClickOnAnotherRowPicksItInOneClick)
{
    // No key is pressed first, so the highlight is on row 0; the single click has to move it to
    // row 2 as well as pick.
    Palette p(kThree);
    ASSERT_NE(p.row(2), nullptr);
    QTest::mouseClick(p.row(2), Qt::LeftButton, {}, p.row(2)->rect().center());
    EXPECT_EQ(p.picked, QStringList{"c"});
    EXPECT_EQ(p.view->model().selection(), 2);
    EXPECT_TRUE(p.row(2)->isSelected());
}

TEST(CommandPaletteView, ShowsThePromptTheMissAndUnknownPeopleAsPlainText)
{
    // A person without a name is found by the word shown in its place, so "unk" matches the row
    // labelled Unknown.
    Palette p({person("x", std::nullopt, 2), person("y", QStringLiteral("<b>Yan</b>"), 4)}, QStringLiteral("unk"));
    ASSERT_EQ(p.view->rows().size(), 1);
    EXPECT_EQ(p.row(0)->findChild<QLabel*>("palette.name")->text(), QStringLiteral("Unknown"));
    EXPECT_EQ(p.row(0)->findChild<QLabel*>("palette.detail")->text(), QStringLiteral("T2 · Unknown · last Never"));

    p.state.setSearchQuery(QStringLiteral("yan"));
    QCoreApplication::processEvents();
    const QLabel* name = p.row(0)->findChild<QLabel*>("palette.name");
    // QLabel guesses the format by default and would render the tags in this name as bold text;
    // plain text shows them as they were sent.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(p.view->field()->text(), QStringLiteral("yan")) << "the field follows the shared query";

    p.state.setSearchQuery(QStringLiteral("zzz"));
    EXPECT_EQ(p.view->areaText(), QStringLiteral("No matches across 2 people."));
    EXPECT_TRUE(p.view->rows().isEmpty());
    p.state.setSearchQuery(QStringLiteral(" "));
    EXPECT_EQ(p.view->areaText(), QStringLiteral("Type a name."));
    p.press(Qt::Key_Return);
    EXPECT_TRUE(p.picked.isEmpty());
}

// Names are shown and found without direction controls: a search typed or pasted with one says why it finds no one,
// in the palette's field as in the model, and Return picks nothing.
TEST(CommandPaletteView, ASearchHoldingADirectionControlSaysSo)
{
    Palette p(kThree, QStringLiteral("ann"));
    ASSERT_EQ(p.view->rows().size(), 3);
    const QString sentence = QStringLiteral(
        "The search holds a text-direction control (U+202E) that changes how it reads; type it again rather than "
        "pasting it.");
    // Without its control the first query would read "Ann A" and match a person, so the control
    // must be reported, not dropped in silence. The second query is 301 characters long and also
    // over the length limit, which shows that the direction check comes before the length check.
    for (const QString& query : {QStringLiteral("Ann \u202EA"), QStringLiteral("\u202E") + QString(300, u'a')}) {
        p.view->field()->selectAll();
        QApplication::clipboard()->setText(query);
        QTest::keyClick(p.view->field(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(p.view->model().area(), PaletteModel::Area::directionControl);
        EXPECT_EQ(p.view->areaText(), sentence);
        EXPECT_TRUE(p.view->rows().isEmpty());
        EXPECT_TRUE(p.view->model().people().isEmpty());
        p.press(Qt::Key_Return);
        EXPECT_TRUE(p.picked.isEmpty());
    }
    // The sentence names the control that was found, here U+2067, so its code point is filled in
    // from the query.
    p.state.setSearchQuery(QStringLiteral("Ann \u2067B"));
    EXPECT_EQ(p.view->areaText(), QString(sentence).replace(QStringLiteral("U+202E"), QStringLiteral("U+2067")));
    p.state.setSearchQuery(QStringLiteral("Ann B"));
    EXPECT_EQ(p.view->rows().size(), 1);
}

} // namespace
} // namespace orvane
