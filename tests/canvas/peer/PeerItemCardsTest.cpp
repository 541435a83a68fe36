// "Known for", "Recommends" and "Bought": which items show, the rows' flag wiring and the vocabulary load.
#include "canvas/peer/PeerDetailView.h"
#include "canvas/peer/PeerFlagLists.h"

#include "beliefs/ExpertiseRow.h"
#include "flags/BoughtRow.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "flags/RecommendRow.h"
#include "uikit/KeyedRowList.h"

#include "FakeClock.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Feeds the fake clock that Sheet::open() gives to each view.
const QDateTime kItemCardsNow(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC);

// A flag store that answers from what the test sets and records every flag.
template <class Item, class Reason>
class RecordingFlags : public PeerRowFlags<Item, Reason> {
public:
    // The defaulted comparison lets a test check item, reason and note in one go.
    struct Flag {
        Item item;
        Reason reason;
        std::optional<QString> note;
        bool operator==(const Flag&) const = default;
    };

    // For an id that was never inserted, value() returns a default optional, which is empty, so an
    // item counts as not flagged until the test says otherwise.
    std::optional<Reason> flaggedReason(const Item& item) const override { return reasons.value(item.id); }
    std::optional<QString> flaggedNote(const Item& item) const override { return notes.value(item.id); }
    // Holds for one id at a time. While refused is empty the comparison is false for every item.
    bool isRefused(const Item& item) const override { return refused == item.id; }
    // Only records the call. It neither fills reasons nor emits changed(), so a test that wants
    // the rows to show a flag has to do both by hand.
    void flag(const Item& item, Reason reason, const std::optional<QString>& note) override
    {
        flags.append({item, reason, note});
    }

    // Both maps are keyed by item id.
    QHash<QString, std::optional<Reason>> reasons;
    QHash<QString, std::optional<QString>> notes;
    std::optional<QString> refused;
    QList<Flag> flags;
};

using RecordingExpertise = RecordingFlags<ExpertiseItem, ExpertiseFlagReason>;
using RecordingRecommendations = RecordingFlags<RecommendItem, RecommendationFlagReason>;

ExpertiseItem expertise(const QString& id, const QString& domain)
{
    ExpertiseItem e;
    e.id = id;
    e.domain = domain;
    return e;
}

// The id depends on i alone, so indexes within one list must differ. Without a text the item reads
// "Thing" and its index, for example "Thing 3" for rec-3.
RecommendItem recommendation(int i, std::optional<QString> text = std::nullopt)
{
    RecommendItem r;
    r.id = QStringLiteral("rec-%1").arg(i);
    r.item = text ? text : QStringLiteral("Thing %1").arg(i);
    return r;
}

// The product may be absent. Bought entries get no id here, unlike the other two kinds of item.
BoughtItem bought(const std::optional<QString>& product)
{
    BoughtItem b;
    b.product = product;
    return b;
}

Relationship itemPerson()
{
    Relationship r;
    r.peer_id = QStringLiteral("p");
    return r;
}

// Owns the stores that the opened views reach through plain pointers, so a Sheet has to be
// declared before its views and outlive them. The vocabulary loader captures this, which also
// means a Sheet must stay where it was built.
struct Sheet {
    // The loader answers nothing by itself: it counts the request and parks the completion, so the
    // load stays under way until a test calls pending. It writes to members declared further down,
    // so it must not run before the Sheet is fully constructed.
    FeedbackVocabularyStore vocabulary{[this](FeedbackVocabularyStore::Completion done) {
        ++requests;
        pending = std::move(done);
    }};
    RecordingExpertise expertiseFlags;
    RecordingRecommendations recommendationFlags;
    int requests = 0;
    // Completion of the latest request; a new request replaces it.
    FeedbackVocabularyStore::Completion pending;

    std::unique_ptr<PeerDetailView> open(const Relationship& r, const std::optional<PersonContextResponse>& context,
                                         bool loading = false, bool failed = false)
    {
        PeerDetailView::Services services{nullptr, std::make_shared<FakeClock>(kItemCardsNow)};
        services.vocabulary = &vocabulary;
        services.expertiseFlags = &expertiseFlags;
        services.recommendationFlags = &recommendationFlags;
        return std::make_unique<PeerDetailView>(
            r, false, [] {}, context, loading, failed, false, services);
    }
};

// Cards are found by object name, and a card that is not shown gives null. Call it again after the
// sheet has re-rendered instead of keeping the old pointer, since the card may have been rebuilt.
QWidget* itemCard(const PeerDetailView& view, PeerDetailCard which)
{
    return view.cardsColumn()->findChild<QWidget*>(peerDetailCardName(which));
}

QStringList texts(const QWidget* in, const char* name)
{
    QStringList out;
    for (const QLabel* label : in->findChildren<QLabel*>(QLatin1String(name)))
        out << label->text();
    return out;
}

// Gives an empty string when the card has no count label, which is how the "Bought" test checks
// that there is none.
QString headerCount(const QWidget* in)
{
    const auto* count = in->findChild<QLabel*>(QStringLiteral("sectionCount"));
    return count ? count->text() : QString();
}

TEST(PeerKnownFor, ListedItemsCaptionAndRule)
{
    const QList<ExpertiseItem> own{expertise("a", "Sailing")};
    const QList<ExpertiseItem> fromContext{expertise("b", "Baking"), expertise("c", "Chess")};
    // The context's list decides as soon as it exists, even when it is empty or holds nothing but
    // sealed domains; the person's own list is used only when the context or its list is absent.
    // With neither, a running load shows no card and a finished one shows the empty text.
    const struct {
        const char* name;
        std::optional<std::optional<QList<ExpertiseItem>>> context; // outer: a context held; inner: its list
        std::optional<QList<ExpertiseItem>> relationship;
        bool loading;
        bool failed;
        std::optional<QStringList> domains; // none: no card
        bool empty;
    } cases[] = {
        {"context's empty list wins", QList<ExpertiseItem>{}, own, false, false, QStringList{}, true},
        {"context's list wins", fromContext, own, false, false, QStringList{"Baking", "Chess"}, false},
        {"sealed domains left out", QList<ExpertiseItem>{expertise("s", " kenc:v1:QUJD"), expertise("b", "Baking")},
         own, false, false, QStringList{"Baking"}, false},
        {"only sealed domains", QList<ExpertiseItem>{expertise("s", "kenc:v1:QUJD")}, own, false, false, QStringList{},
         true},
        {"context without a list", std::optional<QList<ExpertiseItem>>(), own, false, false, QStringList{"Sailing"},
         false},
        {"loading, the person's own", std::nullopt, own, true, false, QStringList{"Sailing"}, false},
        {"loading, nothing known", std::nullopt, std::nullopt, true, false, std::nullopt, false},
        {"failed load", std::nullopt, std::nullopt, false, true, QStringList{}, true},
        {"failed load, the person's own", std::nullopt, own, false, true, QStringList{"Sailing"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relationship r = itemPerson();
        r.expertise = c.relationship;
        std::optional<PersonContextResponse> context;
        // An engaged outer optional creates a context, whose list may still be absent. That
        // separates "context without a list" from the cases that have no context at all.
        if (c.context) {
            context.emplace();
            context->expertise = *c.context;
        }
        Sheet sheet;
        const auto view = sheet.open(r, context, c.loading, c.failed);
        QWidget* known = itemCard(*view, PeerDetailCard::knownFor);
        if (!c.domains) {
            EXPECT_EQ(known, nullptr);
            continue;
        }
        ASSERT_NE(known, nullptr);
        EXPECT_EQ(texts(known, "expertise.domain"), *c.domains);
        EXPECT_EQ(texts(known, "peerDetail.knownForEmpty"),
                  c.empty ? QStringList{"Not enough history yet"} : QStringList{});
        // The caption and the edge rule belong to the rows, so neither may appear beside the empty
        // text.
        EXPECT_EQ(known->findChild<MarkWrongCaption*>() != nullptr, !c.empty);
        // Counting the row widgets as well makes sure that a sealed domain leaves no row behind
        // without a label.
        EXPECT_EQ(known->findChildren<ExpertiseRow*>().size(), c.domains->size());
        EXPECT_EQ(known->findChild<QWidget*>(QStringLiteral("peerDetail.edgeRule")) != nullptr, !c.empty);
    }
}

TEST(PeerKnownFor, CardAppearsWhenTheLoadEnds)
{
    Sheet sheet;
    // Opened as loading with no expertise known from anywhere, the one state in which the card is
    // missing.
    const auto view = sheet.open(itemPerson(), std::nullopt, true);
    view->show();
    EXPECT_EQ(itemCard(*view, PeerDetailCard::knownFor), nullptr);
    // Ends the load without a context. Events are processed before looking again, so that updates
    // queued by the sheet have been carried out.
    view->applyContext(std::nullopt);
    QCoreApplication::processEvents();
    ASSERT_NE(itemCard(*view, PeerDetailCard::knownFor), nullptr);
    EXPECT_EQ(texts(itemCard(*view, PeerDetailCard::knownFor), "peerDetail.knownForEmpty"),
              QStringList{"Not enough history yet"});
}

TEST(PeerRecommends, EightListedThenShowAll)
{
    // Eight is the limit of the short list, so 8 items need no toggle and 9 are the first to get
    // one.
    const struct {
        const char* name;
        int count;
        QString firstToggle;
    } cases[] = {{"eight", 8, {}}, {"nine", 9, "Show all 9"}, {"twenty", 20, "Show all 20"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PersonContextResponse context;
        QList<RecommendItem> items;
        for (int i = 0; i < c.count; ++i)
            items << recommendation(i);
        // Neither a sealed nor a blank item is listed or counted.
        items.insert(3, recommendation(100, QStringLiteral(" kenc:v1:abc")));
        // Both extra items go in among the first eight, where they would take up a row if they
        // were not filtered out. In the "eight" case the raw list thus has 10 entries, yet 8 rows,
        // a count of 8 and no toggle are expected. Their ids, 100 and 101, stay clear of the
        // regular ones.
        items.insert(5, recommendation(101, QStringLiteral(" \n ")));
        context.recommends = items;
        Sheet sheet;
        const auto view = sheet.open(itemPerson(), context);
        QWidget* rec = itemCard(*view, PeerDetailCard::recommends);
        ASSERT_NE(rec, nullptr);
        auto* rows = rec->findChild<PeerRecommendRows*>();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->rows()->ids().size(), 8);
        EXPECT_FALSE(texts(rec, "recommend.item").contains(QStringLiteral(" kenc:v1:abc")));
        EXPECT_EQ(headerCount(rec), QString::number(c.count));
        EXPECT_NE(rec->findChild<MarkWrongCaption*>(), nullptr);
        EXPECT_NE(rec->findChild<QWidget*>(QStringLiteral("peerDetail.edgeRule")), nullptr);
        if (c.firstToggle.isEmpty()) {
            EXPECT_EQ(rows->toggle(), nullptr);
            continue;
        }
        ASSERT_NE(rows->toggle(), nullptr);
        EXPECT_EQ(rows->toggle()->text(), c.firstToggle);
        // Kept to prove that opening the list adds rows around the existing ones: after the click
        // rec-0 must still be the same widget.
        QWidget* first = rows->rows()->row(QStringLiteral("rec-0"));
        rows->toggle()->click();
        EXPECT_EQ(rows->rows()->ids().size(), c.count);
        EXPECT_EQ(rows->toggle()->text(), QStringLiteral("Show less"));
        EXPECT_EQ(rows->rows()->row(QStringLiteral("rec-0")), first);
        // The header counts the listable items, not the visible rows, so the toggle does not
        // change it.
        EXPECT_EQ(headerCount(rec), QString::number(c.count));
        // The sheet re-renders (here: the history came in) and the list stays open.
        view->applyHistory(std::nullopt);
        QCoreApplication::processEvents();
        // Looked up afresh because the re-render may have replaced the card, which would leave the
        // earlier pointers dangling.
        rows = itemCard(*view, PeerDetailCard::recommends)->findChild<PeerRecommendRows*>();
        EXPECT_EQ(rows->rows()->ids().size(), c.count);
        // The second click also shows that the toggle still works after the re-render and returns
        // to its first text.
        rows->toggle()->click();
        EXPECT_EQ(rows->rows()->ids().size(), 8);
        EXPECT_EQ(rows->toggle()->text(), c.firstToggle);
    }
}

TEST(PeerBought, EveryVisibleEntryByPosition)
{
    PersonContextResponse context;
    // Of six entries three remain. The two equal "Chalk" entries both stay, since nothing is
    // merged by product name, while the sealed, blank and missing ones drop out.
    context.bought = QList<BoughtItem>{bought(QStringLiteral("Chalk")),
                                       bought(QStringLiteral("Chalk")),
                                       bought(QStringLiteral("kenc:v1:zz")),
                                       bought(QStringLiteral("  ")),
                                       bought(std::nullopt),
                                       bought(QStringLiteral("Rope"))};
    Sheet sheet;
    const auto view = sheet.open(itemPerson(), context);
    QWidget* b = itemCard(*view, PeerDetailCard::bought);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(texts(b, "bought.product"), (QStringList{"Chalk", "Chalk", "Rope"}));
    EXPECT_EQ(texts(b, "peerDetail.boughtNote"), QStringList{"On Nembry \u00b7 shares purchases with you"});
    EXPECT_EQ(headerCount(b), QString());
    EXPECT_EQ(b->findChild<MarkWrongCaption*>(), nullptr);

    // Only sealed or blank entries: no card.
    context.bought = QList<BoughtItem>{bought(QStringLiteral("kenc:v1:zz"))};
    // The view is a temporary that lives until the end of this statement, long enough for the
    // lookup and the comparison.
    EXPECT_EQ(itemCard(*sheet.open(itemPerson(), context), PeerDetailCard::bought), nullptr);
}

TEST(PeerFlagRows, ExpertiseRowsFollowTheirStoreInPlace)
{
    Sheet sheet;
    const QList<ExpertiseItem> items{expertise("a", "Sailing"), expertise("b", "Baking")};
    // The list is built without a sheet around it, so what follows depends only on the rows and
    // their two stores.
    PeerExpertiseRows rows(items, &sheet.expertiseFlags, &sheet.vocabulary);
    auto* a = static_cast<ExpertiseRow*>(rows.rows()->row("a"));
    auto* b = static_cast<ExpertiseRow*>(rows.rows()->row("b"));
    // The casts above are unchecked, so null is ruled out before either row is used.
    ASSERT_TRUE(a && b);

    // A row's flag reaches the store with its own item, the reason and the note.
    a->markWrongRow()->choose({MarkWrongMenuEntry::Kind::reason, int(ExpertiseFlagReason::stale), {}, true});
    // An ASSERT, because the next lines index into the list.
    ASSERT_EQ(sheet.expertiseFlags.flags.size(), 1);
    EXPECT_EQ(sheet.expertiseFlags.flags[0].item, items[0]);
    EXPECT_EQ(sheet.expertiseFlags.flags[0].reason, ExpertiseFlagReason::stale);
    EXPECT_EQ(sheet.expertiseFlags.flags[0].note, std::nullopt);

    // The store changes: the rows show it, and they are the same widgets.
    sheet.expertiseFlags.reasons.insert("a", ExpertiseFlagReason::stale);
    sheet.expertiseFlags.notes.insert("a", QStringLiteral("moved on"));
    // Row a is flagged and row b refused, so the checks below can tell whether a row picked up the
    // state of its neighbour.
    sheet.expertiseFlags.refused = QStringLiteral("b");
    emit sheet.expertiseFlags.changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.rows()->row("a"), a);
    EXPECT_EQ(rows.rows()->row("b"), b);
    EXPECT_EQ(a->state().flagged, ExpertiseFlagReason::stale);
    EXPECT_EQ(a->state().flaggedNote, QStringLiteral("moved on"));
    EXPECT_FALSE(a->state().rateLimited);
    EXPECT_NE(a->findChild<QWidget*>(QStringLiteral("expertise.noted")), nullptr);
    EXPECT_TRUE(b->state().rateLimited);
    EXPECT_EQ(texts(b, "expertise.rateLimited"), QStringList{QString::fromUtf8(kTooManyFlagsText)});
}

TEST(PeerFlagRows, RecommendRowsFollowTheirStoreInPlace)
{
    Sheet sheet;
    const QList<RecommendItem> items{recommendation(0), recommendation(1)};
    PeerRecommendRows rows(items, &sheet.recommendationFlags, &sheet.vocabulary, false);
    auto* first = static_cast<RecommendRow*>(rows.rows()->row("rec-0"));
    ASSERT_NE(first, nullptr);

    // Goes through the row's own flag() instead of a menu choice, this time with a note, which has
    // to arrive unchanged.
    first->flag(RecommendationFlagReason::madeUp, QStringLiteral("never said it"));
    ASSERT_EQ(sheet.recommendationFlags.flags.size(), 1);
    EXPECT_EQ(
        sheet.recommendationFlags.flags[0],
        (RecordingRecommendations::Flag{items[0], RecommendationFlagReason::madeUp, QStringLiteral("never said it")}));

    sheet.recommendationFlags.reasons.insert("rec-0", RecommendationFlagReason::madeUp);
    // The same row is both flagged and refused here: the two states are independent and must show
    // together.
    sheet.recommendationFlags.refused = QStringLiteral("rec-0");
    emit sheet.recommendationFlags.changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.rows()->row("rec-0"), first);
    EXPECT_EQ(first->state().flagged, RecommendationFlagReason::madeUp);
    EXPECT_TRUE(first->state().rateLimited);
    EXPECT_FALSE(static_cast<RecommendRow*>(rows.rows()->row("rec-1"))->state().rateLimited);
}

TEST(PeerFlagRows, VocabularyLoadsOnceUntilAFailure)
{
    PersonContextResponse context;
    context.expertise = QList<ExpertiseItem>{expertise("a", "Sailing")};
    context.recommends = QList<RecommendItem>{recommendation(0)};

    // Each list alone asks for the vocabulary when it comes on screen.
    for (const bool expertiseOnly : {true, false}) {
        SCOPED_TRACE(expertiseOnly ? "expertise" : "recommendations");
        Sheet sheet;
        // The cast gives both branches of the conditional one type, the shared base PeerFlagRows.
        // Neither list is given a flag store, as asking for the vocabulary does not depend on one.
        PeerFlagRows* list = expertiseOnly
                                 ? static_cast<PeerFlagRows*>(
                                     new PeerExpertiseRows(*context.expertise, nullptr, &sheet.vocabulary))
                                 : new PeerRecommendRows(*context.recommends, nullptr, &sheet.vocabulary, false);
        // Takes over the list made above. It is declared after the sheet, so the list is destroyed
        // before the vocabulary store it points to.
        std::unique_ptr<QWidget> owner(list);
        // Building the list must not ask yet; the request is tied to being shown.
        EXPECT_EQ(sheet.requests, 0);
        list->show();
        EXPECT_EQ(sheet.requests, 1);
    }

    // Both lists on one sheet, and a second sheet: one request.
    Sheet sheet;
    auto first = sheet.open(itemPerson(), context);
    first->show();
    QCoreApplication::processEvents();
    auto second = sheet.open(itemPerson(), context);
    second->show();
    QCoreApplication::processEvents();
    // The first request is still unanswered at this point, since nobody has called pending, so the
    // other three lists must join it instead of starting their own.
    EXPECT_EQ(sheet.requests, 1);

    // It fails: the next appearance asks again.
    sheet.pending(std::nullopt);
    QCoreApplication::processEvents();
    // Hiding comes first because show() on a widget that is already visible does not make it
    // appear again.
    second->hide();
    second->show();
    QCoreApplication::processEvents();
    // Two lists reappear with the second sheet, yet the total rises by just one: the retry is
    // shared as well.
    EXPECT_EQ(sheet.requests, 2);
}

} // namespace
} // namespace orvane
