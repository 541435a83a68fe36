/*
 * Fills the canvas's side column from one set of inputs. The constructor builds the widgets once;
 * after that setInputs() stores new inputs, observe() moves the change connections to the current
 * world model and engine client, and a queued render() writes everything into the widgets that
 * already exist. Signals from either object end in the same queued render(), so several changes
 * close together cost one pass. Callbacks and data are read from the stored inputs at the moment
 * of use.
 */
#include "canvas/panel/CanvasRightPanel.h"

#include "canvas/panel/GoingQuietNudge.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/panel/PinnedPersonCard.h"
#include "canvas/panel/SourcesSummary.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineClient.h"
#include "graph/OAuthHealth.h"
#include "graph/PersonDetail.h"
#include "graph/Relationship.h"
#include "uikit/BareLayout.h"
#include "uikit/KbdChip.h"
#include "uikit/KitScrollBars.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPad = int(OVMetrics::space14);
constexpr int kSearchHeight = 30;

// Asks the service for a person's handles; none when there is no client or it could not answer.
std::function<void(const Relationship&, std::function<void(std::optional<QStringList>)>)> personHandles(
    EngineClient* engine)
{
    // The client is held through a QPointer because the returned function may be called after the
    // engine client is destroyed; it then reports no answer instead of reaching a dead object.
    return [client = QPointer<EngineClient>(engine)](const Relationship& person,
                                                     std::function<void(std::optional<QStringList>)> done) {
        if (!client) {
            done(std::nullopt);
            return;
        }
        // The person and the callback are captured by value, so both still exist if the answer
        // arrives after this call has returned.
        client->fetchPersonDetail(person.peer_id, [person,
                                                   done = std::move(done)](const std::optional<PersonDetail>& detail) {
            // An answer that names no handles still passes a list on; nullopt is kept for a failed
            // request, so the receiver can tell the two apart.
            done(detail ? std::optional(messageHandles(person, detail->identifiers)) : std::nullopt);
        });
    };
}

} // namespace

CanvasRightPanel::Services CanvasRightPanel::Services::live()
{
    return {Clock::live(), QLocale::system(), nullptr, nullptr};
}

// The order matters: render() uses the widgets without null checks, so build() has to run first.
// This first render() is direct rather than queued, so the panel is already filled from the
// default inputs before anyone calls setInputs().
CanvasRightPanel::CanvasRightPanel(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("canvas.rightPanel"));
    setFixedWidth(OVMetrics::sidePanelWidth);
    build();
    render();
}

// Runs once, from the constructor. It creates all widgets but the pinned person's card, which
// render() adds when it is first needed.
void CanvasRightPanel::build()
{
    auto* root = bareLayout(new QVBoxLayout(this), 0);

    // A button that looks like a search box; typing happens in the palette.
    m_search = new PanelButton(this);
    m_search->setObjectName(QStringLiteral("rightPanel.search"));
    m_search->setFixedHeight(kSearchHeight);
    m_search->row()->setContentsMargins(12, 0, 12, 0);
    m_search->row()->setSpacing(8);
    m_search->paintBehind = [](QPainter& p, const QRectF& r) {
        paintShape(p, r, 0, OVPalette::panel().color(), OVPalette::rule().color(), true);
    };
    m_search->add(new SymbolLabel(QStringLiteral("magnifyingglass"), OVPalette::inkMuted(), 12), 0, Qt::AlignVCenter);
    auto* prompt = new OVLabel(tr("Find a person in your graph…"), OVFonts::sans(13), OVPalette::inkMuted());
    // The prompt's own width does not count in the layout, and its stretch gives it whatever is
    // left. A long translation is therefore cut short instead of pushing the shortcut chip out of
    // the fixed-width panel.
    prompt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_search->add(prompt, 1, Qt::AlignVCenter);
    m_search->row()->addSpacing(4);
    // Native text spells the shortcut as the platform does: Ctrl+K on Windows, the Command symbol
    // with K on macOS, where Qt maps CTRL to Command.
    auto* chip = new KbdChip(QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText));
    chip->setObjectName(QStringLiteral("rightPanel.searchChip"));
    m_search->add(chip, 0, Qt::AlignVCenter);
    // The callback is looked up at the click, so one replaced by setInputs() works without a new
    // connection, and an unset one makes the click do nothing.
    connect(m_search, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onFind)
            m_inputs.onFind();
    });
    auto* searchPad = new QHBoxLayout;
    // No bottom margin here: the scrolled column below starts with its own top margin of kPad, and
    // a second one would double the gap.
    searchPad->setContentsMargins(kPad, kPad, kPad, 0);
    searchPad->addWidget(m_search);
    root->addLayout(searchPad);

    m_scroll = new QScrollArea(this);
    styleScrollBars(m_scroll);
    m_scroll->setObjectName(QStringLiteral("rightPanel.sections"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(m_scroll);
    inner->setAutoFillBackground(false);
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(kPad, kPad, kPad, kPad);
    m_column->setSpacing(kPad);

    auto* noticed = new MonoSectionLabel(tr("Noticed"), OVPalette::inkMuted(), inner);
    noticed->setObjectName(QStringLiteral("rightPanel.noticed"));
    m_column->addWidget(noticed);

    auto* slotContent = new QWidget;
    // render() later adds the pinned person's card to this same layout, so the placeholder and the
    // card share the slot and only one of them is shown.
    auto* slotColumn = bareLayout(new QVBoxLayout(slotContent), 0);
    m_placeholder = new OVLabel(tr("Click a person and they open here."), OVFonts::sans(12), OVPalette::inkMuted());
    m_placeholder->setObjectName(QStringLiteral("rightPanel.placeholder"));
    m_placeholder->setWordWrap(true);
    slotColumn->addWidget(m_placeholder);
    m_pinnedSlot = new OVCard(OVMetrics::space14, OVPalette::panel(), OVMetrics::radius12, slotContent, inner);
    m_pinnedSlot->setObjectName(QStringLiteral("rightPanel.pinnedSlot"));
    m_column->addWidget(m_pinnedSlot);

    m_nudge = new GoingQuietNudge(inner);
    m_nudge->hide();
    m_column->addWidget(m_nudge);

    // The spacer prefers 8 pixels and takes any spare height, which pushes "Your world" to the
    // bottom when the sections are shorter than the panel.
    m_column->addSpacerItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* world = new MonoSectionLabel(tr("Your world"), OVPalette::inkMuted(), inner);
    world->setObjectName(QStringLiteral("rightPanel.yourWorld"));
    m_column->addWidget(world);
    m_summary = new SourcesSummary(inner);
    m_column->addWidget(m_summary);

    setClearContent(m_scroll, inner);
    root->addWidget(m_scroll, 1);
}

// The connections move at once while the drawing waits: from here on the former world and engine
// can no longer ask for a render, and the new ones already can.
void CanvasRightPanel::setInputs(RightPanelInputs inputs)
{
    m_inputs = std::move(inputs);
    observe();
    m_render.request();
}

void CanvasRightPanel::observe()
{
    // Comparing first keeps one connection per object; without it every setInputs() would add
    // another. The QPointer turns null when its object dies, so a new world is connected even if
    // it reuses the old address.
    if (m_observedWorld != m_inputs.world) {
        // On the first pass the connection is still empty, and disconnecting an empty connection
        // does nothing.
        disconnect(m_worldConnection);
        m_observedWorld = m_inputs.world;
        if (m_inputs.world)
            m_worldConnection = connect(m_inputs.world, &CanvasWorldModel::changed, this,
                                        [this] { m_render.request(); });
    }
    if (m_observedEngine != m_inputs.engine) {
        disconnect(m_engineConnection);
        m_observedEngine = m_inputs.engine;
        if (m_inputs.engine)
            m_engineConnection = connect(m_inputs.engine, &EngineClient::changed, this, [this] { m_render.request(); });
    }
}

std::optional<Relationship> CanvasRightPanel::pinnedPerson() const
{
    if (!m_inputs.pinnedPersonId)
        return std::nullopt;
    const auto found = m_inputs.byID.constFind(*m_inputs.pinnedPersonId);
    if (found == m_inputs.byID.constEnd())
        return std::nullopt;
    return *found;
}

// Writes the whole panel from m_inputs, whatever was shown before. It may run any number of times,
// so each branch also undoes what the opposite branch showed.
void CanvasRightPanel::render()
{
    // One reading of the clock serves the card, the nudge and the summary, so their ages agree
    // within a pass.
    const QDateTime now = m_services.clock->now();
    const std::optional<Relationship> pinned = pinnedPerson();
    m_placeholder->setVisible(!pinned);
    if (pinned) {
        // The card is made once and afterwards only hidden and refilled, so a pointer from
        // pinnedCard() stays valid when the pin is removed.
        if (!m_card) {
            m_card = new PinnedPersonCard(m_services.accuracyFlags, m_services.vocabulary);
            m_pinnedSlot->content()->layout()->addWidget(m_card);
        }
        m_card->setPerson(
            *pinned, PinnedCardContent::of(*pinned, m_inputs.byID, m_inputs.coChannelNeighbors, now, m_services.locale),
            {m_inputs.onPin, m_inputs.onOpenProfile, personHandles(m_inputs.engine)});
        m_card->show();
    } else if (m_card) {
        m_card->hide();
    }

    if (m_inputs.goingQuiet) {
        m_nudge->setPerson(*m_inputs.goingQuiet, GoingQuietContent::of(*m_inputs.goingQuiet, now),
                           {m_inputs.onPin, m_inputs.onDismissQuiet});
        m_nudge->show();
    } else {
        m_nudge->hide();
    }

    const CanvasWorldModel* world = m_inputs.world;
    const EngineClient* engine = m_inputs.engine;
    // A missing world or engine is passed on as "nothing known" (empty optionals, not ready), so
    // the summary needs no special case for either.
    SourcesSummaryContent summary = SourcesSummaryContent::of(world ? world->health() : std::optional<OAuthHealth>(),
                                                              world && world->isReady(),
                                                              world ? world->graphSetup() : std::optional<GraphSetup>(),
                                                              engine ? engine->status() : std::optional<EngineStatus>(),
                                                              now, m_services.locale);
    // Signed out, "Checking sources…" would wait for ever.
    if (m_inputs.signedOut && summary.rows.isEmpty())
        summary.emptyText = tr("Not signed in");
    // At most one of these warnings is set. Failing replies win over silent servers when both
    // hold, and signed out neither is written.
    if (m_inputs.repliesFailing && !m_inputs.signedOut)
        summary.outOfDate = SourcesSummaryContent::repliesFailingText();
    else if (m_inputs.serversSilent && !m_inputs.signedOut)
        summary.outOfDate = SourcesSummaryContent::serversSilentText();
    m_summary->setContent(summary);
}

// Walks the column in layout order. With nobody going quiet the list is rightPanel.noticed,
// rightPanel.pinnedSlot, space, rightPanel.yourWorld and then the summary's name; a nudge would
// come just before the space.
QStringList CanvasRightPanel::shownSections() const
{
    QStringList out;
    for (int i = 0; i < m_column->count(); ++i) {
        QLayoutItem* item = m_column->itemAt(i);
        if (item->spacerItem()) {
            out << QStringLiteral("space");
        } else if (const QWidget* w = item->widget(); w && !w->isHidden()) {
            out << w->objectName();
        }
    }
    return out;
}

// Asks the world for its health each time the panel comes into view; a resulting change signal
// reaches render() through the connection made in observe().
void CanvasRightPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_inputs.world)
        m_inputs.world->refreshHealth(false);
}

// The scrolled content does not fill its own background, so this paper fill is what shows between
// the sections.
void CanvasRightPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OVPalette::paper().color());
}

} // namespace orvane
