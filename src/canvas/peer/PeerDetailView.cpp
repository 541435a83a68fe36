/*
 * Runs the detail sheet for one person: a lasting frame with the header and tier check, and a
 * scrolled column of cards rebuilt from the current state. The first show starts two requests,
 * history and context; their replies are queued back to the view, stored by applyHistory and
 * applyContext, and followed by a render. render refreshes the header, asks cardList which cards
 * to show and lets buildCard make them. Changes of state go through scheduleRender, because a
 * render deletes the widgets whose clicks may have caused it. Once m_closed is set, late replies
 * are dropped.
 */
#include "canvas/peer/PeerDetailView.h"

#include "canvas/NameTextLabel.h"
#include "engine/EngineClient.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/SummaryFlagStore.h"
#include "flags/TierCheckView.h"
#include "foundation/text/SealedText.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/text/UrlEncoding.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"
#include "foundation/time/RelativeAge.h"
#include "graph/PeerMonthlyResponse.h"
#include "graph/Relationship.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kHeaderPadding = 16;
constexpr int kCardsPadding = 16;
constexpr int kCardSpacing = 10;
constexpr qreal kAvatarSize = 34;
constexpr qreal kCardRadius = 12;
constexpr qreal kCardPadding = 14;
// Still recent at exactly this many days; summaryTitle changes its wording from the day after.
constexpr qint64 kRecentDays = 14;

QFont nameFont()
{
    QFont font = OVFonts::sans(15, FontWeight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return font;
}

// Copies the colour as it is now into the palette, so render has to call this again when the
// appearance changes. Without autoFillBackground a child widget would not paint its Window colour.
void fill(QWidget& widget, const OVColor& color)
{
    QPalette p = widget.palette();
    p.setColor(QPalette::Window, color.color());
    widget.setPalette(p);
    widget.setAutoFillBackground(true);
}

// Runs `apply` on the GUI thread with `view` as its context: dropped when the view is gone.
template <class Apply>
void deliver(const QPointer<PeerDetailView>& view, Apply apply)
{
    // Replies may come after the sheet is gone, and invokeMethod needs a living context object.
    // The view is tested again when the queued call runs, since it can be deleted in between.
    if (!view)
        return;
    QMetaObject::invokeMethod(
        view.data(),
        [view, apply = std::move(apply)]() mutable {
            if (view)
                apply(*view);
        },
        Qt::QueuedConnection);
}

} // namespace

QString peerDetailCardName(PeerDetailCard card)
{
    // Has no default label, so a compiler can warn about a card added without a name. render sets
    // these names on the widgets and renderedCards reads them back, so two cards must not share
    // one.
    switch (card) {
    case PeerDetailCard::error:
        return QStringLiteral("peerDetail.error");
    case PeerDetailCard::loadingLoops:
        return QStringLiteral("peerDetail.loadingLoops");
    case PeerDetailCard::openLoops:
        return QStringLiteral("peerDetail.openLoops");
    case PeerDetailCard::threads:
        return QStringLiteral("peerDetail.threads");
    case PeerDetailCard::summary:
        return QStringLiteral("peerDetail.summary");
    case PeerDetailCard::essence:
        return QStringLiteral("peerDetail.essence");
    case PeerDetailCard::knownFor:
        return QStringLiteral("peerDetail.knownFor");
    case PeerDetailCard::recommends:
        return QStringLiteral("peerDetail.recommends");
    case PeerDetailCard::bought:
        return QStringLiteral("peerDetail.bought");
    case PeerDetailCard::facts:
        return QStringLiteral("peerDetail.facts");
    case PeerDetailCard::history:
        return QStringLiteral("peerDetail.history");
    case PeerDetailCard::stats:
        return QStringLiteral("peerDetail.stats");
    }
    return {};
}

PeerDetailView::Services PeerDetailView::Services::shared()
{
    // Filled by position: the order has to match the fields of Services, and a field added in the
    // middle there needs its value at the same place here.
    return {&EngineClient::shared(),     Clock::live(),           &FeedbackVocabularyStore::shared(),
            &SummaryFlagStore::shared(), &sharedExpertiseFlags(), sharedRecommendationFlags(),
            &AccuracyFlagStore::shared()};
}

PeerDetailView::PeerDetailView(Relationship relationship, bool beginTypingTier, std::function<void()> onClose,
                               std::optional<PersonContextResponse> context, bool loadingContext, bool contextFailed,
                               bool showAllFacts, Services services, QWidget* parent)
    : QDialog(parent)
    , m_relationship(std::move(relationship))
    , m_beginTypingTier(beginTypingTier)
    , m_onClose(std::move(onClose))
    , m_services(std::move(services))
    , m_context(std::move(context))
    , m_loadingContext(loadingContext)
    , m_contextFailed(contextFailed)
    , m_showAllFacts(showAllFacts)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    // The frame comes before the first render, which writes to the scroll area, card layout and
    // header widgets made here. That render is called directly, so the sheet already has its cards
    // when it is first shown.
    buildFrame();
    // Every date text follows the app's time zone, every colour the appearance.
    connect(&AppTimeZoneRevision::shared(), &AppTimeZoneRevision::changed, this, &PeerDetailView::scheduleRender);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &PeerDetailView::scheduleRender);
    render();
}

PeerDetailView::~PeerDetailView() = default;

// Makes the parts that live as long as the sheet: header row, tier check, divider and scroll area.
// Names, badges and cards are left to render. The tier check belongs here because rebuilding it
// with the cards would lose a note being typed.
void PeerDetailView::buildFrame()
{
    auto* outer = bareLayout(new QVBoxLayout(this), 0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("peerDetail.header"));
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_headerColumn = new QVBoxLayout(header);
    m_headerColumn->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
    m_headerColumn->setSpacing(8);

    m_headerRow = new QHBoxLayout;
    m_headerRow->setSpacing(10);
    // A placeholder that holds the first slot of the row; renderHeader swaps it for an avatar with
    // the person's name and colour, and needs a widget there to replace.
    m_avatar = new AvatarView(std::nullopt, OVPalette::contextOther(), kAvatarSize);
    m_headerRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(2);
    m_name = new OVLabel(QString(), nameFont(), OVPalette::ink());
    m_name->setObjectName(QStringLiteral("peerDetail.name"));
    // One line: a long name is cut at the edge rather than widening the sheet.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle = new OVLabel(QString(), OVFonts::sans(11), OVPalette::inkMuted());
    m_subtitle->setObjectName(QStringLiteral("peerDetail.subtitle"));
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameBlock->addWidget(m_name);
    nameBlock->addWidget(m_subtitle);
    m_headerRow->addLayout(nameBlock, 1);
    auto* done = new OVButton(tr("Done"), OVPrimaryButtonStyle(true));
    done->setObjectName(QStringLiteral("peerDetail.done"));
    connect(done, &OVButton::clicked, this, &PeerDetailView::close_);
    m_done = done;
    m_headerRow->addWidget(done, 0, Qt::AlignVCenter);
    m_headerColumn->addLayout(m_headerRow);

    // "Type your own…" in the person menu opens the sheet with the check already on its note field.
    m_tierCheck = new TierCheckView(m_relationship, m_beginTypingTier, m_services.accuracyFlags, m_services.vocabulary,
                                    header);
    m_tierCheck->setObjectName(QStringLiteral("peerDetail.tierCheck"));
    m_headerColumn->addWidget(m_tierCheck);
    outer->addWidget(header);

    outer->addWidget(new HairlineDivider(OVPalette::rule(), this));

    m_scroll = new QScrollArea(this);
    styleScrollBars(m_scroll);
    m_scroll->setObjectName(QStringLiteral("peerDetail.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the cards widget take the viewport's width; with the horizontal bar off, long texts
    // have to wrap or be cut rather than scroll sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cards = new QWidget;
    m_cards->setObjectName(QStringLiteral("peerDetail.cards"));
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(kCardsPadding, kCardsPadding, kCardsPadding, kCardsPadding);
    m_cardsLayout->setSpacing(kCardSpacing);
    m_scroll->setWidget(m_cards);
    outer->addWidget(m_scroll, 1);
}

void PeerDetailView::setSelection(const Relationship& relationship, bool beginTypingTier)
{
    m_relationship = relationship;
    m_beginTypingTier = beginTypingTier;
    // The tier check is not rebuilt by render, so it has to be told of the new relationship
    // directly.
    m_tierCheck->setRelationship(m_relationship);
    scheduleRender();
}

void PeerDetailView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The history is asked for once per sheet, however often it is shown. Without a client (a preview) the sheet
    // shows the state it was given.
    if (m_services.engine && !std::exchange(m_loaded, true))
        load();
}

// Escape and the window's close button reach a QDialog through reject, so sending it to close_
// makes them run the same m_onClose as the Done button.
void PeerDetailView::reject()
{
    close_();
}

void PeerDetailView::close_()
{
    // Set before the callback runs, so a callback that closes the sheet again returns here at once
    // and m_onClose runs a single time. The flag also makes applyHistory and applyContext ignore
    // replies still on their way.
    if (std::exchange(m_closed, true))
        return;
    if (m_onClose)
        m_onClose();
    // Calls done rather than reject, which is overridden to come back to this method and would
    // stop at the check above, leaving the dialog open.
    QDialog::done(QDialog::Rejected);
}

// Starts both requests without waiting for either, so the replies can arrive in any order. Each
// one sets its own flags and data, and one failing leaves the other's cards alone.
void PeerDetailView::load()
{
    // The callback holds a QPointer instead of `this`, as it can outlive the sheet.
    const QPointer<PeerDetailView> self(this);
    m_services.engine->fetchPeerMonthly(m_relationship.peer_id, kHistoryMonths,
                                        [self](std::optional<PeerMonthlyResponse> reply) {
                                            deliver(self, [reply = std::move(reply)](PeerDetailView& view) mutable {
                                                view.applyHistory(std::move(reply));
                                            });
                                        });
    loadContext();
}

// Serves the first load and the Retry button. The flags are set before the request so that the
// queued render swaps the error card for the loading row. m_context is kept until the reply, so
// threads and facts already shown stay in place during a retry.
void PeerDetailView::loadContext()
{
    m_loadingContext = true;
    m_contextFailed = false;
    scheduleRender();
    const QPointer<PeerDetailView> self(this);
    const std::optional<QString> path = contextPath(m_relationship.peer_id);
    if (!path) {
        // An id that can't be sent ends as a failed load without a request. It goes through
        // deliver like a real reply, so the result is applied after this method has returned.
        deliver(self, [](PeerDetailView& view) { view.applyContext(std::nullopt); });
        return;
    }
    m_services.engine->request<PersonContextResponse>(
        QStringLiteral("GET"), *path, std::nullopt, RequestTimeout::s30, true, {},
        [self](RequestOutcome<PersonContextResponse> outcome) {
            std::optional<PersonContextResponse> reply;
            // A failed outcome leaves the reply empty, and applyContext takes an empty reply as
            // the failure. The kind of error is not kept.
            if (outcome)
                reply = std::move(*outcome);
            deliver(self,
                    [reply = std::move(reply)](PeerDetailView& view) mutable { view.applyContext(std::move(reply)); });
        });
}

// An empty reply marks the history as failed and also clears what was stored before, so the
// failure flag and old data never stand together.
void PeerDetailView::applyHistory(std::optional<PeerMonthlyResponse> reply)
{
    if (m_closed)
        return;
    m_historyFailed = !reply.has_value();
    m_history = std::move(reply);
    m_loadingHistory = false;
    scheduleRender();
}

// Replaces the context even when the load failed: the cards that depend on it then disappear, and
// the error card with its Retry button comes first.
void PeerDetailView::applyContext(std::optional<PersonContextResponse> reply)
{
    if (m_closed)
        return;
    m_contextFailed = !reply.has_value();
    m_context = std::move(reply);
    m_loadingContext = false;
    scheduleRender();
}

std::optional<QString> PeerDetailView::contextPath(const QString& peerId)
{
    // A lone surrogate would go out as U+FFFD: another id.
    if (!peerId.isValidUtf16())
        return std::nullopt;
    return withQuery(QStringLiteral("/persons/context"),
                     {{QStringLiteral("person_id"), peerId}, {QStringLiteral("detail"), QStringLiteral("brief")}});
}

// The one source of the current time for subtitle and summaryTitle. A clock passed in Services
// makes their texts repeatable; without one the live clock is used.
QDateTime PeerDetailView::now() const
{
    return m_services.clock ? m_services.clock->now() : Clock::live()->now();
}

QString PeerDetailView::subtitle() const
{
    return subtitle(m_relationship, now());
}

QStringList PeerDetailView::badges() const
{
    return badges(m_relationship);
}

QString PeerDetailView::summaryTitle() const
{
    return summaryTitle(m_relationship, now());
}

// Takes the time as an argument, so the text depends on its inputs alone. Missing parts are
// skipped with their separators: tier 2 with no context and no last interaction gives just "T2".
QString PeerDetailView::subtitle(const Relationship& r, const QDateTime& now)
{
    QStringList parts;
    // The raw tier, unclamped, as the service sent it.
    if (r.tier)
        parts << tr("T%1").arg(*r.tier);
    if (r.context)
        parts << labelWords(*r.context);
    if (r.last_interaction_ts)
        parts << tr("last %1").arg(relativeAge(parseISODate(r.last_interaction_ts), now));
    return parts.join(QStringLiteral(" · "));
}

QStringList PeerDetailView::badges(const Relationship& r)
{
    QStringList out;
    // The peak is worth a badge when it differs from the current tier or there is no current tier:
    // tier 3 with peak 1 gives "peak T1", tier 1 with peak 1 gives none.
    if (r.peak_tier && (!r.tier || *r.tier != *r.peak_tier))
        out << tr("peak T%1").arg(*r.peak_tier);
    if (r.is_dormant_strong)
        out << tr("Dormant");
    if (r.is_group_context)
        out << tr("Group");
    if (r.user_pinned)
        out << tr("Pinned");
    return out;
}

QString PeerDetailView::summaryTitle(const Relationship& r, const QDateTime& now)
{
    // A frozen summary is a snapshot, whatever its time says.
    if (r.recent_frozen_at)
        return tr("Last known state");
    // The comparison is strict: 14 days still reads "What's going on", 15 reads "What was going
    // on". When the age can't be told, the present tense is kept.
    const std::optional<qint64> days = daysSince(r.recent_generated_at, now);
    return days && *days > kRecentDays ? tr("What was going on") : tr("What's going on");
}

QList<ExpertiseItem> PeerDetailView::expertiseItems(const std::optional<PersonContextResponse>& context,
                                                    const Relationship& relationship)
{
    // The context's list wins as soon as it is present, even if it is empty; the relationship's
    // own list is a stand-by for a context that is missing or says nothing on expertise.
    const QList<ExpertiseItem> items = context && context->expertise
                                           ? *context->expertise
                                           : relationship.expertise.value_or(QList<ExpertiseItem>{});
    // A sealed domain is never shown, so its item is not listed at all.
    QList<ExpertiseItem> shown;
    for (const ExpertiseItem& item : items) {
        if (!isSealedOnceTrimmed(item.domain))
            shown << item;
    }
    return shown;
}

QList<PeerDetailCard> PeerDetailView::cardList() const
{
    return cardList(m_context, m_loadingContext, m_contextFailed, m_relationship);
}

// Decides which cards appear and in what order; render follows the list from top to bottom.
// Summary, essence, history and stats are in it whatever the state, the others depend on their
// data. The tests use the same helpers as the sections, so a card is not listed with nothing to
// show except where an empty state is wanted.
QList<PeerDetailCard> PeerDetailView::cardList(const std::optional<PersonContextResponse>& context, bool loadingContext,
                                               bool contextFailed, const Relationship& relationship)
{
    using Card = PeerDetailCard;
    QList<Card> cards;
    if (contextFailed)
        cards << Card::error;
    // While a load runs, the loading row stands in for the loops, even for loops already shown.
    if (loadingContext)
        cards << Card::loadingLoops;
    else if (!openLoopsCard(context).rows.isEmpty())
        cards << Card::openLoops;
    // Not tied to loadingContext: threads from an earlier context stay listed during a reload,
    // while the open loops give way to the loading row.
    if (threadsCard(context).count > 0)
        cards << Card::threads;
    cards << Card::summary << Card::essence;
    // During a load an empty list hides the card, as items may still come. Once the load is over
    // the card is listed even without items.
    if (!expertiseItems(context, relationship).isEmpty() || !loadingContext)
        cards << Card::knownFor;
    if (context && !context->visibleRecommends().isEmpty())
        cards << Card::recommends;
    if (context && !context->visibleBought().isEmpty())
        cards << Card::bought;
    if (context && !context->visibleFacts().isEmpty())
        cards << Card::facts;
    cards << Card::history << Card::stats;
    return cards;
}

QStringList PeerDetailView::renderedCards() const
{
    QStringList names;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        // The stretch that render adds last is an item without a widget, so it is passed over
        // here.
        if (QWidget* w = m_cardsLayout->itemAt(i)->widget())
            names << w->objectName();
    }
    return names;
}

// The way to ask for new content from handlers and replies. Calling render directly from a
// button's click would delete that button while its signal is still being handled.
void PeerDetailView::scheduleRender()
{
    m_renderTurn.request();
}

void PeerDetailView::render()
{
    // A window of its own on this desktop: its title names the person it shows.
    setWindowTitle(m_relationship.nameText().text);
    // These palettes hold plain colour values, not the palette entries themselves, so they are set
    // on each render for the sheet to follow the appearance.
    fill(*this, OVPalette::panel());
    fill(*m_scroll->viewport(), OVPalette::paper());
    fill(*m_cards, OVPalette::paper());
    QPalette bar = m_scroll->verticalScrollBar()->palette();
    bar.setColor(QPalette::Window, OVPalette::paper().color());
    bar.setColor(QPalette::Button, OVPalette::tile().color());
    m_scroll->verticalScrollBar()->setPalette(bar);
    renderHeader();

    // Rendering runs queued (or in the constructor), never inside a handler of a row it removes.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Takes out the old stretch as well, whose widget is null and harmless to delete. Leaving it
    // would put the new cards below it.
    while (QLayoutItem* item = m_cardsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (PeerDetailCard card : cardList()) {
        QWidget* widget = buildCard(card);
        widget->setObjectName(peerDetailCardName(card));
        m_cardsLayout->addWidget(widget);
    }
    // Takes up the spare height when the cards don't fill the viewport, so they keep their own
    // heights at the top.
    m_cardsLayout->addStretch(1);
    // Puts the reader back where they were, since a reply or a toggle rebuilds the whole column.
    // The bar limits the value to its range.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

void PeerDetailView::renderHeader()
{
    auto* avatar = new AvatarView(m_relationship.display_name && !m_relationship.display_name->isEmpty()
                                      ? m_relationship.display_name
                                      : std::optional<QString>(tr("Unknown")),
                                  contextColor(m_relationship.context), kAvatarSize);
    avatar->setObjectName(QStringLiteral("peerDetail.avatar"));
    // replaceWidget returns the old layout item, which the caller owns, and leaves the old widget
    // alive; hence the two deletes. The old avatar must exist until the swap, because the layout
    // finds the slot by it.
    delete m_headerRow->replaceWidget(m_avatar, avatar);
    delete m_avatar;
    m_avatar = avatar;

    showNameText(*m_name, m_relationship.nameText());
    m_subtitle->setText(subtitle());

    if (m_badgeRow) {
        delete m_badgeRow;
        // Reset because the method may return before a new row is made; the next render would
        // otherwise delete the same row twice.
        m_badgeRow = nullptr;
    }
    const QStringList texts = badges();
    if (texts.isEmpty())
        return;
    m_badgeRow = new QWidget;
    m_badgeRow->setObjectName(QStringLiteral("peerDetail.badges"));
    auto* row = bareLayout(new QHBoxLayout(m_badgeRow), 6);
    for (const QString& text : texts)
        row->addWidget(badgeChip(text), 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Index 1 lies between the header row at 0 and the tier check. The old row was deleted above,
    // so the positions are the same on each render.
    m_headerColumn->insertWidget(1, m_badgeRow);
}

// Makes the widget for one card from the current state and returns it without a parent; render
// names it and hands it to the layout. The error card has a tighter padding of 10, and the loading
// row gets no card around it.
QWidget* PeerDetailView::buildCard(PeerDetailCard card)
{
    using Card = PeerDetailCard;
    const auto carded = [](QWidget* content) {
        return new OVCard(kCardPadding, OVPalette::panel(), kCardRadius, content);
    };
    switch (card) {
    case Card::error:
        return new OVCard(10, OVPalette::panel(), kCardRadius, contextErrorRow());
    case Card::loadingLoops:
        return loadingLoopsRow();
    case Card::openLoops:
        return carded(openLoopsSection());
    case Card::threads:
        return carded(threadsSection());
    // A frozen summary is the one whose title says so.
    case Card::summary:
        return carded(recentSection(summaryTitle(), m_relationship.recent_frozen_at.has_value()));
    case Card::essence:
        return carded(essenceSection());
    case Card::knownFor:
        // Passes the same filtered list that cardList tested, so a sealed item can't reach the
        // card by another way.
        return carded(knownForSection(expertiseItems(m_context, m_relationship)));
    case Card::recommends:
        return carded(recommendsSection());
    case Card::bought:
        return carded(boughtSection());
    case Card::facts:
        return carded(factsSection());
    case Card::history:
        return carded(historySection());
    case Card::stats:
        return carded(statsSection());
    }
    // Reached for a value outside the enumerators. It returns an empty widget rather than null
    // because render uses the result without a check.
    return new QWidget;
}

} // namespace orvane
