#pragma once

#include "checkout/EarlierOrder.h"
#include "checkout/ShownPurchase.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/CommerceBuyerPick.h"
#include "foundation/queue/OncePerTurn.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVariantAnimation;

namespace orvane {

class BuyerDetailSections;
class BuyerOwnersPeopleRow;
class BuyerSurfaceModel;

// The headline price and the one line under it: "over your usual" when the pick is above its band, else the
// price's qualifier; `note` is empty when there is neither.
struct BuyerPriceBlockLines {
    QString price;
    QString note;
    bool overUsual = false;

    bool operator==(const BuyerPriceBlockLines&) const = default;
};

// None without a headline price.
std::optional<BuyerPriceBlockLines> priceBlockLines(const CommerceBuyerPick& pick);
// What a click on the price quotes: the title, " at " and the price; none without a headline price.
std::optional<QString> quoteTextForPrice(const CommerceBuyerPick& pick);
// "Closest match: <gap>" for a close match that says what it lacks.
std::optional<QString> closestMatchNote(const CommerceBuyerPick& pick);
// The product-figure chips: up to four figures that carry a number; none without a loaded detail.
QStringList figureChipTexts(const std::optional<BuyerPickDetail>& detail);

// The price history block: the points, the lines under the sparkline and whether the block shows at all.
struct BuyerPriceHistoryBlock {
    QList<BuyerPricePoint> points;
    QStringList lines;

    bool shown() const { return points.size() >= 2 || !lines.isEmpty(); }
    bool sparkline() const { return points.size() >= 2; }
    bool operator==(const BuyerPriceHistoryBlock&) const = default;
};

BuyerPriceHistoryBlock priceHistoryBlock(const CommerceBuyerPick& pick,
                                         const std::optional<BuyerPriceHistory>& history);

// The product title's size: 40 up to 22 characters (grapheme clusters), 34 from 23.
qreal productTitleSize(const QString& title);

// The block to bring to the top after the highlighted block changed from `old` to `now`: `now` when it is new and
// one of the shown blocks carries it; none otherwise.
std::optional<QString> scrollTargetOnChange(const std::optional<QString>& old, const std::optional<QString>& now,
                                            const QStringList& shownIDs);

// A round paging button over the product page: a chevron in a 44 × 44 circle on the card fill, outlined.
class BuyerPagingButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 44;

    // `step` -1 pages back, 1 forward.
    explicit BuyerPagingButton(int step, QWidget* parent = nullptr);

    int step() const { return m_step; }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_step;
};

// The product page of one pick: the photo column beside a scrolling column of the pick's blocks, round paging
// buttons over both with two picks or more, and the action bar under a hairline. It keeps no state of its own:
// it redraws from the model once per turn after a change, rebuilding only the blocks whose inputs changed, and
// follows refreshed copies of its pick. A change of the highlighted block brings that block to the top.
class BuyerProductView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPhotoWidth = 280;
    static constexpr int kPhotoMaxHeight = 460;
    static constexpr int kScrollMs = 300;

    BuyerProductView(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    // The pick as last drawn: the model's newest copy of the page's pick.
    const CommerceBuyerPick& pick() const { return m_pick; }

    QScrollArea* scrollArea() const { return m_scroll; }
    // The block that `highlightedSection` names, when it is shown; null otherwise.
    QWidget* block(const QString& id) const;
    // The ids of the shown blocks, in page order.
    QStringList shownBlockIDs() const;
    // The paging buttons, null with fewer than two picks.
    BuyerPagingButton* previousButton() const { return m_previous; }
    BuyerPagingButton* nextButton() const { return m_next; }
    QWidget* actionBar() const { return m_actionBar; }
    BuyerDetailSections* detailSections() const { return m_sections; }
    // The running scroll to a block, if any.
    QVariantAnimation* scrollAnimation() const { return m_scrollAnimation; }

    // Redraws now rather than in the next turn.
    void refresh();

private:
    // A place in the page whose content is replaced whole when its inputs change.
    class Slot;

    std::optional<BuyerPickDetail> detail() const;
    std::optional<BuyerPriceHistory> history() const;
    void buildPhotoColumn();
    QWidget* makeHeader();
    QWidget* makeFacts();
    QWidget* makeSpecs(const QStringList& chips);
    QWidget* makePriceHistory(const BuyerPriceHistoryBlock& block);
    void refreshPaging();
    void refreshActionBar();
    void placePagingButtons();
    void scrollToBlock(const QString& id, int attempt = 0);

    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;

    QWidget* m_contentArea;
    Slot* m_photoColumn;
    QScrollArea* m_scroll;
    QWidget* m_column;
    Slot* m_header;
    Slot* m_note;
    Slot* m_facts;
    Slot* m_reasons;
    Slot* m_owners;
    Slot* m_specs;
    Slot* m_stores;
    Slot* m_history;
    BuyerDetailSections* m_sections;
    QWidget* m_actionRow;
    QPointer<QWidget> m_actionBar;
    QPointer<QWidget> m_priceBlock;
    QPointer<BuyerOwnersPeopleRow> m_ownersRow;
    BuyerPagingButton* m_previous = nullptr;
    BuyerPagingButton* m_next = nullptr;
    QVariantAnimation* m_scrollAnimation;

    // What the blocks were last drawn from.
    struct Drawn {
        std::optional<CommerceBuyerPick> pick;
        std::optional<BuyerPickDetail> detail;
        std::optional<BuyerPriceHistoryBlock> history;
        std::optional<QStringList> chips;
        std::optional<bool> paging;
        // The action bar's inputs: the pick, the picks' ids and titles, the selected position, the card's earlier
        // order (its line and the buy button's title follow it) and the purchase the buy button's price is drawn from.
        std::optional<CommerceBuyerPick> barPick;
        std::optional<QStringList> barPicks;
        std::optional<int> barSelected;
        std::optional<EarlierOrder> barEarlier;
        std::optional<ShownPurchase> barShown;
    } m_drawn;
    std::optional<QString> m_seenHighlight;
    OncePerTurn m_redraw{this, [this] { refresh(); }};
};

} // namespace orvane
