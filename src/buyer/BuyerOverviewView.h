#pragma once

#include "buyer/BuyerSurfaceModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class BuyerChatPill;
class BuyerMonoLabel;
class BuyerNotThisButton;
class BuyerOutlineButton;
class OVButton;
class OVLabel;

// The overview's lists: exact picks first; close picks lead only when there is no exact one.
struct BuyerOverviewLists {
    QList<CommerceBuyerPick> exact;
    QList<CommerceBuyerPick> close;
    QList<CommerceBuyerPick> main;
    std::optional<CommerceBuyerPick> pick; // the first of the main list
    QList<CommerceBuyerPick> rest;         // the main list after it
    bool closeSection = false;             // close picks shown under their own heading

    bool operator==(const BuyerOverviewLists&) const = default;
};

BuyerOverviewLists overviewLists(const QList<CommerceBuyerPick>& picks);
// "1 pick", else the count and " picks".
QString overviewHeading(qsizetype count);
// How many candidates were looked at and left out, when any were.
std::optional<QString> setAsideLine(int rankedCount, qsizetype count);
// A small card's store line: the first "From" fact, else the store shown.
QString overviewStoreLine(const CommerceBuyerPick& pick);

// A clickable product photo with its caption.
class BuyerPhotoButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BuyerPhotoButton(const CommerceBuyerPick& pick, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_photo;
};

// The round cross that sets a pick aside for this search.
class BuyerCrossButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 32;

    explicit BuyerCrossButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
};

// A card outlined in the accent when its pick is the highlighted one, else in the hairline; what lies outside
// its rounded corners is painted in the ground so the photo takes the corners' shape.
class BuyerOverviewCard : public QWidget {
    Q_OBJECT
public:
    BuyerOverviewCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, bool highlighted, qreal radius,
                      QWidget* parent = nullptr);

    const CommerceBuyerPick& pick() const { return m_pick; }
    bool highlighted() const { return m_highlighted; }
    // The mono label over the title, when there is one.
    BuyerMonoLabel* tagLabel() const { return m_tag; }
    QAbstractButton* detailsButton() const { return m_details; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void openPick();

    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
    bool m_highlighted;
    qreal m_radius;
    QWidget* m_frame;
    BuyerMonoLabel* m_tag = nullptr;
    QAbstractButton* m_details = nullptr;
};

// "The pick": the photo, then the title with its price, the facts, the reasons and the actions.
class BuyerOverviewWideCard : public BuyerOverviewCard {
    Q_OBJECT
public:
    BuyerOverviewWideCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, bool highlighted,
                          QWidget* parent = nullptr);

    BuyerNotThisButton* notThisButton() const { return m_notThis; }

private:
    BuyerNotThisButton* m_notThis;
};

// A pick in the grid: its photo and texts open the page; "See details" too; the cross sets it aside.
class BuyerOverviewSmallCard : public BuyerOverviewCard {
    Q_OBJECT
public:
    BuyerOverviewSmallCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, bool highlighted,
                           QWidget* parent = nullptr);

    QAbstractButton* openArea() const { return m_open; }
    // The first reason's claim, when shown.
    QLabel* claimLabel() const { return m_claim; }
    BuyerCrossButton* crossButton() const { return m_cross; }

private:
    QAbstractButton* m_open;
    QLabel* m_claim = nullptr;
    BuyerCrossButton* m_cross;
};

// The last cell of the main grid while more picks are on their way.
class BuyerOverviewPlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 220;

    explicit BuyerOverviewPlaceholder(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Every pick of the search at once: the heading with the set-aside line, "the pick" as a wide card, the others in
// a grid, and the close matches in their own section when there are exact picks too.
class BuyerOverviewView : public QWidget {
    Q_OBJECT
public:
    static const QString kWhyQuestion; // "Why did you set the others aside?"

    BuyerOverviewView(BuyerSurfaceModel* model, QWidget* parent = nullptr);

    // The empty state's text, when it shows.
    OVLabel* emptyText() const { return m_empty; }
    OVLabel* heading() const { return m_heading; }
    OVLabel* setAsideText() const { return m_setAside; }
    QAbstractButton* whyButton() const { return m_why; }
    BuyerOverviewWideCard* wideCard() const { return m_wide; }
    QList<BuyerOverviewSmallCard*> mainCards() const { return m_mainCards; }
    QList<BuyerOverviewSmallCard*> closeCards() const { return m_closeCards; }
    BuyerOverviewPlaceholder* placeholder() const { return m_placeholder; }
    BuyerMonoLabel* closeHeading() const { return m_closeHeading; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown {
        QList<CommerceBuyerPick> picks;
        bool pending = false;
        int rankedCount = 0;
        std::optional<QString> highlighted;
        bool operator==(const Shown&) const = default;
    };

    void refresh();
    void rebuild(const Shown& shown);
    QWidget* headingBlock(const Shown& shown);
    QWidget* grid(const QList<CommerceBuyerPick>& picks, bool placeholder, QList<BuyerOverviewSmallCard*>& cards,
                  const std::optional<QString>& highlighted);
    void setSending(bool sending);

    QPointer<BuyerSurfaceModel> m_model;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    std::optional<Shown> m_shown;
    OVLabel* m_empty = nullptr;
    OVLabel* m_heading = nullptr;
    OVLabel* m_setAside = nullptr;
    QAbstractButton* m_why = nullptr;
    BuyerOverviewWideCard* m_wide = nullptr;
    QList<BuyerOverviewSmallCard*> m_mainCards;
    QList<BuyerOverviewSmallCard*> m_closeCards;
    BuyerOverviewPlaceholder* m_placeholder = nullptr;
    BuyerMonoLabel* m_closeHeading = nullptr;
};

} // namespace orvane
