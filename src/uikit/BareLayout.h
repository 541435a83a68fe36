#pragma once

namespace orvane {

// `layout` without margins, its items `spacing` apart; for chaining onto `new QVBoxLayout(widget)`.
template <class Layout>
Layout* bareLayout(Layout* layout, int spacing)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace orvane
