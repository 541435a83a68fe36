/*
 * Shows one person as a card with avatar, title, day count, dismiss button and reason, all inside
 * a single hover row. setPerson stores the callbacks and data, then calls rebuild when the person
 * or the content differs from what is shown. The click handlers capture only the card and read
 * m_actions and m_person at the moment of the click. The card itself paints just the rounded
 * ground and its outline, which the row sits on.
 */
#include "canvas/panel/GoingQuietNudge.h"

#include "canvas/panel/PanelButton.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

GoingQuietNudge::GoingQuietNudge(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("goingQuiet"));
    auto* layout = new QVBoxLayout(this);
    // Inside the outline, so the row's hover fill never covers it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void GoingQuietNudge::setPerson(const Relationship& person, const GoingQuietContent& content, Actions actions)
{
    // Stored before the early return, so a call with an unchanged person and content still swaps
    // in the new callbacks without touching the row.
    m_actions = std::move(actions);
    // m_built covers the first call, where the arguments could equal the default-constructed
    // members although no row exists yet.
    if (m_built && person == m_person && content == m_content)
        return;
    m_person = person;
    m_content = content;
    m_built = true;
    rebuild();
}

void GoingQuietNudge::rebuild()
{
    // On the first build the pointer is null and the delete does nothing. Later, a deleted widget
    // leaves its layout by itself, so the layout holds just one row after each rebuild.
    delete m_row;
    auto* content = new QWidget;
    auto* line = bareLayout(new QHBoxLayout(content), 10);
    line->addWidget(new AvatarView(panelName(m_person), contextColor(m_person.context), 26, std::nullopt, content), 0,
                    Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new OVParagraph(m_content.title, OVFonts::sans(13, FontWeight::medium), OVPalette::ink(), 0, content);
    title->setMaximumLineCount(1);
    title->setObjectName(QStringLiteral("goingQuiet.title"));
    // The title takes the spare width, which keeps the day count and the dismiss button at the
    // right end.
    titleRow->addWidget(title, 1);
    auto* days = new OVLabel(m_content.dayText, OVFonts::mono(11), OVPalette::inkMuted(), content);
    days->setObjectName(QStringLiteral("goingQuiet.days"));
    titleRow->addWidget(days);
    m_dismiss = symbolButton(QStringLiteral("xmark"), 9, OVPalette::inkMuted(), 16, tr("Dismiss"), content);
    m_dismiss->setObjectName(QStringLiteral("goingQuiet.dismiss"));
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onDismissQuiet)
            m_actions.onDismissQuiet(m_person);
    });
    titleRow->addWidget(m_dismiss);
    texts->addLayout(titleRow);
    auto* reason = wrappingLabel(m_content.reason, OVFonts::sans(12), OVPalette::inkSecondary());
    reason->setObjectName(QStringLiteral("goingQuiet.reason"));
    texts->addWidget(reason);
    line->addLayout(texts, 1);

    m_row = new OVHoverRow(
        false,
        [this] {
            if (m_actions.onPin)
                m_actions.onPin(m_person.peer_id);
        },
        content, this);
    m_row->setObjectName(QStringLiteral("goingQuiet.row"));
    // The dismiss button takes its own clicks; the texts and the avatar pass theirs on to the row.
    m_row->setContentInteractive(true);
    layout()->addWidget(m_row);
}

void GoingQuietNudge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, QRectF(rect()), OVMetrics::radius12, OVPalette::panel().color(), OVPalette::rule().color());
}

} // namespace orvane
