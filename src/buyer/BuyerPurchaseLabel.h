#pragma once

#include "commerce/CommerceBuyerPick.h"

#include <QWidget>

namespace orvane {

class BuyerPurchasePill;
class OVParagraph;

// How a pick would be bought before any purchase has started: a dark pill with the route's label and, under
// it, the sentence that explains the route. It has no controls.
class BuyerPurchaseLabel : public QWidget {
    Q_OBJECT
public:
    explicit BuyerPurchaseLabel(const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    // The pill names the store by its domain first, the explanation by its merchant name first.
    static QString pillText(const CommerceBuyerPick& pick);
    static QString explanationText(const CommerceBuyerPick& pick);

    const CommerceBuyerPick& pick() const { return m_pick; }
    void setPick(const CommerceBuyerPick& pick);

private:
    CommerceBuyerPick m_pick;
    BuyerPurchasePill* m_pill = nullptr;
    OVParagraph* m_explanation = nullptr;
};

} // namespace orvane
