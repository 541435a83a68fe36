#pragma once

#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerSurfaceModel.h"
#include "commerce/CommerceBuyerPick.h"
#include "foundation/queue/OncePerTurn.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class BuyerPurchase;
class OVLabel;
class OVParagraph;

// "Prices checked … . I check again before paying." from the pick's detail and product, or none when neither
// says when the prices were checked.
std::optional<QString> buySheetCheckedLine(const BuyerSurfaceModel& model, const CommerceBuyerPick& pick,
                                           const QDateTime& now);

// The sheet's close button: the cross in a 30 × 30 frame whose round middle takes the click.
class BuyerSheetCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BuyerSheetCloseButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {30, 30}; }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
};

// The card of the sheet: keeps every click inside it to itself.
class BuyerBuySheetCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr qreal kRadius = 16;

    explicit BuyerBuySheetCard(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The buy confirmation laid over the whole buyer window: a dimmed backdrop that closes it on a click, and a card
// with the pick's title, when its prices were checked, and the purchase block of the pick's purchase (the route
// label until the purchase exists). Closing only clears the model's sheet id; the purchase stays in the model. The
// keyboard stays in the sheet while it is open: Tab goes round its controls and Return presses the default action.
class BuyerBuySheet : public QWidget {
    Q_OBJECT
public:
    BuyerBuySheet(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    BuyerSurfaceModel* model() const { return m_model; }
    const CommerceBuyerPick& pick() const { return m_pick; }
    QWidget* card() const { return m_card; }
    BuyerSheetCloseButton* closeButton() const { return m_close; }
    OVParagraph* titleText() const { return m_title; }
    OVLabel* checkedLine() const { return m_checked; }
    // What the second row shows: the purchase block of this purchase, or the label when none.
    BuyerPurchase* shownPurchase() const { return m_shownPurchase; }
    QWidget* purchaseContent() const { return m_content; }

    void closeSheet();

protected:
    // A click on the backdrop closes the sheet.
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void modelChanged();
    void refresh();
    // Shows the block of the model's purchase for the pick, or the label; nothing changes while it is the same.
    void followPurchase();

    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
    BuyerBuySheetCard* m_card;
    OVParagraph* m_title;
    OVLabel* m_checked;
    BuyerSheetCloseButton* m_close;
    QVBoxLayout* m_cardLayout;
    QPointer<QWidget> m_content;
    QPointer<BuyerPurchase> m_shownPurchase;
    bool m_showsLabel = false;
    OncePerTurn m_refresh{this, [this] { refresh(); }};
};

} // namespace orvane
