#pragma once

#include "buyer/BuyerPlaceholderView.h"

namespace orvane {

// The chat with the shopping agent. This form lists the chat's lines until the column is drawn in full.
class BuyerChatColumn : public BuyerPlaceholderView {
    Q_OBJECT
public:
    BuyerChatColumn(BuyerSurfaceModel* model, QWidget* parent = nullptr);

    // The input's focus state, fresh with each column: unfocused.
    bool inputFocused() const { return m_inputFocused; }

protected:
    QStringList lines() const override;

private:
    bool m_inputFocused = false;
};

} // namespace orvane
