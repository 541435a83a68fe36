/*
 * Wraps a content widget in a styled scroll area, which takes ownership of it through setWidget().
 */
#include "buyer/BuyerScrollArea.h"

#include "uikit/KitScrollBars.h"

#include <QScrollArea>

namespace orvane {

QScrollArea* buyerScrollArea(QWidget* content)
{
    auto* scroll = new QScrollArea();
    styleScrollBars(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Both fills are turned off after setWidget(), because that call turns on the content's own.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace orvane
