#pragma once

#include "commerce/CommerceBuyerPick.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerBuyButton;
class BuyerNotThisButton;
class BuyerOutlineButton;
class BuyerSurfaceModel;
class OVParagraph;

// How far a click on the dot of `dotPickID` pages: the first position of that pick less the selected one; none
// when either is missing or they are the same.
std::optional<int> pickDotStep(const QList<CommerceBuyerPick>& picks, std::optional<int> selectedIndex,
                               const QString& dotPickID);

// "Open at <store> ↗".
QString storeButtonLabel(const QString& store);

// One pick's dot: a capsule, long in the accent colour for the page's own pick, short in the hairline colour
// otherwise, with room above and below that takes the click too. Named by the pick's title.
class BuyerPickDot : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 6;
    static constexpr int kPadding = 8;

    BuyerPickDot(const CommerceBuyerPick& pick, bool current, QWidget* parent = nullptr);

    bool isCurrent() const { return m_current; }
    const QString& pickID() const { return m_pickID; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_pickID;
    bool m_current;
};

// The row of actions under the product page, built once from the model and the page's pick as the page draws it.
// The page gives the row its padding and the hairline above it.
class BuyerActionBar : public QWidget {
    Q_OBJECT
public:
    BuyerActionBar(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    BuyerNotThisButton* notThisButton() const { return m_notThis; }
    const QList<BuyerPickDot*>& dots() const { return m_dots; }
    QWidget* keyHint() const { return m_keyHint; }
    BuyerOutlineButton* askButton() const { return m_ask; }
    // The store's note and button; none without a place to open.
    OVParagraph* disclosure() const { return m_disclosure; }
    BuyerOutlineButton* storeButton() const { return m_store; }
    BuyerBuyButton* buyButton() const { return m_buy; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the key hint and the store's note only where they fit whole, the note before the hint: squeezed between
    // the buttons they were cut to a fragment.
    void fitToWidth(int width);
    // The note's width: on two lines at most, never narrower.
    int disclosureWidth() const;

    BuyerNotThisButton* m_notThis = nullptr;
    QList<BuyerPickDot*> m_dots;
    QWidget* m_keyHint = nullptr;
    BuyerOutlineButton* m_ask = nullptr;
    OVParagraph* m_disclosure = nullptr;
    BuyerOutlineButton* m_store = nullptr;
    BuyerBuyButton* m_buy = nullptr;
};

} // namespace orvane
