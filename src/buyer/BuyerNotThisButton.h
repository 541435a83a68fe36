#pragma once

#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerPickList.h"
#include "commerce/CommerceBuyerPick.h"
#include "uikit/AnchoredPopup.h"

#include <QList>
#include <QPointer>

namespace orvane {

class BuyerSurfaceModel;

// One reason the popover offers for setting a pick aside.
struct BuyerNotThisChoice {
    QString text;
    NotThisReason reason;

    bool operator==(const BuyerNotThisChoice&) const = default;
};

// "Too pricey", "Not <brand>" when the pick's product has a brand, "Just not this one".
QList<BuyerNotThisChoice> notThisReasons(const CommerceBuyerPick& pick);
// The chat input "Something else…" leaves for the user to finish: "Not the <title>: ".
QString somethingElseInput(const CommerceBuyerPick& pick);

// The popover of the not-this button: a line, the reason pills and "Something else…". A popup window
// that closes when the user clicks elsewhere.
class BuyerNotThisPopover : public AnchoredPopup {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;

    BuyerNotThisPopover(const CommerceBuyerPick& pick, QWidget* anchor);

signals:
    void reasonChosen(NotThisReason reason);
    void somethingElseChosen();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Not this": an outlined capsule whose popover asks why the pick is wrong and sets it aside for this search
// with that reason, or hands the sentence to the chat. Disabled while a turn is being sent.
class BuyerNotThisButton : public BuyerOutlineButton {
    Q_OBJECT
public:
    BuyerNotThisButton(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, qreal height,
                       QWidget* parent = nullptr);
    ~BuyerNotThisButton() override;

    bool isOpen() const { return m_open; }
    // The open popover, or none.
    BuyerNotThisPopover* popover() const { return m_popover; }
    const CommerceBuyerPick& pick() const { return m_pick; }

private:
    void setOpen(bool open);
    void refresh();
    void choose(NotThisReason reason);
    void somethingElse();

    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
    QPointer<BuyerNotThisPopover> m_popover;
    bool m_open = false;
};

} // namespace orvane
