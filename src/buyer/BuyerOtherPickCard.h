#pragma once

#include "commerce/CommerceBuyerPick.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerOutlineButton;
class BuyerSurfaceModel;
class OVButton;
class OVParagraph;

// A small card of a pick the user may prefer to the lead: its tag, title, price and what it gives up against the
// lead, with "Choose this" (make it the lead) and "Details" (open its page).
class BuyerOtherPickCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 12;

    BuyerOtherPickCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick,
                       const std::optional<CommerceBuyerPick>& lead, QWidget* parent = nullptr);

    const CommerceBuyerPick& pick() const { return m_pick; }
    OVParagraph* titleText() const { return m_title; }
    BuyerOutlineButton* chooseButton() const { return m_choose; }
    OVButton* detailsButton() const { return m_details; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
    OVParagraph* m_title;
    BuyerOutlineButton* m_choose;
    OVButton* m_details;
};

} // namespace orvane
