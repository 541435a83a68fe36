/*
 * Shows a symbol beside a wrapping message, with both colours chosen once from isError. The look
 * is fixed for the widget's lifetime; only the symbol's pixmap is made again when the appearance
 * changes.
 */
#include "settings/SettingsInlineStatus.h"

#include "uikit/AppAppearance.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/SymbolImage.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace orvane {

namespace {

constexpr qreal kInlineStatusSymbolSize = 11;

} // namespace

InlineStatusLook inlineStatusLook(bool isError)
{
    if (isError)
        return {QStringLiteral("exclamationmark.triangle"), OVPalette::ink(), OVPalette::ink()};
    return {QStringLiteral("checkmark.circle.fill"), OVPalette::live(), OVPalette::inkSecondary()};
}

SettingsInlineStatus::SettingsInlineStatus(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent)
    , m_look(inlineStatusLook(isError))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(6);
    m_message = new OVLabel(message, OVFonts::sans(12), m_look.textColor, this);
    // Wrapping lets a long message grow downwards; the top alignment of both items then keeps the
    // symbol beside the first line.
    m_message->setWordWrap(true);
    m_symbol = new QLabel(this);
    // As tall as the first line of the message, so the symbol sits on its baseline.
    m_symbol->setFixedSize(int(kInlineStatusSymbolSize), QFontMetrics(m_message->font()).height());
    m_symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    // Stretch 1 against the symbol's 0 gives the message all the spare width.
    row->addWidget(m_message, 1, Qt::AlignTop);
    refreshSymbol();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this,
            &SettingsInlineStatus::refreshSymbol);
}

void SettingsInlineStatus::refreshSymbol()
{
    // A pixmap has its colour fixed when drawn, so it must be rendered again to pick up the colour
    // of the new appearance.
    m_symbol->setPixmap(
        symbolPixmap(m_look.symbol, m_look.symbolColor.color(), kInlineStatusSymbolSize, devicePixelRatioF()));
}

} // namespace orvane
