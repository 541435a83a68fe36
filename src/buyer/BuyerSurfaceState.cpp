/*
 * Turns the buyer model's current values into plain ones for the window to draw: header texts and
 * flags, the kind of stage content, the loading sentence and the edge a new page enters from. The
 * header state is made in two steps: Input::of copies what is needed from the model, and make
 * works from that copy alone, so it can run without a model. Nothing here writes to the model.
 * BuyerNarrowRule keeps two flags between calls, and appear has to run before resize can answer
 * true.
 */
#include "buyer/BuyerSurfaceState.h"

#include "buyer/BuyerFact.h"
#include "uikit/OVMetrics.h"

namespace orvane {

using Screen = BuyerSurfaceModel::Screen;
using PhaseKind = BuyerSurfaceModel::Phase::Kind;

// --- Narrow rule ---

bool BuyerNarrowRule::isNarrow(qreal width)
{
    return width < OVMetrics::buyerWideMinWidth;
}

bool BuyerNarrowRule::appear(qreal width)
{
    appeared = true;
    wasNarrow = isNarrow(width);
    return wasNarrow;
}

bool BuyerNarrowRule::resize(qreal width)
{
    const bool narrow = isNarrow(width);
    // Before appear has run, a resize leaves wasNarrow as the owner set it. After it, 1300 to 1239
    // answers true, and 1239 to 1100 answers false because the flag did not change.
    if (!appeared || narrow == wasNarrow)
        return false;
    const bool close = narrow && !wasNarrow;
    wasNarrow = narrow;
    return close;
}

// --- Header ---

BuyerHeaderState::Input BuyerHeaderState::Input::of(const BuyerSurfaceModel& model)
{
    Input input;
    input.query = model.query();
    input.phase = model.phase();
    input.screen = model.screen();
    input.pickCount = int(model.picks().size());
    input.selectedIndex = model.selectedIndex();
    if (model.setAside())
        input.setAsideTitle = shownTitle(*model.setAside());
    input.isSending = model.isSending();
    input.chatOpen = model.chatOpen();
    return input;
}

BuyerHeaderState BuyerHeaderState::make(const Input& input)
{
    BuyerHeaderState state;
    state.variant = input.screen == Screen::detail ? Variant::product : Variant::list;
    state.backLabel = QStringLiteral("← All ")
                      + (input.pickCount == 1 ? QStringLiteral("1 pick")
                                              : QString::number(input.pickCount) + QStringLiteral(" picks"));
    // The index counts from zero, so index 2 of 7 picks reads "3 of 7". An absent or out-of-range
    // index leaves the position unset.
    if (input.selectedIndex && *input.selectedIndex >= 0 && *input.selectedIndex < input.pickCount)
        state.position = QString::number(*input.selectedIndex + 1) + QStringLiteral(" of ")
                         + QString::number(input.pickCount);
    state.chatPill = input.chatOpen ? QStringLiteral("Hide chat") : QStringLiteral("Show chat");
    state.query = input.query;
    if (input.phase.kind == PhaseKind::ready && input.pickCount > 0)
        state.segments = {QStringLiteral("For you"), QStringLiteral("All ") + QString::number(input.pickCount)};
    state.segment = input.screen == Screen::all ? 1 : 0;
    if (input.setAsideTitle)
        state.banner = QStringLiteral("Set aside the ") + *input.setAsideTitle;
    state.undoEnabled = !input.isSending;
    return state;
}

// --- Main row ---

BuyerStageState BuyerStageState::of(const BuyerSurfaceModel& model)
{
    BuyerStageState state;
    // Set before the phase is looked at, so the loading and failed stages carry it too. The chat's
    // own switch counts on the product page alone.
    state.chatShown = model.screen() != Screen::detail || model.chatOpen();
    switch (model.phase().kind) {
    case PhaseKind::loading:
        state.kind = Kind::loading;
        return state;
    case PhaseKind::failed:
        state.kind = Kind::failed;
        return state;
    case PhaseKind::ready:
        break;
    }
    switch (model.screen()) {
    case Screen::forYou:
        state.kind = Kind::forYou;
        break;
    case Screen::all:
        state.kind = Kind::all;
        break;
    case Screen::detail:
        // A selected pick that can't be found gives the empty stage, with no key, in place of a
        // product page.
        if (const auto pick = model.selectedPick()) {
            state.kind = Kind::product;
            state.key = pick->id();
        } else {
            state.kind = Kind::empty;
        }
        break;
    }
    return state;
}

int buyerPageEntranceEdge(int pageDirection)
{
    // A direction of 0 counts as backward and gives -1.
    return pageDirection < 1 ? -1 : 1;
}

QString buyerLoadingText(const QString& query)
{
    return QStringLiteral("Finding the picks for “") + query + QStringLiteral("”…");
}

} // namespace orvane
