/*
 * Lays out the pinned person's card and runs the drafts asked for from it. setPerson takes in the
 * data, and when something shown has changed, rebuild replaces the parts above and below the ring
 * check from m_person and m_content. A draft moves through callbacks: message asks for handles,
 * passes them to draftToPerson and ends in showDraftNote, while m_draftAsk tells the current
 * request from outdated ones. showDraftOffer chooses between the button and an explaining line on
 * each build, on show and when the application becomes active.
 */
#include "canvas/panel/PinnedPersonCard.h"

#include "canvas/NameTextLabel.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/panel/RowOrColumnLayout.h"
#include "canvas/peer/FilledShape.h"
#include "commerce/CommerceBuyerPickPerson.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/TierCheckView.h"
#include "platform/gui/MessageDraft.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/LiteralToolTip.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

constexpr qreal kChipPaddingH = 6;
constexpr qreal kChipPaddingV = 2;
constexpr qreal kChipSpacing = 4;
constexpr int kStatLabelWidth = 52;
constexpr int kSummaryLines = 3;

QFont chipFont()
{
    return OVFonts::sans(10);
}

// The cap of one line keeps a long name or subtitle from making its row taller.
OVParagraph* oneLine(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr)
{
    auto* line = new OVParagraph(text, font, color, 0, parent);
    line->setMaximumLineCount(1);
    return line;
}

} // namespace

ExpertiseChip::ExpertiseChip(const ExpertiseItem& item, QWidget* parent)
    : QWidget(parent)
    , m_domain(item.domain)
    , m_level(item.levelLabel())
{
    setObjectName(QStringLiteral("pinnedCard.chip"));
    setToolTip(literalToolTip(item.summaryLine(false)));
    // Maximum lets a layout squeeze the chip below its size hint but not stretch it beyond.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Colours are read from the palette in paintEvent, so a repaint is enough to follow an
    // appearance change.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

// The width that shows both texts whole, rounded up so a fraction of a pixel does not elide them.
// A 40.3 px domain and a 20.2 px level give 40.3 + 4 + 20.2 + 12 = 76.5, so 77.
QSize ExpertiseChip::sizeHint() const
{
    const QFontMetricsF fm(chipFont());
    qreal width = fm.horizontalAdvance(m_domain);
    if (m_level)
        width += kChipSpacing + fm.horizontalAdvance(*m_level);
    return QSize(int(std::ceil(width + 2 * kChipPaddingH)), int(std::ceil(fm.height() + 2 * kChipPaddingV)));
}

// One pixel of text between the paddings, 13 in all, so a narrow panel can shrink the chip and let
// paintEvent elide.
QSize ExpertiseChip::minimumSizeHint() const
{
    return QSize(int(2 * kChipPaddingH + 1), sizeHint().height());
}

void ExpertiseChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, QRectF(rect()), 0, OVPalette::tile().color(), OVPalette::rule().color(), true);
    const QFont font = chipFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    const QRectF inner = QRectF(rect()).adjusted(kChipPaddingH, kChipPaddingV, -kChipPaddingH, -kChipPaddingV);
    // The domain first; the level only in the room left after it.
    const QString domain = fm.elidedText(m_domain, Qt::ElideRight, inner.width());
    p.setPen(OVPalette::ink().color());
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, domain);
    if (!m_level)
        return;
    // Measured on the elided domain, as that is what was drawn. With 60 px inside and a 40 px
    // domain, the level starts at 44 and has 16 px; once nothing is left it is not drawn.
    const qreal used = fm.horizontalAdvance(domain) + kChipSpacing;
    if (used >= inner.width())
        return;
    const QRectF rest = inner.adjusted(used, 0, 0, 0);
    p.setPen(OVPalette::inkMuted().color());
    p.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(*m_level, Qt::ElideRight, rest.width()));
}

PinnedPersonCard::PinnedPersonCard(AccuracyFlagStore* accuracyFlags, FeedbackVocabularyStore* vocabulary,
                                   QWidget* parent)
    : QWidget(parent)
    , m_accuracyFlags(accuracyFlags)
    , m_vocabulary(vocabulary)
{
    setObjectName(QStringLiteral("pinnedCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    // A texting or mail app set up while the app was in the background is offered on return.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                showDraftOffer();
        });
    }
}

// The apps that can open a draft may have changed while the card was hidden, so the offer is
// worked out again.
void PinnedPersonCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showDraftOffer();
}

QList<ExpertiseChip*> PinnedPersonCard::chips() const
{
    return findChildren<ExpertiseChip*>();
}

void PinnedPersonCard::setPerson(const Relationship& person, const PinnedCardContent& content, Actions actions)
{
    // Stored before the early return, so new callbacks take effect even when nothing shown has
    // changed. The click handlers read m_actions when they run and need no rebuild for this.
    m_actions = std::move(actions);
    if (m_built && person == m_person && content == m_content)
        return;
    // Raising the counter cuts off a pending request: if ask 4 is waiting, the counter becomes 5
    // and the reply to 4 is dropped. An update for the same person id keeps both the pending draft
    // and the last note.
    if (!m_built || person.id() != m_person.id()) {
        // A draft asked for someone else is not this person's.
        ++m_draftAsk;
        m_drafting = false;
        m_draftNote.reset();
    }
    // The builders read these members, so they must be set before rebuild.
    m_person = person;
    m_content = content;
    m_built = true;
    rebuild();
}

void PinnedPersonCard::message()
{
    if (m_drafting)
        return;
    // Stays set until showDraftNote or a change of person, so one card has at most one draft under
    // way.
    m_drafting = true;
    m_messageButton->setEnabled(false);
    const quint64 ask = ++m_draftAsk;
    // The reply may come after the card is destroyed, so the callbacks hold a guarded pointer and
    // test it before touching a member.
    const QPointer<PinnedPersonCard> self(this);
    // The draft gets the stored display name, empty when absent, while the note's first name comes
    // from the name the card shows.
    const QString name = m_person.display_name.value_or(QString());
    const QString first = firstName(m_content.name);
    auto draft = [self, ask, name, first](std::optional<QStringList> handles) {
        if (!self || self->m_draftAsk != ask)
            return;
        // No value means the service could not be asked. The draft still goes ahead with an empty
        // list, and `reached` only changes what the note says.
        const bool reached = handles.has_value();
        draftToPerson(handles.value_or(QStringList()), name, QString(),
                      [self, ask, first, reached](const PersonDraftOutcome& outcome) {
                          if (!self || self->m_draftAsk != ask)
                              return;
                          self->showDraftNote(draftNote(first, outcome, reached));
                      });
    };
    // Without a fetch callback the draft gets an empty list, not a missing one, so it counts as
    // reached.
    if (m_actions.fetchHandles)
        m_actions.fetchHandles(m_person, std::move(draft));
    else
        draft(QStringList());
}

void PinnedPersonCard::showDraftOffer()
{
    // The button is null until the first setPerson, yet show and activation events can arrive
    // before that.
    if (!m_messageButton)
        return;
    // Offered where this desktop opens a draft at all; otherwise the line below says how to get there.
    const bool canDraft = anyDraftApp();
    // The fallback text is not stored in m_draftNote, so the last draft's note comes back once an
    // app is available again.
    const std::optional<QString> note = canDraft ? m_draftNote
                                                 : std::optional(draftNote(firstName(m_content.name), {}));
    m_messageButton->setVisible(canDraft);
    m_draftNoteLabel->setText(note.value_or(QString()));
    m_draftNoteLabel->setVisible(note.has_value());
}

// Ends a request. The note is also kept in m_draftNote because a rebuild for the same person makes
// a new label and fills it from there. The button and label are read from the members now, so a
// rebuild during the wait does no harm.
void PinnedPersonCard::showDraftNote(const QString& note)
{
    m_drafting = false;
    m_draftNote = note;
    m_messageButton->setEnabled(true);
    m_draftNoteLabel->setText(note);
    m_draftNoteLabel->show();
}

void PinnedPersonCard::rebuild()
{
    // Deleting a part also deletes its child widgets and takes it out of the column. The button
    // and label members point at deleted widgets until buildTop and buildBottom set them again, so
    // nothing in between may use them.
    delete m_top;
    delete m_bottom;
    m_mightKnowRows.clear();
    // buildTop sets this only when there are chips, so it must be cleared here or it would keep
    // pointing at the deleted layout.
    m_chipLayout = nullptr;
    m_top = buildTop();
    m_bottom = buildBottom();
    // Made once and then only given the new person, which is how its open state outlives the
    // rebuilds around it.
    if (!m_tierCheck) {
        m_tierCheck = new TierCheckView(m_person, false, m_accuracyFlags, m_vocabulary, this);
        m_tierCheck->setObjectName(QStringLiteral("pinnedCard.tierCheck"));
    } else {
        m_tierCheck->setRelationship(m_person);
    }
    // On a later rebuild the column holds only the ring check at this point. Inserting it again
    // moves it, as Qt first takes a widget out of its old place, so the order ends up top, check,
    // bottom.
    m_column->insertWidget(0, m_top);
    m_column->insertWidget(1, m_tierCheck);
    m_column->insertWidget(2, m_bottom);
}

QWidget* PinnedPersonCard::buildTop()
{
    auto* top = new QWidget(this);
    auto* column = bareLayout(new QVBoxLayout(top), 10);

    // Header: avatar, name and subtitle, unpin.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new AvatarView(m_content.name, contextColor(m_person.context), 34, std::nullopt, top));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_nameButton = new PanelButton(top);
    m_nameButton->setObjectName(QStringLiteral("pinnedCard.name"));
    auto* name = new OVLabel(QString(), OVFonts::sans(15, FontWeight::semibold), OVPalette::ink());
    // With no minimum width and an ignored size hint, a long name cannot push the card wider than
    // the panel.
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    showNameText(*name, m_person.nameText());
    m_nameButton->add(name, 1);
    m_nameButton->setToolTip(m_content.nameHelp);
    m_nameButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reads m_person at the click, so the profile opened is that of the person shown then.
    connect(m_nameButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onOpenProfile)
            m_actions.onOpenProfile(m_person);
    });
    names->addWidget(m_nameButton);
    auto* subtitle = oneLine(m_content.subtitle, OVFonts::sans(11), OVPalette::inkMuted(), top);
    subtitle->setObjectName(QStringLiteral("pinnedCard.subtitle"));
    names->addWidget(subtitle);
    header->addLayout(names, 1);
    m_unpinButton = symbolButton(QStringLiteral("xmark"), 9, OVPalette::inkMuted(), 16, tr("Unpin"), top);
    m_unpinButton->setObjectName(QStringLiteral("pinnedCard.unpin"));
    connect(m_unpinButton, &QAbstractButton::clicked, this, [this] {
        // No id means that nobody is to be pinned.
        if (m_actions.onPin)
            m_actions.onPin(std::nullopt);
    });
    header->addWidget(m_unpinButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    if (m_content.summary) {
        auto* summary = new OVParagraph(*m_content.summary, OVFonts::sans(12), OVPalette::inkSecondary(), 0, top);
        summary->setMaximumLineCount(kSummaryLines);
        summary->setObjectName(QStringLiteral("pinnedCard.summary"));
        column->addWidget(summary);
    }

    if (!m_content.knownFor.isEmpty()) {
        auto* knownFor = new QVBoxLayout;
        knownFor->setSpacing(4);
        knownFor->addWidget(new OVLabel(tr("Known for"), OVFonts::sans(10), OVPalette::inkMuted(), top));
        auto* chips = new QWidget(top);
        chips->setObjectName(QStringLiteral("pinnedCard.knownFor"));
        m_chipLayout = new RowOrColumnLayout(4, chips);
        for (const ExpertiseItem& item : m_content.knownFor)
            m_chipLayout->addWidget(new ExpertiseChip(item, chips));
        knownFor->addWidget(chips);
        column->addLayout(knownFor);
    }
    return top;
}

// The row starts without a parent and gets one when the layout holding it is added to the column
// of `bottom`. The label is also part of the object name, so changing or translating it changes
// the name the value is found by.
QWidget* PinnedPersonCard::statRow(const QString& label, const QString& value)
{
    auto* row = new QWidget;
    auto* line = bareLayout(new QHBoxLayout(row), 8);
    auto* name = new OVLabel(label, OVFonts::sans(11), OVPalette::inkMuted(), row);
    // A fixed width lines the values up: each starts at 52 + 8 = 60 px.
    name->setFixedWidth(kStatLabelWidth);
    line->addWidget(name);
    auto* shown = new OVLabel(value, OVFonts::sans(12), OVPalette::ink(), row);
    shown->setObjectName(QStringLiteral("pinnedCard.stat.") + label);
    line->addWidget(shown);
    line->addStretch(1);
    return row;
}

QWidget* PinnedPersonCard::buildBottom()
{
    auto* bottom = new QWidget(this);
    auto* column = bareLayout(new QVBoxLayout(bottom), 10);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(4);
    figures->addWidget(statRow(QStringLiteral("msgs"), m_content.messages));
    figures->addWidget(statRow(QStringLiteral("last"), m_content.age));
    figures->addWidget(statRow(QStringLiteral("context"), m_content.contextWord));
    column->addLayout(figures);

    if (!m_content.neighbors.isEmpty()) {
        auto* known = new QVBoxLayout;
        known->setSpacing(2);
        known->addWidget(new HairlineDivider(OVPalette::rule(), bottom));
        auto* heading = new OVLabel(tr("Might know"), OVFonts::sans(10), OVPalette::inkMuted(), bottom);
        heading->setContentsMargins(0, 6, 0, 0);
        known->addWidget(heading);
        for (qsizetype i = 0; i < m_content.neighbors.size(); ++i) {
            const Relationship& n = m_content.neighbors[i];
            auto* content = new QWidget;
            auto* line = bareLayout(new QHBoxLayout(content), 8);
            line->addWidget(new FilledShape(8, contextColor(n.context), 4), 0, Qt::AlignVCenter);
            line->addWidget(oneLine(panelName(n), OVFonts::sans(12), OVPalette::ink(), content), 1);
            line->addSpacing(4);
            // value() gives an empty text if there are fewer metas than neighbours, where indexing
            // would run past the end.
            line->addWidget(
                new OVLabel(m_content.neighborMetas.value(i), OVFonts::sans(10), OVPalette::inkMuted(), content));
            // Copied for the handler, because `n` refers into m_content, which the next setPerson
            // may replace.
            const QString id = n.peer_id;
            auto* row = new OVHoverRow(
                false,
                [this, id] {
                    if (m_actions.onPin)
                        m_actions.onPin(id);
                },
                content, bottom);
            row->setObjectName(QStringLiteral("pinnedCard.mightKnow"));
            known->addWidget(row);
            m_mightKnowRows << row;
        }
        column->addLayout(known);
    }

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(8);
    m_messageButton = new OVButton(tr("Message"), OVPrimaryButtonStyle(true), bottom);
    m_messageButton->setObjectName(QStringLiteral("pinnedCard.message"));
    m_messageButton->setToolTip(tr("Opens a draft in KDE Connect or your mail app. You send it."));
    connect(m_messageButton, &QAbstractButton::clicked, this, &PinnedPersonCard::message);
    // A rebuild can happen while a draft is pending for the same person; the new button must then
    // start disabled like the old one.
    m_messageButton->setEnabled(!m_drafting);
    actions->addWidget(m_messageButton);
    actions->addStretch(1);
    m_profileButton = new OVButton(tr("Profile"),
                                   OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(12)), bottom);
    m_profileButton->setObjectName(QStringLiteral("pinnedCard.profile"));
    connect(m_profileButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onOpenProfile)
            m_actions.onOpenProfile(m_person);
    });
    actions->addWidget(m_profileButton);
    column->addLayout(actions);

    // What came of the last draft, or why there is no "Message": wraps rather than widen the card past the column.
    m_draftNoteLabel = new OVLabel(QString(), OVFonts::sans(11), OVPalette::inkMuted(), bottom);
    m_draftNoteLabel->setObjectName(QStringLiteral("pinnedCard.draftNote"));
    m_draftNoteLabel->setWordWrap(true);
    column->addWidget(m_draftNoteLabel);
    // Must come after both the button and the note label are made: showDraftOffer checks only the
    // button for null and then uses both.
    showDraftOffer();
    return bottom;
}

} // namespace orvane
