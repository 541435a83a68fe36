#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// One line of kit text that gives up width by eliding (in the middle unless told otherwise) instead of growing
// its row. `text()` stays the whole text; `shownText()` is what fits.
class ElidedLabel : public OVLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, const OVColor& color,
                Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace orvane
