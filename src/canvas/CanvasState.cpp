#include "canvas/CanvasState.h"

namespace orvane {

CanvasState& CanvasState::shared()
{
    static auto* state = new CanvasState;
    return *state;
}

void CanvasState::setContent(Content content)
{
    if (m_content == content)
        return;
    m_content = content;
    emit changed();
}

void CanvasState::setPurchasesOpen(bool open)
{
    if (m_purchasesOpen == open)
        return;
    m_purchasesOpen = open;
    emit changed();
}

void CanvasState::setLens(CanvasLens lens)
{
    if (m_lens == lens)
        return;
    m_lens = lens;
    emit changed();
}

void CanvasState::setPaletteOpen(bool open)
{
    if (m_paletteOpen == open)
        return;
    m_paletteOpen = open;
    emit changed();
}

} // namespace orvane
