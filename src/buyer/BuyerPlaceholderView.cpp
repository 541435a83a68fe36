/*
 * Shows a caption over text lines on a flat fill. The subclass supplies the lines through lines(),
 * and refresh() throws away the old labels and builds one for each line, on each change signal of
 * the model. A null model leaves only the caption and whatever lines() gives.
 */
#include "buyer/BuyerPlaceholderView.h"

#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

// The constructor leaves the lines empty, because the pure virtual lines() can't run before the
// subclass exists. Only the address of `fill` is kept, so it must outlive the view.
BuyerPlaceholderView::BuyerPlaceholderView(BuyerSurfaceModel* model, const QString& caption, const OVColor& fill,
                                           QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_fill(&fill)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addWidget(new BuyerMonoLabel(caption, 10, OVPalette::buyerMuted()));
    m_lines = new QVBoxLayout();
    m_lines->setSpacing(6);
    column->addLayout(m_lines);
    column->addStretch();
    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerPlaceholderView::refresh);
}

void BuyerPlaceholderView::refresh()
{
    // Deleting a layout item leaves its widget alive, so the label goes first.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : lines()) {
        auto* label = new OVLabel(line, OVFonts::sans(13), OVPalette::buyerSecondary());
        label->setWordWrap(true);
        m_lines->addWidget(label);
    }
}

QStringList BuyerPlaceholderView::pickTitles() const
{
    QStringList titles;
    if (m_model) {
        for (const CommerceBuyerPick& pick : m_model->picks())
            titles << shownTitle(pick);
    }
    return titles;
}

void BuyerPlaceholderView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_fill->color());
}

} // namespace orvane
