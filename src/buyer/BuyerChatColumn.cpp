#include "buyer/BuyerChatColumn.h"

#include "uikit/OVPalette.h"

namespace orvane {

BuyerChatColumn::BuyerChatColumn(BuyerSurfaceModel* model, QWidget* parent)
    : BuyerPlaceholderView(model, QStringLiteral("Chat"), OVPalette::chatPaper(), parent)
{
    refresh();
}

QStringList BuyerChatColumn::lines() const
{
    QStringList texts;
    if (model()) {
        for (const BuyerSurfaceModel::ChatMessage& line : model()->chat())
            texts << line.text;
    }
    return texts;
}

} // namespace orvane
