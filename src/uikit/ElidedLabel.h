#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// One line of kit text that gives up width by eliding (in the middle unless told otherwise: ends of names, middles
// of addresses) instead of growing its row. `text()` stays the whole text; `shownText()` is what fits. While cut, the
// whole text is its tool tip, unless it was given a tool tip of its own.
class ElidedLabel : public OVLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, const OVColor& color, Qt::TextElideMode mode = Qt::ElideMiddle,
                QWidget* parent = nullptr);

    QString shownText() const;
    bool isElided() const { return shownText() != text(); }
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace orvane
