/*
 * Shows one purchase as a product label with an optional detail line beneath it. The labels are
 * built once in the constructor from the row's own copy of the item, so a changed item needs a new
 * row.
 */
#include "flags/BoughtRow.h"

#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kBoughtLineSpacing = 2;

} // namespace

BoughtRow::BoughtRow(const BoughtItem& item, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    auto* layout = bareLayout(new QVBoxLayout(this), kBoughtLineSpacing);
    OVLabel* product = wrappingLabel(m_item.readableProduct().value_or(QString()), OVFonts::sans(13), OVPalette::ink());
    product->setObjectName(QStringLiteral("bought.product"));
    layout->addWidget(product);
    // An empty detail gets no label at all, so no blank line or spacing is left under the product.
    if (const QString detail = m_item.detailLine(); !detail.isEmpty()) {
        OVLabel* line = wrappingLabel(detail, OVFonts::sans(11), OVPalette::inkMuted());
        line->setObjectName(QStringLiteral("bought.detail"));
        layout->addWidget(line);
    }
}

} // namespace orvane
