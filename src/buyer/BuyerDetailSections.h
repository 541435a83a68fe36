#pragma once

#include "buyer/BuyerEntrance.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/CommerceBuyerPick.h"
#include "foundation/queue/OncePerTurn.h"
#include "uikit/OVPalette.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace orvane {

class BuyerSurfaceModel;
class OVParagraph;

// The product page's detail sections, by the id the page scrolls to and the model highlights.
namespace BuyerSectionID {
inline const QString about = QStringLiteral("about");
inline const QString owners = QStringLiteral("owners_more");
inline const QString against = QStringLiteral("against");
inline const QString beforeYouBuy = QStringLiteral("before_you_buy");
} // namespace BuyerSectionID

// Which sections a detail fills, in page order, and whether the waiting line stands below them.
struct BuyerVisibleSections {
    QStringList ids;
    bool waiting = false;

    bool operator==(const BuyerVisibleSections&) const = default;
};

// `loading`: the detail is being fetched; `pending`: the loaded detail says the server is still reading the page.
BuyerVisibleSections visibleSections(const std::optional<BuyerPickDetail>& detail, bool loading, bool pending);

// One "Before you buy" item; `value` is what a click quotes.
struct BuyerBeforeItem {
    QString label;
    QString value;
    std::optional<QString> sub;

    bool operator==(const BuyerBeforeItem&) const = default;
};

// Returns, delivery, warranty and what is in the box, each only when its text is not empty.
QList<BuyerBeforeItem> beforeYouBuyItems(const BuyerBeforeYouBuy& before);

// The comparison's columns: the first two earlier purchases, then the pick itself when it is among the rows.
QList<BuyerAgainstRow> comparisonColumns(const BuyerAgainstWhatYouHad& against);
// The comparison's rows: the keys the server names, else the price alone.
QStringList figureKeys(const BuyerAgainstWhatYouHad& against);
// The price in its currency, or the figure exactly as sent; "—" when the row has neither.
QString comparisonCell(const BuyerAgainstRow& row, const QString& key);

// "+" for a theme marked exactly "+", else the minus sign, with the colours of its chip.
QString themeSign(const QString& sign);
const OVColor& themeSignColor(const QString& sign);
const OVColor& themeSignTint(const QString& sign);
// "  · 42%" for a share of 0.42; empty when the share gives no percentage.
QString shareText(const std::optional<double>& share);

// A titled section of the product page: the label column at a fixed width, the content beside it; where the page is
// too narrow for a content that needs `roomNeeded` across (a table, a row of items), the title goes above it and the
// content has the whole width. Its rectangle reaches 10 beyond the content on every side so that a highlight has room
// without moving anything.
class BuyerSectionFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBleed = 10;

    BuyerSectionFrame(const QString& id, const QString& title, int labelWidth, QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    // The content and subtitle are replaced whole; the frame, and with it its entrance, stays.
    void setContent(QWidget* content, const std::optional<QString>& subtitle, int roomNeeded = 0);
    QWidget* content() const { return m_content; }
    OVParagraph* subtitle() const { return m_subtitle; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);
    // The title stands above the content (at this width, for the second).
    bool isStacked() const { return m_stacked; }
    bool stacksAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeFor(int width);

    QString m_id;
    int m_labelWidth;
    int m_roomNeeded = 0;
    bool m_stacked = false;
    QWidget* m_labels;
    OVParagraph* m_subtitle = nullptr;
    QWidget* m_content = nullptr;
    bool m_highlighted = false;
};

// The detail sections of one pick's product page and the waiting line below them, drawn afresh from the model.
// A section that stays on the page keeps its widget, so its entrance plays once per appearance. The widget's own
// margins are the frames' highlight room: the page places it 10 further out on every side.
class BuyerDetailSections : public QWidget {
    Q_OBJECT
public:
    BuyerDetailSections(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, int labelWidth,
                        BuyerEntrance::Timing timing = BuyerEntrance::Timing::live(), QWidget* parent = nullptr);

    // The frame of a section on the page, by id; null when it is not shown.
    BuyerSectionFrame* section(const QString& id) const;
    // The shown sections' ids, in order.
    QStringList sectionIDs() const;
    QLabel* waitingLine() const { return m_waiting; }

    // Redraws now rather than in the next turn.
    void refresh();

private:
    // What the section's content needs across to sit beside its title; 0 for any width.
    static int roomNeeded(const QString& id, const BuyerPickDetail& detail);
    std::optional<BuyerPickDetail> detail() const;
    QWidget* makeContent(const QString& id, const BuyerPickDetail& detail);

    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
    int m_labelWidth;
    BuyerEntrance::Timing m_timing;
    QHash<QString, BuyerEntrance*> m_entrances;
    std::optional<BuyerPickDetail> m_drawn; // the detail the contents show
    QLabel* m_waiting;
    OncePerTurn m_redraw{this, [this] { refresh(); }};
};

} // namespace orvane
