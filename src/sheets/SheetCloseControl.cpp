/*
 * Sets up a frameless tool button and draws its symbol once at construction and again at each
 * appearance change.
 */
#include "sheets/SheetCloseControl.h"

#include "uikit/AppAppearance.h"
#include "uikit/SymbolImage.h"

#include <QCoreApplication>

namespace orvane {

SheetCloseControl::SheetCloseControl(const OVColor& color, QWidget* parent)
    : QToolButton(parent)
    , m_color(color)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QCoreApplication::translate("orvane::CommercePurchaseSheetView", "Close"));
    setAccessibleName(toolTip());
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    redraw();
    // The icon is a pixmap with its colour already drawn in, so it must be rendered anew. Passing
    // this as context ends the connection with the control.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, [this] { redraw(); });
}

void SheetCloseControl::redraw()
{
    constexpr int kSize = 12;
    setIconSize(QSize(kSize, kSize));
    setIcon(QIcon(symbolPixmap(QStringLiteral("xmark"), m_color.color(), kSize, devicePixelRatioF())));
}

} // namespace orvane
