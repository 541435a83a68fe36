// What the window hands its parts on each render: the corner card, the rings field, the buy bar, the lens pill, the
// right panel and the command palette.
#include "canvas/CanvasWindowView.h"

#include "canvas/BuyBar.h"
#include "canvas/NetworkScoreCard.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/CommandPaletteView.h"
#include "canvas/panel/LensPill.h"
#include "canvas/world/CanvasFirstRunView.h"
#include "engine/EngineClient.h"
#include "graph/GraphViewModel.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/FadeTransition.h"
#include "uikit/OVMetrics.h"

#include <QApplication>
#include <QGridLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The palette hangs under the toolbar (48 + 8), 10 in from the trailing edge.
constexpr int kPaletteTop = 56;
constexpr int kPaletteTrailing = 10;

} // namespace

// The card is made anew only when one of the four key values changes. On other renders the
// existing widget stays and only its opacity is brought up to date.
void CanvasWindowView::renderCorner(const CanvasLayout& l)
{
    const std::optional<SessionEnd> signedOutNow = signedOut();
    // The engine's changed handler in the constructor compares against this value, so it must be
    // recorded on each render, even when the card itself is kept.
    m_drawnSignIn = signedOutNow;
    // False for the other corners and while signed out, so a change of the source switches does
    // not rebuild a card that would not show it.
    const bool nothingOn = !signedOutNow && l.corner == CanvasLayout::Corner::fullFirstRun && sourcesAllOff();
    // The lens band is in the key because the first-run view takes it only when it is made: a pill
    // that grows by a row gives a new band height and so a new card.
    const auto key = std::make_tuple(l.corner, nothingOn, m_lensBand, signedOutNow);
    if (m_cornerKey != key) {
        m_cornerKey = key;
        // Deleting the widget also takes it out of the grid, so the cell never holds two cards.
        delete m_cornerCard;
        QWidget* page = m_field->parentWidget();
        const auto onOpenSources = [this] { openSources(); };
        if (l.corner == CanvasLayout::Corner::fullFirstRun) {
            auto* firstRun = new CanvasFirstRunView(*m_models.world, m_lensBand, nothingOn, false, onOpenSources,
                                                    m_models.scheduler, m_models.clock, QLocale::system(), page);
            if (signedOutNow)
                firstRun->setSignedOut(signedOutNow, m_models.signIn);
            m_cornerCard = firstRun;
            // Without an alignment the full view fills the whole cell over the field; the small
            // cards below are pinned to the corner and take only their own size.
            m_stack->addWidget(m_cornerCard, 0, 0);
        } else {
            // The compact card and the score card sit in the top-left corner, 14 in.
            m_cornerCard = new QWidget(page);
            auto* pad = new QVBoxLayout(m_cornerCard);
            pad->setContentsMargins(OVMetrics::space14, OVMetrics::space14, OVMetrics::space14, OVMetrics::space14);
            if (l.corner == CanvasLayout::Corner::compactFirstRun)
                pad->addWidget(new CanvasFirstRunView(*m_models.world, m_lensBand, false, true, onOpenSources,
                                                      m_models.scheduler, m_models.clock, QLocale::system(),
                                                      m_cornerCard));
            else
                pad->addWidget(new NetworkScoreCard(m_models.score, QLocale::system(), m_cornerCard));
            m_stack->addWidget(m_cornerCard, 0, 0, Qt::AlignTop | Qt::AlignLeft);
        }
        m_cornerCard->setObjectName(QStringLiteral("canvas.corner"));
        // A new card comes as dimmed as the one it replaces, without a fade.
        setDrawnOpacity(m_cornerCard, l.cornerOpacity);
        // Made after the window was shown, so shown by hand.
        m_cornerCard->show();
        // A new child starts on top of its siblings. Raising the lens band and then the spinner
        // restores the order set up in build().
        m_lensBandLayer->raise();
        m_spinner->raise();
    }
    fadeDrawnOpacity(m_cornerCard, l.cornerOpacity, kPaletteFade);
}

// Hands out the current values on each render without checking what changed. It reads m_rendered,
// so render() has to store the layout before calling it.
void CanvasWindowView::renderSlots()
{
    const CanvasState& state = *m_models.state;
    const QList<Relationship>& people = aggregated();
    const auto openProfile = [this](const Relationship& r) { openPeer(r, false); };
    const auto onPin = [this](const std::optional<QString>& id) { pin(id); };

    m_field->setRelationships(people);
    m_field->setLens(state.lens());
    m_field->setPinnedId(state.pinnedPersonId());
    // No value while the palette is closed, which is different from an empty set: that means it is
    // open and nobody matches.
    m_field->setHighlightedIds(paletteMatches());
    m_field->setHighlightQuery(state.searchQuery());
    m_field->setPaletteOpen(state.paletteOpen());
    m_field->setFirstRun(m_rendered.fieldFirstRun);
    m_field->setBottomInset(m_lensBand);
    m_field->setCoChannelNeighbors(m_models.graph->coChannelNeighbors());
    m_field->setOnPin(onPin);
    m_field->setOnOpenProfile(openProfile);
    m_field->setOnTypeTierNote([this](const Relationship& r) { openPeer(r, true); });
    m_field->setOnRefreshAfterOverride([this] { refreshRelationships(); });

    m_buyBar->setInputs(buyBarInputs());

    m_lensPill->setInputs(lensPillInputs());

    RightPanelInputs panel;
    panel.relationships = people;
    panel.byID = byID();
    panel.goingQuiet = goingQuiet();
    panel.pinnedPersonId = state.pinnedPersonId();
    panel.coChannelNeighbors = m_models.graph->coChannelNeighbors();
    panel.world = m_models.world;
    panel.engine = m_models.engine;
    panel.signedOut = signedOut().has_value();
    panel.repliesFailing = m_models.graph->repliesFailing();
    // Kept for the same comparison as m_drawnSignIn: the engine's signal leads to a render only
    // when this differs.
    m_drawnServersSilent = m_models.engine->serversSilent();
    panel.serversSilent = m_models.graph->repliesUnanswered() || m_drawnServersSilent;
    panel.onPin = onPin;
    panel.onOpenProfile = openProfile;
    panel.onFind = [this] { showCanvas(true); };
    panel.onDismissQuiet = [this](const Relationship& r) { dismissGoingQuiet(r); };
    m_rightPanel->setInputs(std::move(panel));

    // The palette exists only while it is open, so there is often nothing to update here.
    if (m_palette)
        m_palette->setInputs(paletteInputs());
}

// The closures hold the state pointer and read it at the time of the call, while focusRequest is a
// copy from this moment. build() uses this too, to construct the bar.
BuyBarInputs CanvasWindowView::buyBarInputs()
{
    CanvasState* state = m_models.state;
    BuyBarInputs buy;
    buy.query = [state] { return state->buyQuery(); };
    buy.setQuery = [state](const QString& q) { state->setBuyQuery(q); };
    buy.editing = [state] { return state->buyFocused(); };
    buy.setEditing = [state](bool on) { state->setBuyFocused(on); };
    buy.focusRequest = state->buyFocusRequest();
    // The search function is copied into the closure. If none was given, submitting does nothing.
    buy.onSubmit = [search = m_models.purchaseSearch](const QString& text) {
        if (search)
            search(text, QStringLiteral("toolbar"));
    };
    return buy;
}

LensPillInputs CanvasWindowView::lensPillInputs()
{
    CanvasState* state = m_models.state;
    LensPillInputs pill;
    pill.lens = [state] { return state->lens(); };
    pill.setLens = [state](CanvasLens lens) { state->setLens(lens); };
    pill.counts = lensCounts();
    pill.peopleInGraph = m_models.graph->peopleInGraph();
    pill.rowsSkipped = m_models.graph->rowsSkipped();
    // The reported height comes back as the field's inset and part of the corner key.
    // setLensBand() ignores an unchanged height, so the round of report, render and new inputs
    // comes to rest.
    pill.onHeight = [this](qreal h) { setLensBand(h + kLensPillBottom); };
    return pill;
}

PaletteInputs CanvasWindowView::paletteInputs()
{
    return {m_models.state, aggregated(), [this](const Relationship& r) { pickFromPalette(r); },
            [this] { closePalette(); }, m_models.graph->peopleInGraph()};
}

// Removes the old palette first, then makes a new one if the state says open. build() also calls
// it once, for a state that is open from the start.
void CanvasWindowView::paletteOpenChanged()
{
    if (m_palette) {
        // Its own key press or click may have closed it: it goes once that is over. Without the focus it hands
        // none on to the next field (the buy bar) as it hides.
        if (QWidget* focus = QApplication::focusWidget(); focus && m_palette->isAncestorOf(focus))
            focus->clearFocus();
        fadeOut(m_palette, {kPaletteFade});
        m_palette->deleteLater();
        // Cleared at once, so renderSlots() and placePalette() leave the outgoing palette alone.
        m_palette.clear();
    }
    if (!m_models.state->paletteOpen())
        return;
    // A child of the window itself and not of a page, so it lies over the top bar's lower
    // neighbours whichever page is shown.
    m_palette = new CommandPaletteView(paletteInputs(), m_models.clock, QLocale::system(), this);
    placePalette();
    fadeIn(m_palette, 1.0, {kPaletteFade});
    m_palette->raise();
}

void CanvasWindowView::placePalette()
{
    if (!m_palette)
        return;
    // Measured from the trailing edge: in a window 1000 wide, a palette 400 wide goes to x = 1000
    // - 10 - 400 = 590. Both widths can change, so this runs on resize and after each render too.
    m_palette->move(width() - kPaletteTrailing - m_palette->width(), kPaletteTop);
}

} // namespace orvane
