#include "flags/BoughtRow.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/WrappingLabel.h"

#include <QVBoxLayout>

namespace orvane {

BoughtRow::BoughtRow(const BoughtItem& item, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    OVLabel* product = wrappingLabel(m_item.product.value_or(QString()), OVFonts::sans(13), OVPalette::ink());
    product->setObjectName(QStringLiteral("bought.product"));
    layout->addWidget(product);
}

} // namespace orvane
