// Renders the belief sections, the chips, the facts page in each of its states and the "You" page, light and dark,
// to build/screens/beliefs (or the folder given).

#include "beliefs/BeliefsView.h"
#include "beliefs/CategorySection.h"
#include "beliefs/Chip.h"
#include "beliefs/ChipFlow.h"
#include "beliefs/ExpertiseRow.h"
#include "beliefs/FactRow.h"
#include "beliefs/FactsPage.h"
#include "beliefs/InferenceLine.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Clock.h"
#include "uikit/OVButtonStyles.h"

#include "DemoSeedBeliefs.h"
#include "FakeFlagSender.h"
#include "FakePipeline.h"
#include "ScreenShots.h"
#include "TempHome.h"
#include "YouPageScreens.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>
#include <iterator>

using namespace orvane;

namespace {

// One moment for every belief made, so a flag given on one matches the same belief drawn later.
qint64 daysAgo(int days)
{
    // The clock is read on the first call only, since the static keeps its value. Without it, two
    // calls to plans() would give the kitchen belief slightly different last_said_ms values.
    static const QDateTime now = Clock::live()->now();
    return now.addDays(-days).toMSecsSinceEpoch();
}

// Builds a new list on each call. Order matters: main flags plans()[1], the kitchen entry, by
// position, so a belief inserted above it would move the flag to another one.
QList<CommerceBelief> plans()
{
    // Designated initialisers must follow the order in which the struct declares its fields, and a
    // field left out keeps its default. The entries differ in what they leave out: only p-lisbon
    // has an inference and event dates, and only p-move is marked as history.
    return {
        {.belief_key = "p-lisbon",
         .category = "plans",
         .statement = "Flying to Lisbon for the conference",
         .inference = "Will want a travel adapter and a light jacket",
         .time_shape = "one_off",
         .evidence_state = "corroborated",
         .status_now = "upcoming",
         .event_start = "2027-03-12",
         .event_end = "2027-03-15",
         .message_count = 6,
         .conversation_count = 3,
         .notability = 3},
        {.belief_key = "p-kitchen",
         .category = "plans",
         .statement = "Redoing the kitchen this spring",
         .time_shape = "one_off",
         .evidence_state = "single",
         .last_said_ms = daysAgo(9),
         .message_count = 2,
         .stated_by = "mixed",
         .notability = 2},
        {.belief_key = "p-marathon",
         .category = "plans",
         .statement = "Training for the Berlin marathon",
         .time_shape = "evolving",
         .since = "2026-05",
         .last_said_ms = daysAgo(3),
         .message_count = 14,
         .conversation_count = 5,
         .confidence = 0.9},
        {.belief_key = "p-bike",
         .category = "plans",
         .statement = "Thinking about a cargo bike",
         .last_said_ms = daysAgo(40),
         .message_count = 1,
         .notability = 1},
        {.belief_key = "p-move",
         .category = "plans",
         .statement = "Moving out of the Hackney flat",
         .status_now = "past",
         .until = "2025-11",
         .message_count = 4,
         .is_history = true},
    };
}

// As with plans(), position counts: main flags taste()[1], the jazz entry. The past belief here,
// t-tea, has status_now "past" but leaves is_history unset, unlike p-move, so the two lists cover
// both forms.
QList<CommerceBelief> taste()
{
    return {
        {.belief_key = "t-coffee",
         .category = "taste",
         .statement = "Drinks oat flat whites, never dairy",
         .inference = "Prefers plant milk in general",
         .time_shape = "until_changed",
         .evidence_state = "corroborated",
         .last_said_ms = daysAgo(2),
         .message_count = 11,
         .conversation_count = 6,
         .notability = 3},
        {.belief_key = "t-jazz",
         .category = "taste",
         .statement = "Listens to a lot of 60s modal jazz",
         .time_shape = "permanent",
         .evidence_state = "contested",
         .last_said_ms = daysAgo(20),
         .message_count = 3,
         .stated_by = "other"},
        {.belief_key = "t-sushi",
         .category = "taste",
         .statement = "Likes omakase more than rolls",
         .last_said_ms = daysAgo(60),
         .message_count = 1,
         .notability = 1},
        {.belief_key = "t-tea",
         .category = "taste",
         .statement = "Drank only green tea",
         .status_now = "past",
         .since = "2019",
         .until = "2023-02",
         .message_count = 5},
    };
}

// Lays out one chip per title and puts the one at index `hovered` in its hover state; 4 gives
// "Taste". An index outside 0 to 8 leaves every chip at rest. The widget returned has no parent,
// so the caller takes it over.
QWidget* jumpBar(int hovered)
{
    auto* bar = new QWidget();
    auto* flow = new ChipFlowLayout(6, bar);
    const QStringList titles{"What stands out", "Rules", "Body & health", "Setup",      "Taste",
                             "Money",           "Plans", "People",        "From before"};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* chip = new JumpChip(titles[i], bar);
        flow->addWidget(chip);
        if (i == hovered) {
            // No pointer moves over the widget during a render, so the hover has to be sent by
            // hand. The three points are the local, scene and global positions.
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            // sendEvent delivers before it returns, which is why the event can live on the stack;
            // postEvent would need one on the heap.
            QApplication::sendEvent(chip, &enter);
        }
    }
    return bar;
}

ExpertiseItem expertise(const QString& id, const QString& domain, std::optional<QString> level,
                        std::optional<QString> basis, QList<ExpertiseEvidence> evidence)
{
    // Assigned field by field, so the result doesn't depend on the order in which ExpertiseItem
    // declares them. A level or basis of nullopt stays absent rather than becoming an empty
    // string.
    ExpertiseItem made;
    made.id = id;
    made.domain = domain;
    made.level = std::move(level);
    made.basis = std::move(basis);
    made.evidence = std::move(evidence);
    return made;
}

// A person's expertise rows under the mark-wrong heading, as a page lists them.
QWidget* expertiseList(const QList<ExpertiseRowState>& states, FeedbackVocabularyStore* vocabulary)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new MarkWrongHeading);
    // Each row takes what it shows from its state, including a flag already given. The callback
    // does nothing, so choosing a reason in one of these rows would record nothing.
    for (const ExpertiseRowState& state : states)
        layout->addWidget(new ExpertiseRow(
            state, [](ExpertiseFlagReason, const std::optional<QString>&) {}, vocabulary));
    return page;
}

// The facts vary in shape: three carry a paraphrase, while f-size has a subject and value instead,
// and f-gift leaves out both confidence and stated_by. The fact-rows screen treats index 1,
// f-size, differently from the rest, so keep the order.
QList<CommerceFact> olderRules()
{
    return {
        {.fact_key = "f-dairy",
         .kind = "diet",
         .paraphrase = "Owner avoids dairy",
         .confidence = 0.874,
         .stated_by = "self"},
        {.fact_key = "f-size",
         .kind = "sizes",
         .subject = "shoe size",
         .value = "44",
         .confidence = 0.6,
         .stated_by = "mixed"},
        {.fact_key = "f-brand",
         .kind = "brand",
         .paraphrase = "Prefers to buy refurbished electronics when they come "
                       "with a warranty of at least a year",
         .confidence = 0.125,
         .stated_by = "other"},
        {.fact_key = "f-gift", .kind = "gifting", .paraphrase = "Sends flowers on the first of May"},
    };
}

// One headline with an inference and one without, so both forms appear in the same picture.
QList<BeliefHeadline> headlines()
{
    return {{.rank = 1,
             .statement = "Owner is training for the Berlin marathon in the autumn",
             .inference = "Will keep buying running gear through the summer"},
            {.rank = 2, .statement = "Cooks for four most evenings"}};
}

// A scroll area at a fixed height that holds the beliefs view and keeps it scrolled to `to` once laid out.
QWidget* beliefsPage(FactFlagStore& store, FeedbackVocabularyStore& vocabulary, int to)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The fixed height makes the nine beliefs, headlines and older rules overflow the area. If it
    // could grow to fit them, there would be nothing to scroll.
    area->setFixedHeight(620);
    // The lists are built afresh here, yet they equal the ones main flagged, so the flags held in
    // `store` show up on the jazz and kitchen beliefs.
    auto* view = new BeliefsView(plans() + taste(), headlines(), olderRules(), false, [] {}, store,
                                 allCases<FactFlagReason>(), {{}, {}, &vocabulary, {}});
    area->setWidget(view);
    // Before layout the scroll range is 0 to 0, and a value set then would be clamped to 0.
    // Setting it on each range change makes it hold once the content has its height. With `to` at
    // 520 and a range that ends at 300, it stops at 300. Passing `area` as context ends the
    // connection with the area.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area,
                     [area, to](int, int max) { area->verticalScrollBar()->setValue(std::min(to, max)); });
    return area;
}

// The demo seed's active facts, then everyday ones until there are 51: one more than the page shows at first.
QJsonObject fiftyOneFacts(const QJsonObject& seeded)
{
    static const char* const items[] = {
        "coffee beans",       "oat milk", "running socks", "dog food",   "bin bags",    "printer paper", "olive oil",
        "dishwasher tablets", "rice",     "chilli seeds",  "toothpaste", "energy gels", "notebooks",     "tea"};
    // A missing "facts" key gives an empty array, and the loop then makes all 51 itself.
    QJsonArray facts = seeded.value("facts").toArray();
    // The array's size ends the loop, not `i`, so the total is 51 however many facts the seed
    // brings. A seed with 51 or more would pass through unchanged.
    for (int i = 0; facts.size() < 51; ++i) {
        // For i = 16: item 16 % 14 = 2 is running socks, every 2 + 16 % 5 = 3 weeks, with
        // confidence 0.55 + 7 * 0.05 = 0.90, stated by "self". Item and interval together repeat
        // only after 70 rounds, so no two of these sentences are the same, and the number in the
        // key keeps the keys distinct.
        const QString item = QString::fromLatin1(items[i % std::size(items)]);
        facts.append(
            QJsonObject{{"fact_key", QStringLiteral("habit:reorder-%1").arg(i)},
                        {"kind", "habit"},
                        {"paraphrase", QStringLiteral("Reorders %1 about every %2 weeks").arg(item).arg(2 + i % 5)},
                        {"confidence", 0.55 + (i % 9) * 0.05},
                        {"stated_by", i % 3 == 0 ? "mixed" : "self"}});
    }
    // Only the facts are carried over; other keys of the seeded reply are dropped.
    return {{"facts", facts}};
}

using AnswerFactsPage = std::function<void(FakePipeline&, FactFlagStore&, FactsPage&)>;

// The facts page as the canvas window holds it (24 in, at most 640 wide, in a scroll area), shown, with its
// requests answered by `answer` once it is on screen; `toEnd` scrolls to its foot.
QPixmap renderFactsPage(const AnswerFactsPage& answer, bool toEnd)
{
    // Home, engine, bus and stores are made anew for each render, so a flag or reply from one
    // picture can't show up in the next.
    TempHome home;
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    FakePipeline net(engine);
    NotificationBus bus;
    FakeFlagSender sender;
    sender.setAccount(QStringLiteral("demo"));
    FactFlagStore store(sender.send(), sender.accountReader(), bus);
    // The fetcher drops its completion without calling it, so no feedback vocabulary ever arrives
    // in these renders.
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});

    // Declared after everything the page points to, and so destroyed before it. The area owns
    // `inner` and through it the page, which therefore goes while the engine, stores and bus still
    // exist.
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* page = new FactsPage(engine, {&store, &vocabulary, &bus, {}});
    page->setMaximumWidth(640);
    layout->addWidget(page);
    layout->addStretch(1);
    area.setWidget(inner);
    area.resize(688, 900); // the page at its widest, 640
    area.show();
    // Lets the show events run first, so that whatever the page does on being shown has happened
    // before `answer` looks for requests to reply to.
    QApplication::processEvents();
    answer(net, store, *page);
    FakePipeline::settle();
    // A grab can itself lay out and paint widgets, which may lengthen the scroll range. Going
    // round several times lets the layout come to rest, and with `toEnd` the bar is moved to the
    // new maximum each time; a single pass could stop short of the foot.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        if (toEnd)
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        area.grab();
    }
    return area.grab();
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication is constructed, because that is when the platform plugin is
    // chosen. A value already in the environment is kept, so the screens can also be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    NotificationBus bus;
    // The sender ignores its arguments and never calls the completion, so flags given to this
    // store stay unanswered for the whole run.
    FactFlagStore store([](const QString&, const std::optional<QString>&, const std::optional<QString>&,
                           const std::optional<QJsonObject>&, const QString&, FlagStore::FlagCompletion) {},
                        [] { return std::optional<QString>(QStringLiteral("demo")); }, bus);
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    const QList<FactFlagReason> reasons = allCases<FactFlagReason>();
    // Flags are given before any screen is built. This one carries a note and the next has none,
    // so the sections show both cases.
    store.flag(taste()[1], FactFlagReason::other,
               QStringLiteral("That was my partner's record collection, I only put it on when they are home"));
    store.flag(plans()[1], FactFlagReason::stale, std::nullopt);

    const ExpertiseItem bread = expertise(
        "e-1", "Sourdough baking and keeping a starter alive through the winter", QString("practitioner"),
        QString("practice"),
        {{"Bakes a loaf most weekends and sends photos of the crumb", QString("messages")},
         {"Listed as a hobby", QString("profile")},
         {"Asked about rye flour prices", QString("unknown_source")}});
    const ExpertiseItem cars = expertise("e-2", "Vintage cars", QString("authority"), QString("others_defer"),
                                         {{"Friends ask before buying", QString("beliefs")}});
    // No level, basis or evidence: the barest item a row has to cope with.
    const ExpertiseItem running = expertise("e-3", "Trail running", std::nullopt, std::nullopt, {});

    // The builders capture by reference, so the stores, `reasons` and the expertise items must
    // stay alive until saveScreens has returned.
    const QList<Screen> screens{
        {QStringLiteral("expertise-owner"), 460,
         [&] {
             return expertiseList({{bread, true, std::nullopt, std::nullopt, false},
                                   {cars, true, ExpertiseFlagReason::notThem, std::nullopt, false},
                                   {running, true, std::nullopt, std::nullopt, true}},
                                  &vocabulary);
         }},
        {QStringLiteral("expertise-other-person"), 460,
         [&] {
             return expertiseList(
                 {{bread, false, ExpertiseFlagReason::other, QString("He stopped baking last year"), false},
                  {cars, false, std::nullopt, std::nullopt, false}},
                 &vocabulary);
         }},
        {QStringLiteral("beliefs-view-top"), 640, [&] { return beliefsPage(store, vocabulary, 0); }},
        {QStringLiteral("beliefs-view-scrolled"), 640, [&] { return beliefsPage(store, vocabulary, 520); }},
        {QStringLiteral("beliefs-view-empty"), 640,
         [&] {
             return new BeliefsView({}, {}, {}, true, [] {}, store, allCases<FactFlagReason>(),
                                    {{}, {}, &vocabulary, {}});
         }},
        {QStringLiteral("fact-rows"), 560,
         [&] {
             auto* list = new QWidget;
             auto* layout = new QVBoxLayout(list);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->setSpacing(4);
             layout->addWidget(new MarkWrongHeading);
             const QList<CommerceFact> facts = olderRules();
             for (qsizetype i = 0; i < facts.size(); ++i)
                 layout->addWidget(new FactRow(
                     facts[i], i == 1, allCases<FactFlagReason>(), [](FactFlagReason, const std::optional<QString>&) {},
                     &vocabulary));
             return list;
         }},
        {QStringLiteral("jump-bar"), 360, [] { return jumpBar(4); }},
        {QStringLiteral("inference-line"), 360,
         [] {
             return new InferenceLine(
                 QStringLiteral("Probably flies out of Heathrow and wants a window seat on long flights"));
         }},
        {QStringLiteral("plans-section"), 620,
         [&] { return new CategorySection(QStringLiteral("plans"), plans(), store, reasons, {}, &vocabulary); }},
        {QStringLiteral("taste-section-open"), 620,
         [&] {
             // The section is opened by clicking its own buttons, as a user would. click() runs
             // the connected slots before it returns, so the section is already open when handed
             // over. plans-section shows the untouched state.
             auto* section = new CategorySection(QStringLiteral("taste"), taste(), store, reasons, {}, &vocabulary);
             section->showMoreButton()->click();
             section->pastToggle()->click();
             return section;
         }},
    };
    const QString outDir = screensDirectory(QStringLiteral("beliefs"), argc, argv);
    // Failures are added up rather than ending the run, so one picture that can't be saved doesn't
    // hold back the others.
    int failures = saveScreens(outDir, screens) + saveYouPageScreens(outDir);

    const auto replies = demoSeedBeliefReplies(Clock::live()->now());
    // The screens above are already saved by now; only the facts pages need these replies.
    if (!replies) {
        std::fprintf(stderr, "screens: the demo seed's beliefs could not be read\n");
        return 1;
    }
    const QString beliefs = QStringLiteral("/api/v1/commerce/beliefs");
    const QString facts = QStringLiteral("/api/v1/commerce/facts");
    // The beliefs are answered first, and the settle lets the page act on that reply before the
    // facts arrive. No settle is needed after the last answer, since renderFactsPage does one
    // itself.
    const AnswerFactsPage beliefsReady = [&](FakePipeline& net, FactFlagStore&, FactsPage&) {
        net.answer("GET", beliefs, 200, replies->beliefs);
        FakePipeline::settle();
        net.answer("GET", facts, 200, replies->facts);
    };
    const AnswerFactsPage fiftyOne = [&](FakePipeline& net, FactFlagStore& store, FactsPage& page) {
        // With "ready" false the beliefs reply brings nothing to draw, and the page is left to
        // show the plain facts.
        net.answer("GET", beliefs, 200, QJsonObject{{"ready", false}});
        FakePipeline::settle();
        net.answer("GET", facts, 200, fiftyOneFacts(replies->facts));
        // The facts must have reached the model before at(1) reads it, as at() requires an index
        // within the list. `store` here is the parameter, the one made for this render, not
        // main's.
        FakePipeline::settle();
        // A flag just given, still on its way.
        store.flag(page.model().facts().at(1), FactFlagReason::stale, std::nullopt);
    };
    struct FactsPageScreen {
        QString name;
        AnswerFactsPage answer;
        bool toEnd = false;
    };
    const QList<FactsPageScreen> pages{
        {QStringLiteral("facts-page-beliefs"), beliefsReady},
        // The older rules at the foot.
        {QStringLiteral("facts-page-beliefs-end"), beliefsReady, true},
        {QStringLiteral("facts-page-facts"), fiftyOne},
        // The last of the first fifty and "Show all 51".
        {QStringLiteral("facts-page-facts-end"), fiftyOne, true},
        {QStringLiteral("facts-page-loading"), [](FakePipeline&, FactFlagStore&, FactsPage&) {}},
        {QStringLiteral("facts-page-failed"),
         [&](FakePipeline& net, FactFlagStore&, FactsPage&) { net.answer("GET", beliefs, 500, QJsonObject{}); }},
        {QStringLiteral("facts-page-empty"),
         [&](FakePipeline& net, FactFlagStore&, FactsPage&) {
             // Here the beliefs are not found, and a facts reply still follows; in the failed case
             // above, the 500 is the only reply given.
             net.answer("GET", beliefs, 404, QJsonObject{});
             FakePipeline::settle();
             net.answer("GET", facts, 200, QJsonObject{{"facts", QJsonArray{}}});
         }},
    };
    for (const FactsPageScreen& screen : pages)
        failures += saveInAppearances(outDir, screen.name, lightAndDarkAppearances(),
                                      [&] { return renderFactsPage(screen.answer, screen.toEnd); });
    // Reduced to 0 or 1 because many systems keep only the low eight bits of an exit status, where
    // a count of 256 would read as success.
    return failures == 0 ? 0 : 1;
}
