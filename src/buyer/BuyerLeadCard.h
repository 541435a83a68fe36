#pragma once

#include "commerce/BuyerPickDetail.h"
#include "commerce/CommerceBuyerPick.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerChipLabel;
class BuyerProductPhoto;
class BuyerSurfaceModel;
class OVLabel;
class OVParagraph;

// The lead's photo column: the product photo with the rating badge in its corner. The whole column opens the
// product page.
class BuyerLeadPhoto : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    BuyerLeadPhoto(const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    BuyerProductPhoto* photo() const { return m_photo; }
    // The rating badge, when the pick has a rating.
    OVLabel* badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BuyerProductPhoto* m_photo;
    OVLabel* m_badge = nullptr;
};

// The lead pick's large card: the photo column, then the title with the price, the facts, the reasons and the chips.
class BuyerLeadCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 340;
    static constexpr qreal kRadius = 16;

    BuyerLeadCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail,
                  QWidget* parent = nullptr);

    const CommerceBuyerPick& pick() const { return m_pick; }
    BuyerLeadPhoto* photoColumn() const { return m_photo; }
    OVParagraph* titleText() const { return m_title; }
    // The price block, when the pick has a headline price.
    QWidget* priceBlock() const { return m_price; }
    QList<BuyerChipLabel*> chips() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* titleRow();
    QWidget* priceColumn();

    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
    BuyerLeadPhoto* m_photo;
    OVParagraph* m_title = nullptr;
    QWidget* m_price = nullptr;
    QWidget* m_frame = nullptr;
};

} // namespace orvane
