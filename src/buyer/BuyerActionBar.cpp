/*
 * Builds the row of buttons for one pick and, on each resize, decides which of its two optional
 * parts fit. The constructor lays everything out from left to right and leaves a member null when
 * its part does not apply, such as the store button without a target or the buy button without a
 * readable price. Click handlers keep a guarded pointer to the model and copies of the values they
 * need, so they do not depend on the constructor's arguments living on. fitToWidth then measures
 * the fixed parts and gives what is left to the store's note first and the key hint second.
 */
#include "buyer/BuyerActionBar.h"

#include "buyer/BuyerBuyAgain.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerForYouState.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerStoreList.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "commerce/ReadablePrice.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KbdChip.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kCurrentDotWidth = 18;
constexpr int kDotWidth = 6;
// Caps the note both as the widget's maximum width and in disclosureWidth, so the room set aside
// matches the room it can take.
constexpr int kDisclosureWidth = 170;

// A short upright rule between "Not this" and the dots.
QWidget* divider()
{
    // The holder carries the side margins, which makes the divider 4 + 1 + 4 = 9 wide in the row
    // while the rule itself stays 1 wide.
    auto* holder = new QWidget();
    auto* row = bareLayout(new QHBoxLayout(holder), 0);
    row->setContentsMargins(4, 0, 4, 0);
    auto* rule = new HairlineDivider(OVPalette::buyerRule());
    rule->setFixedSize(1, 22);
    row->addWidget(rule);
    return holder;
}

QWidget* keyHintRow()
{
    auto* hint = new QWidget();
    auto* row = bareLayout(new QHBoxLayout(hint), 4);
    row->setContentsMargins(6, 0, 0, 0);
    row->addWidget(new KbdChip(QStringLiteral("←")), 0, Qt::AlignVCenter);
    row->addWidget(new KbdChip(QStringLiteral("→")), 0, Qt::AlignVCenter);
    row->addWidget(new OVLabel(QStringLiteral("or swipe"), OVFonts::sans(11), OVPalette::inkMuted()), 0,
                   Qt::AlignVCenter);
    return hint;
}

} // namespace

std::optional<int> pickDotStep(const QList<CommerceBuyerPick>& picks, std::optional<int> selectedIndex,
                               const QString& dotPickID)
{
    // With picks a, b, c, d and position 1 selected, the dot of d gives 3 - 1 = 2 and the dot of a
    // gives -1. The first match settles the answer, even when an id occurs twice.
    for (qsizetype i = 0; i < picks.size(); ++i) {
        if (picks.at(i).id() != dotPickID)
            continue;
        // Without a selection there is no distance to measure, and a step of 0 is reported as none
        // so the caller does not page.
        if (!selectedIndex || *selectedIndex == i)
            return std::nullopt;
        return int(i) - *selectedIndex;
    }
    return std::nullopt;
}

QString storeButtonLabel(const QString& store)
{
    return QStringLiteral("Open at ") + store + QStringLiteral(" ↗");
}

BuyerPickDot::BuyerPickDot(const CommerceBuyerPick& pick, bool current, QWidget* parent)
    : QAbstractButton(parent)
    , m_pickID(pick.id())
    , m_current(current)
{
    setAccessibleName(shownTitle(pick));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // paintEvent looks the colours up each time, so a repaint is all an appearance change needs.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

QSize BuyerPickDot::sizeHint() const
{
    // The height is 6 + 2 * 8 = 22, and all of it takes the click though only the middle 6 are
    // painted.
    return QSize(m_current ? kCurrentDotWidth : kDotWidth, kHeight + 2 * kPadding);
}

void BuyerPickDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred on the real height: at 22 the capsule starts at (22 - 6) / 2 = 8.
    const QRectF dot(0, (height() - kHeight) / 2.0, width(), kHeight);
    p.fillPath(capsule(dot), (m_current ? OVPalette::accent() : OVPalette::buyerRule()).color());
}

BuyerActionBar::BuyerActionBar(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
{
    // The model may be null from the start or go away while the bar is still up. Without one the
    // bar gets no dots and no earlier order.
    QPointer<BuyerSurfaceModel> owner = model;
    auto* row = bareLayout(new QHBoxLayout(this), 10);

    m_notThis = new BuyerNotThisButton(model, pick, 40);
    row->addWidget(m_notThis, 0, Qt::AlignVCenter);
    row->addWidget(divider(), 0, Qt::AlignVCenter);

    auto* dots = new QWidget();
    auto* dotRow = bareLayout(new QHBoxLayout(dots), 5);
    const QList<CommerceBuyerPick> picks = model ? model->picks() : QList<CommerceBuyerPick>{};
    for (const CommerceBuyerPick& each : picks) {
        auto* dot = new BuyerPickDot(each, each.id() == pick.id());
        // Copied because the handler outlives the loop's reference. It keeps the id and not the
        // position, which can go stale.
        const QString id = each.id();
        connect(dot, &QAbstractButton::clicked, this, [owner, id] {
            if (!owner)
                return;
            // Positions are read at the click: the picks may have moved since the bar was built.
            if (const std::optional<int> step = pickDotStep(owner->picks(), owner->selectedIndex(), id))
                owner->page(*step, QStringLiteral("dot"));
        });
        dotRow->addWidget(dot, 0, Qt::AlignVCenter);
        m_dots.append(dot);
    }
    row->addWidget(dots, 0, Qt::AlignVCenter);

    m_keyHint = keyHintRow();
    // An explicit minimum replaces the one the hint's own layout asks for. Otherwise the hint
    // would hold the bar open and it could never get narrow enough for fitToWidth to hide it.
    m_keyHint->setMinimumWidth(1);
    row->addWidget(m_keyHint, 0, Qt::AlignVCenter);
    // The row's spacing on either side already keeps the gap above its minimum of 8.
    row->addStretch(1);

    const QString title = shownTitle(pick);
    m_ask = new BuyerOutlineButton(QStringLiteral("Ask in chat"), 40, [owner, title] {
        if (owner)
            owner->quote(title);
    });
    row->addWidget(m_ask, 0, Qt::AlignVCenter);

    if (const std::optional<BuyerOpenTarget> target = openTarget(pick, std::nullopt)) {
        if (!target->disclosure.isEmpty()) {
            m_disclosure = buyerParagraph(target->disclosure, OVFonts::sans(10), OVPalette::buyerMuted(), 0, 2);
            m_disclosure->setAlignment(Qt::AlignRight);
            m_disclosure->setMaximumWidth(kDisclosureWidth);
            // Its room is decided by fitToWidth: the bar's least width leaves it out.
            m_disclosure->setMinimumWidth(1);
            row->addWidget(m_disclosure, 0, Qt::AlignVCenter | Qt::AlignRight);
        }
        // The target lives only inside this block, so the handler takes its own copy of the link.
        const QString link = target->link;
        m_store = new BuyerOutlineButton(storeButtonLabel(target->store), 40,
                                         [owner, link] { openStoreLink(owner, link); });
        row->addWidget(m_store, 0, Qt::AlignVCenter);
    }

    const std::optional<EarlierOrder> earlier = model ? model->earlierOrder() : std::nullopt;
    // An earlier order can only have come from a model, so the dereference is reached only when
    // there is one.
    if (OVLabel* ordered = earlier ? earlierOrderLabel(*model) : nullptr)
        row->addWidget(ordered, 0, Qt::AlignVCenter);
    // The sentence takes the buy button's place and ends the row, so m_buy stays null and callers
    // of buyButton() must allow for that.
    if (!pickPriceReadable(pick)) {
        row->addWidget(priceUnreadableLabel(), 0, Qt::AlignVCenter);
        return;
    }
    const ShownPurchase shown = model ? model->shownPurchase(pick) : buyerShownPurchase(pick);
    // The label is fixed when the bar is built, but pressBuy asks the model for the earlier order
    // again at the press. window() is also read then, since the bar may not be placed in its
    // window yet while it is being built.
    m_buy = new BuyerBuyButton(buyLabel(shown, earlier), 46, [this, owner, pick] {
        if (owner)
            pressBuy(*owner, pick, window());
    });
    row->addWidget(m_buy, 0, Qt::AlignVCenter);
}

void BuyerActionBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToWidth(event->size().width());
}

int BuyerActionBar::disclosureWidth() const
{
    // A hint of 120 gives 120 and one of 240 gives 170; without a note the width is 0.
    return m_disclosure ? std::min(kDisclosureWidth, m_disclosure->sizeHint().width()) : 0;
}

void BuyerActionBar::fitToWidth(int width)
{
    // The cast relies on the constructor having given the bar a QHBoxLayout; another kind of
    // layout would need this changed.
    auto* row = static_cast<QBoxLayout*>(layout());
    const int spacing = row->spacing();
    // What every other item asks for, the gap's spacing included.
    int needed = 0;
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        QWidget* widget = item->widget();
        // The two optional parts are left out of the sum, since it is their room that is being
        // worked out.
        if (widget == m_keyHint || (m_disclosure && widget == m_disclosure))
            continue;
        // A widget's own hint: one just placed counts as hidden to the layout until it is shown, a turn later.
        needed += widget ? widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).width()
                         : item->sizeHint().width();
        ++items;
    }
    // The stretch counts as an item of width 0. With a store and a buy button and no earlier order
    // there are 7 items, so a spacing of 10 adds 60.
    needed += spacing * std::max(0, items - 1);
    // Goes negative when the bar is narrower than its fixed parts, and then both optional parts
    // are hidden.
    const int room = width - needed;
    const int note = m_disclosure ? disclosureWidth() + spacing : 0;
    const bool showNote = m_disclosure && room >= note;
    // The hint must fit beside the note, so it never shows while a note is hidden. With a room of
    // 200, a note of 170 + 10 fits, but a hint of 90 would need 90 + 10 + 180 = 280 and stays
    // hidden.
    const bool showHint = room >= m_keyHint->sizeHint().width() + spacing + note;
    if (m_disclosure)
        m_disclosure->setVisible(showNote);
    m_keyHint->setVisible(showHint);
}

} // namespace orvane
