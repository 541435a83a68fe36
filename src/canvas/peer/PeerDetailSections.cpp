// The detail sheet's sections: card headers, the error card, the loading row, open loops, threads and facts.
#include "canvas/peer/PeerDetailView.h"

#include "canvas/peer/FilledShape.h"

#include "foundation/time/AppTimeZone.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/Named.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSpinner.h"
#include "uikit/SymbolImage.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

namespace {

// Shared by the owner labels of all loop rows, so that the texts beside them start at the same x
// whatever the label says.
constexpr int kOwnerWidth = 44;
constexpr qreal kSymbolSize = 11;

// A dot that stands `top` pixels below the top of its row.
QWidget* dotAtTop(int size, const OVColor& color, int top)
{
    // Created without a parent: the layout it is added to gives it one, as with the other rows and
    // sections built here.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, top, 0, 0);
    // Dividing by 2.0 keeps the half pixel: a size of 5 gets a radius of 2.5, where integer
    // division would give 2 and a slightly square dot.
    column->addWidget(new FilledShape(size, color, size / 2.0));
    return holder;
}

} // namespace

// Takes the count from the whole list before cutting the rows, so the header can show the total.
// Three loops more than kListedLoops give kListedLoops rows and "+ 3 more"; at the limit or below,
// `more` stays unset. A missing context gives an empty card with a count of 0, which cardList
// leaves out.
LoopsCard PeerDetailView::openLoopsCard(const std::optional<PersonContextResponse>& context)
{
    LoopsCard card;
    const QList<PersonLoop> loops = context ? context->openLoops() : QList<PersonLoop>{};
    card.count = loops.size();
    card.rows = loops.mid(0, kListedLoops);
    if (card.count > kListedLoops)
        card.more = tr("+ %1 more").arg(card.count - kListedLoops);
    return card;
}

LoopsCard PeerDetailView::threadsCard(const std::optional<PersonContextResponse>& context)
{
    // Threads past the fifth are counted but never listed.
    LoopsCard card;
    const QList<PersonLoop> threads = context ? context->threads() : QList<PersonLoop>{};
    card.count = threads.size();
    card.rows = threads.mid(0, kListedThreads);
    return card;
}

// Maps the owner codes to a short label. A code other than the three known ones gets the same dash
// as a missing owner, so a new value from the service shows no raw text. The codes are compared
// exactly, including case.
QString PeerDetailView::ownerLabel(const std::optional<QString>& owner, const std::optional<QString>& displayName)
{
    const QString dash = QStringLiteral("\u2014");
    if (!owner)
        return dash;
    if (*owner == u"me")
        return tr("You");
    if (*owner == u"them") {
        const QString name = displayName && !displayName->isEmpty() ? *displayName : tr("Unknown");
        // Skipping empty parts means a leading space can't yield an empty label: "  Jane Doe"
        // gives "Jane". A name made of spaces passes the emptiness test above but has no words,
        // and falls back to "Them".
        const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
        return words.isEmpty() ? tr("Them") : words.first();
    }
    if (*owner == u"both")
        return tr("Both");
    return dash;
}

// Returns a reference, so a new case must name a colour that outlives the call, as the palette
// entries do, and not a temporary. "both", unknown codes and a missing owner share the muted
// colour.
const OVColor& PeerDetailView::ownerColor(const std::optional<QString>& owner)
{
    if (owner && *owner == u"me")
        return OVPalette::ink();
    if (owner && *owner == u"them")
        return OVPalette::inkSecondary();
    return OVPalette::inkMuted();
}

// Joins the parts that exist, so a missing one leaves no stray separator: a kind of "follow_up"
// with a valid day reads "follow up · since " and the day, without a day just "follow up". With
// neither, the result is an empty string. The kind is copied first because replace edits the
// string in place.
QString PeerDetailView::loopMeta(const PersonLoop& loop)
{
    // Built from data, so not translated.
    QStringList parts;
    if (!loop.kind.isEmpty())
        parts << QString(loop.kind).replace(u'_', u' ');
    if (const auto day = validDayString(loop.since))
        parts << QStringLiteral("since ") + *day;
    return parts.join(QStringLiteral(" · "));
}

// A loop without visible text keeps its row, with an empty text; nothing is dropped here, so the
// rows still agree with the count taken in openLoopsCard.
LoopRowContent PeerDetailView::loopRowContent(const PersonLoop& loop, const std::optional<QString>& displayName)
{
    return {ownerLabel(loop.owner, displayName), ownerColor(loop.owner), loop.visibleWhat().value_or(QString()),
            loopMeta(loop)};
}

// The day stays optional, unlike the joined string of loopMeta, so that threadRow can leave out
// its second line altogether.
ThreadRowContent PeerDetailView::threadRowContent(const PersonLoop& loop)
{
    return {loop.visibleWhat().value_or(QString()), validDayString(loop.since)};
}

// Builds title, count and a closing stretch. A count of 0 is not shown, even when hidesCount is
// false. The result's layout must stay a QHBoxLayout that ends in the stretch: factsSection casts
// it to that type and appends its toggle, which the stretch pushes to the right edge.
QWidget* PeerDetailView::sectionHeader(const QString& title, qint64 count, bool hidesCount)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("peerDetail.sectionHeader"));
    auto* row = bareLayout(new QHBoxLayout(header), 6);
    auto* label = new MonoSectionLabel(title, OVPalette::inkMuted());
    label->setObjectName(QStringLiteral("sectionTitle"));
    row->addWidget(label, 0, Qt::AlignBaseline);
    if (!hidesCount && count > 0) {
        row->addWidget(
            named(new OVLabel(tr("%1").arg(count), OVFonts::mono(11, FontWeight::medium), OVPalette::inkFaint()),
                  "sectionCount"),
            0, Qt::AlignBaseline);
    }
    row->addStretch(1);
    return header;
}

QWidget* PeerDetailView::badgeChip(const QString& text)
{
    // A capsule in chip fill with a rule outline.
    class Chip : public OVLabel {
    public:
        explicit Chip(const QString& text)
            : OVLabel(text, OVFonts::sans(10, FontWeight::medium), OVPalette::inkSecondary())
        {
            // The margins are part of the label's size, so the capsule drawn over the whole rect
            // leaves 6 pixels beside the text and 2 above and below it.
            setContentsMargins(6, 2, 6, 2);
            setObjectName(QStringLiteral("peerDetail.badge"));
        }

    protected:
        void paintEvent(QPaintEvent* event) override
        {
            {
                // The inner block ends this painter before the base class paints the text, since a
                // widget can have one active painter at a time. The order matters too: the fill
                // drawn after the text would cover it.
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                // A 1-pixel pen is centred on its path, so half a pixel is taken off at each side
                // to keep the outline inside the widget. A 40 by 18 chip draws a shape of 39 by 17
                // with a radius of 8.5, which rounds its ends fully.
                const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
                const qreal radius = shape.height() / 2;
                p.setPen(QPen(OVPalette::rule().color(), 1));
                p.setBrush(OVPalette::tile().color());
                p.drawRoundedRect(shape, radius, radius);
            }
            OVLabel::paintEvent(event);
        }
    };
    return new Chip(text);
}

// Shown by buildCard for the error card. The symbol is a pixmap coloured at build time, so it
// follows a change of appearance through the rebuild in render, not by itself.
QWidget* PeerDetailView::contextErrorRow()
{
    auto* row = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(row), 8);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), OVPalette::ink().color(), kSymbolSize,
                                   devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    layout->addWidget(named(new OVLabel(tr("Couldn't load loops and facts"), OVFonts::sans(12), OVPalette::ink()),
                            "peerDetail.errorText"),
                      0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* retry = new OVButton(tr("Retry"),
                               OVTextButtonStyle(OVPalette::inkSecondary()).withFont(OVFonts::sansSpec(12)));
    retry->setObjectName(QStringLiteral("peerDetail.retry"));
    // loadContext clears the failure flag and asks for a render, which removes this very button.
    // That render must stay queued, or the button would be deleted inside its own click.
    connect(retry, &OVButton::clicked, this, &PeerDetailView::loadContext);
    layout->addWidget(retry, 0, Qt::AlignVCenter);
    return row;
}

// Stands without a card around it, so it brings its own 4 pixels above and below.
QWidget* PeerDetailView::loadingLoopsRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addWidget(new OVSpinner(OVSpinner::kSmallSize), 0, Qt::AlignVCenter);
    layout->addWidget(new OVLabel(tr("Loading open loops\u2026"), OVFonts::sans(12), OVPalette::inkMuted()), 0,
                      Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// Computes the card again from m_context with the same function cardList used to decide that the
// section appears, so the two can't disagree. The header gets the full count, not the number of
// rows below it.
QWidget* PeerDetailView::openLoopsSection()
{
    const LoopsCard card = openLoopsCard(m_context);
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), 8);
    layout->addWidget(sectionHeader(tr("Open loops"), card.count, false));
    for (const PersonLoop& loop : card.rows)
        layout->addWidget(loopRow(loop));
    if (card.more)
        layout->addWidget(named(new OVLabel(*card.more, OVFonts::sans(11), OVPalette::inkMuted()), "peerDetail.more"));
    return section;
}

// Has no "more" line: when threads were cut, the header's full count is the sign that there are
// more than the rows show.
QWidget* PeerDetailView::threadsSection()
{
    const LoopsCard card = threadsCard(m_context);
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), 8);
    layout->addWidget(sectionHeader(tr("Threads"), card.count, false));
    for (const PersonLoop& loop : card.rows)
        layout->addWidget(threadRow(loop));
    return section;
}

QWidget* PeerDetailView::loopRow(const PersonLoop& loop)
{
    const LoopRowContent content = loopRowContent(loop, m_relationship.display_name);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerDetail.loop"));
    auto* layout = bareLayout(new QHBoxLayout(row), 8);
    auto* owner = named(new OVLabel(content.owner, OVFonts::sans(10, FontWeight::semibold), content.ownerColor),
                        "peerDetail.loopOwner");
    owner->setFixedWidth(kOwnerWidth);
    // Moves the 10-point owner label down 2 pixels to sit better beside the first line of the
    // larger 13-point text, as both are aligned to the top.
    owner->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(owner, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(named(wrappingLabel(content.text, OVFonts::sans(13), OVPalette::ink()), "peerDetail.loopText"));
    texts->addWidget(named(new OVLabel(content.meta, OVFonts::sans(11), OVPalette::inkMuted()), "peerDetail.loopMeta"));
    // The stretch hands the texts the width left by the owner column, which is the width the loop
    // text wraps to.
    layout->addLayout(texts, 1);
    return row;
}

QWidget* PeerDetailView::threadRow(const PersonLoop& loop)
{
    const ThreadRowContent content = threadRowContent(loop);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerDetail.thread"));
    auto* layout = bareLayout(new QHBoxLayout(row), 8);
    // Ink at 55 % in light, white at 70 % in dark.
    static const OVColor threadDotColor = inkOverlay(0.55, 0.70);
    // With 6 pixels above it, the 5-pixel dot has its centre 8.5 pixels down, beside the first
    // line of text, and stays there when the text wraps to more lines.
    layout->addWidget(dotAtTop(5, threadDotColor, 6), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(named(wrappingLabel(content.text, OVFonts::sans(13), OVPalette::ink()), "peerDetail.threadText"));
    if (content.day) {
        texts->addWidget(named(new OVLabel(tr("since %1").arg(*content.day), OVFonts::sans(11), OVPalette::inkMuted()),
                               "peerDetail.threadDay"));
    }
    layout->addLayout(texts, 1);
    return row;
}

// Sorts the visible facts into `all` and `durable`, then picks the view. With three facts of which
// one is durable, the short view shows that one and offers "Show all 3"; the full view shows three
// and offers "Show less". The header's number comes from `shown`, so it changes with the view.
FactsCard PeerDetailView::factsCard(const std::optional<PersonContextResponse>& context, bool showAllFacts)
{
    FactsCard card;
    if (context)
        card.all = context->visibleFacts();
    for (const PersonFact& fact : card.all) {
        if (fact.durability == u"durable")
            card.durable << fact;
    }
    card.shown = showAllFacts ? card.all : card.durable;
    // The limit applies to the short view alone; the full view lists all visible facts however
    // many there are.
    card.rows = showAllFacts ? card.shown : card.shown.mid(0, kListedFacts);
    const qsizetype all = card.all.size();
    const QString showAll = tr("Show all %1").arg(all);
    // The toggle appears when the short view would hide something: too many facts, or some that
    // aren't durable. If all are durable and within the limit, both views are the same and there
    // is nothing to toggle.
    if (all > kListedFacts || card.durable.size() < all)
        card.toggle = showAllFacts ? tr("Show less") : showAll;
    // Four visible facts, none durable, give "No durable facts yet — 4 transient." in the short
    // view. The button below the rows is for a durable list that was cut; in the full view rows
    // and `shown` are equal, so it is never set there.
    if (card.rows.isEmpty())
        card.emptyText = QStringLiteral("No durable facts yet \u2014 ") + QString::number(all)
                         + QStringLiteral(" transient.");
    else if (card.rows.size() < card.shown.size())
        card.showAllButton = showAll;
    return card;
}

// Names the subject unless it is "them", marks a fact that isn't durable and adds a valid day. A
// transient fact about "work" without a day reads "work · transient". With no parts it returns
// nothing rather than an empty string, so factRow adds no blank line.
std::optional<QString> PeerDetailView::factMeta(const PersonFact& fact)
{
    QStringList parts;
    if (fact.about && *fact.about != u"them")
        parts << *fact.about;
    if (fact.durability != u"durable")
        parts << QStringLiteral("transient");
    if (const auto day = validDayString(fact.stated_at))
        parts << *day;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

const OVColor& PeerDetailView::factDotColor(const PersonFact& fact)
{
    return fact.durability == u"durable" ? OVPalette::inkSecondary() : OVPalette::inkFaint();
}

void PeerDetailView::setShowAllFacts(bool showAll)
{
    // exchange stores the new value and returns the old one, so setting the same value again asks
    // for no render.
    if (std::exchange(m_showAllFacts, showAll) != showAll)
        scheduleRender();
}

QWidget* PeerDetailView::factsSection()
{
    const FactsCard card = factsCard(m_context, m_showAllFacts);
    auto* section = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(section), 8);
    QWidget* header = sectionHeader(tr("Facts"), card.shown.size(), false);
    const auto textButton = [](const QString& text, const char* name) {
        auto* button = new OVButton(text, OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(11)));
        button->setObjectName(QLatin1String(name));
        return button;
    };
    if (card.toggle) {
        auto* toggle = textButton(*card.toggle, "peerDetail.factsToggle");
        // Reads m_showAllFacts at the click, not when the button was built. As with Retry, the
        // render that follows deletes the clicked button and has to be queued.
        connect(toggle, &OVButton::clicked, this, [this] { setShowAllFacts(!m_showAllFacts); });
        // After the header's own stretch, so the toggle stands at the right.
        static_cast<QHBoxLayout*>(header->layout())->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    layout->addWidget(header);
    for (const PersonFact& fact : card.rows)
        layout->addWidget(factRow(fact));
    if (card.showAllButton) {
        auto* more = textButton(*card.showAllButton, "peerDetail.factsShowAll");
        // Always opens the full view instead of flipping it, in keeping with its fixed label.
        connect(more, &OVButton::clicked, this, [this] { setShowAllFacts(true); });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }
    if (card.emptyText)
        layout->addWidget(
            named(wrappingLabel(*card.emptyText, OVFonts::sans(12), OVPalette::inkMuted()), "peerDetail.factsEmpty"));
    return section;
}

QWidget* PeerDetailView::factRow(const PersonFact& fact)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerDetail.fact"));
    auto* layout = bareLayout(new QHBoxLayout(row), 8);
    // Same 6-pixel offset as in threadRow; at 4 pixels the dot's centre is 8 pixels down. Its
    // colour tells durable facts from the others.
    layout->addWidget(dotAtTop(4, factDotColor(fact), 6), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(named(wrappingLabel(fact.visibleText().value_or(QString()), OVFonts::sans(13), OVPalette::ink()),
                           "peerDetail.factText"));
    if (const auto meta = factMeta(fact))
        texts->addWidget(named(new OVLabel(*meta, OVFonts::sans(11), OVPalette::inkMuted()), "peerDetail.factMeta"));
    layout->addLayout(texts, 1);
    return row;
}

} // namespace orvane
