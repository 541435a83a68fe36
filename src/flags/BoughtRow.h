#pragma once

#include "graph/BoughtItem.h"

#include <QWidget>

namespace orvane {

// One purchase: the product, and under it the brand, price and when, in the user's locale.
class BoughtRow : public QWidget {
    Q_OBJECT
public:
    explicit BoughtRow(const BoughtItem& item, QWidget* parent = nullptr);

    const BoughtItem& item() const { return m_item; }

private:
    BoughtItem m_item;
};

} // namespace orvane
