// Renders the tier and summary checks, the reason grid and the topic chips, light and dark, to build/screens/flags
// (or the folder given).

#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/PeerOverrideMenuContent.h"
#include "flags/ReasonPicker.h"
#include "flags/SummaryCheckView.h"
#include "flags/SummaryFlagStore.h"
#include "flags/TierCheckView.h"
#include "flags/TopicChips.h"
#include "foundation/notify/NotificationBus.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/WrappingLabel.h"

#include "FakeFlagSender.h"
#include "RecommendScreens.h"
#include "ScreenShots.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace orvane;

namespace {

// Has texts, topics and dates for both halves, so she can stand in the tier screens and the
// summary screens alike. Her effective tier stays unset.
Relationship maya()
{
    Relationship r;
    r.peer_id = QStringLiteral("p-maya");
    r.display_name = QStringLiteral("Maya Okafor");
    r.tier = 2;
    r.summary_essence = QStringLiteral(
        "A close friend from art school who now runs a ceramics studio in Leith; you talk "
        "most weeks and she is the first person you send new work to.");
    // The empty entry in the middle is deliberate sample data: it puts a blank topic through the
    // chips.
    r.topics_essence = QStringList{"ceramics", "art school", "Leith", "", "gallery openings", "running"};
    r.essence_generated_at = QStringLiteral("2026-11-30T09:00:00Z");
    r.summary_recent = QStringLiteral("Planning a trip to Porto together in March and sorting out who books the flat.");
    r.topics_recent = QStringList{"Porto trip", "flat booking"};
    r.recent_generated_at = QStringLiteral("2026-12-11T18:20:00Z");
    return r;
}

// The tier and the effective tier differ here, 1 against 4, which the other sample person does not
// cover. He has no summary, so he appears only in tier checks.
Relationship jonah()
{
    Relationship r;
    r.peer_id = QStringLiteral("p-jonah");
    r.display_name = QStringLiteral("Jonah Pike");
    r.tier = 1;
    r.effective_tier = 4;
    return r;
}

FeedbackVocabularies vocabularies(std::optional<qint64> noteLimit)
{
    // Builds the summary codes from the enums, each half combined with each reason through
    // reasonCode. A reason added to the enum thus reaches the pictures without an edit here, while
    // the other two lists are written out by hand.
    QStringList summary;
    for (SummaryHalf half : {SummaryHalf::essence, SummaryHalf::recent}) {
        for (SummaryFlagReason reason : allCases<SummaryFlagReason>())
            summary.append(reasonCode(half, reason));
    }
    return {.commerce_fact = {"stale", "other"},
            .person_tier = {"too_close", "too_far", "dont_know_them", "other"},
            .person_summary = summary,
            .note_max_length = noteLimit};
}

// The stores of one screen set: sends that stay in flight, so flags show as just made.
struct Stores {
    // Members are built in declaration order and destroyed in reverse. The bus and the senders
    // must stay above the stores that are constructed from them.
    NotificationBus bus;
    FakeFlagSender tierSender;
    FakeFlagSender summarySender;
    // The fetch callback does nothing and never completes, so each vocabulary holds just what the
    // constructor applies. This one gets no note limit, the next one gets 280.
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    FeedbackVocabularyStore typingVocabulary{[](FeedbackVocabularyStore::Completion) {}};
    AccuracyFlagStore tier{tierSender.send(), tierSender.accountReader(), bus};
    // Shares the sender with the store above, so both stores' sends land in one list and are told
    // apart by index alone.
    AccuracyFlagStore refusedTier{tierSender.send(), tierSender.accountReader(), bus};
    SummaryFlagStore summary{[send = summarySender.send()](const QString& peer, const QString& code,
                                                           const std::optional<QString>& note,
                                                           const std::optional<QJsonObject>& displayed,
                                                           const QString& key, FlagStore::FlagCompletion done) {
                                 send(peer, code, note, displayed, key, std::move(done));
                             },
                             summarySender.accountReader(), bus};

    Stores()
    {
        vocabulary.apply(vocabularies(std::nullopt));
        typingVocabulary.apply(vocabularies(280));
        // First send on tierSender, index 0. It is never completed, so the flag keeps its
        // just-made look.
        tier.flagTier(jonah(), TierFlagReason::tooFar, std::nullopt);
        summary.flag(maya(), SummaryHalf::recent, SummaryFlagReason::other, QString("The trip is in April, not March"));
        // Second send on tierSender, index 1, which is the one completed as rate limited below.
        // The summary flag in between uses its own sender and does not shift the count. Swapping
        // the two tier flags would refuse the wrong store.
        refusedTier.flagTier(jonah(), TierFlagReason::tooClose, std::nullopt);
        tierSender.complete(1, FlagOutcome::rateLimited);
        // No event loop has run yet, so anything the completion posted is delivered here, before
        // the first picture.
        QApplication::sendPostedEvents();
    }
};

// Adding a part to the layout makes the box its parent, so deleting the box deletes the parts too.
// The box itself has no parent and belongs to the caller.
QWidget* stack(const QList<QWidget*>& parts, int spacing = 12)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* part : parts)
        layout->addWidget(part);
    return box;
}

// Opens the picker by clicking the button, the same path a user takes. Returning the panel lets
// the call sit inside a list of parts.
template <class Panel>
Panel* opened(Panel* panel)
{
    panel->actionButton()->click();
    return panel;
}

QWidget* summaryBlock(Stores& s, SummaryHalf half, const QString& meta, bool open)
{
    const Relationship r = maya();
    auto* panel = new SummaryCheckView(r, half, meta, &s.summary, &s.vocabulary);
    if (open)
        panel->actionButton()->click();
    const bool essence = half == SummaryHalf::essence;
    // Dereferences the half's text unchecked, which holds because maya() sets both. A sample
    // without one of the texts could not be used here.
    auto* text = wrappingLabel(essence ? *r.summary_essence : *r.summary_recent, OVFonts::sans(13), OVPalette::ink());
    return stack({panel, text, new TopicChips(essence ? r.topics_essence : r.topics_recent)}, 6);
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt chooses its platform plugin when the application object is built, so this has to come
    // first. With the offscreen plugin the program needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Built after the application, since its constructor delivers posted events. The screen
    // lambdas hold it by reference, so it must stay alive until the last picture is saved.
    Stores s;
    const QList<Screen> screens{
        {"tier-check", 340,
         [&] {
             return stack({new TierCheckView(maya(), false, &s.tier, &s.vocabulary),
                           new TierCheckView(jonah(), false, &s.tier, &s.vocabulary)});
         }},
        {"tier-check-picking", 340,
         [&] {
             return stack({opened(new TierCheckView(jonah(), false, &s.tier, &s.vocabulary)),
                           opened(new TierCheckView(maya(), false, &s.tier, &s.typingVocabulary))});
         }},
        {"tier-check-typing", 340,
         [&] {
             auto* panel = new TierCheckView(maya(), true, &s.tier, &s.typingVocabulary);
             panel->picker()->noteField()->editor()->setPlainText("We only met once at a conference");
             // Uses the store whose send was rate limited, so this panel shows the refused state
             // below the one being typed in.
             return stack({panel, new TierCheckView(jonah(), false, &s.refusedTier, &s.vocabulary)});
         }},
        {"tier-check-control-character", 340,
         [&] {
             // A paste that brought a terminal's escape sequence with it: the note cannot go, and says why.
             auto* panel = new TierCheckView(maya(), true, &s.tier, &s.typingVocabulary);
             panel->picker()->noteField()->editor()->setPlainText(
                 QStringLiteral("\u001B[1mWe only met once\u001B[0m at a conference"));
             return stack({panel});
         }},
        {"summary-checks", 420,
         [&] {
             return stack(
                 {summaryBlock(s, SummaryHalf::essence, QStringLiteral("WHO THEY ARE \u00B7 2 weeks ago"), false),
                  summaryBlock(s, SummaryHalf::recent, QStringLiteral("LATELY \u00B7 2 days ago"), false)},
                 20);
         }},
        {"summary-check-picking", 420,
         [&] {
             return stack(
                 {summaryBlock(s, SummaryHalf::essence, QStringLiteral("WHO THEY ARE \u00B7 2 weeks ago"), true)});
         }},
        {"reason-grid-narrow", 220,
         [&] {
             // The same open picker as in tier-check-picking, at 220 instead of 340, to see how
             // the reason grid copes with little room.
             auto* panel = new TierCheckView(jonah(), false, &s.tier, &s.vocabulary);
             panel->actionButton()->click();
             return panel;
         }},
    };
    const QString out = screensDirectory(QStringLiteral("flags"), argc, argv);
    int failures = saveScreens(out, screens);
    failures += saveScreens(out, recommendationScreens(s.typingVocabulary));

    // The person menu and its "Wrong ring?" submenu, side by side; nothing is sent.
    PeerOverrideMenuContent content;
    content.vocabulary = &s.typingVocabulary;
    content.peerId = QStringLiteral("p-maya");
    content.currentHidden = true;
    content.onApplied = [] {};
    content.onFlagTier = [](TierFlagReason) {};
    content.onTypeTierNote = [] {};
    failures += saveInAppearances(out, QStringLiteral("person-menu"), lightAndDarkAppearances(), [&] {
        QMenu menu;
        content.fill(menu,
                     [](const QString&, std::optional<bool>, std::optional<bool>, bool, std::function<void(bool)>) {});
        // Relies on fill adding the submenu as the last action. An item added after it would make
        // the lookup below pick the wrong action.
        QMenu* submenu = menu.actions().last()->menu();
        // The menu never pops up here, so the signal is emitted by hand; whatever is connected to
        // it would otherwise not run before the grab.
        emit submenu->aboutToShow();
        menu.adjustSize();
        submenu->adjustSize();
        const QPixmap left = menu.grab();
        const QPixmap right = submenu->grab();
        // Wide enough for both pictures and a gap of 8, and as tall as the taller one. Menus of
        // 200 by 300 and 180 by 240 give 388 by 300. The shorter one leaves an area uncovered, and
        // a new pixmap has undefined contents, hence the transparent fill.
        QPixmap both(left.width() + right.width() + 8, std::max(left.height(), right.height()));
        both.fill(Qt::transparent);
        QPainter p(&both);
        p.drawPixmap(0, 0, left);
        p.drawPixmap(left.width() + 8, 0, right);
        return both;
    });
    // Reduces the count to 0 or 1. An exit status keeps only eight bits on POSIX systems, so a
    // count of 256 would otherwise read as success.
    return failures == 0 ? 0 : 1;
}
