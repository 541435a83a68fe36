#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// One line of text cut to the width it gets, at its end or in its middle. It asks for the whole text's width and
// gives way down to nothing; the whole text stays in `fullText()`.
class ElidedLabel : public OVLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, const OVColor& color, Qt::TextElideMode mode = Qt::ElideRight,
                QWidget* parent = nullptr);

    const QString& fullText() const { return m_full; }
    void setFullText(const QString& text);
    Qt::TextElideMode elideMode() const { return m_mode; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace orvane
