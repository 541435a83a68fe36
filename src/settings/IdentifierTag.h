#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

// A handle or a platform in a small tag: GeistMono 10 medium in the muted ink on the `tile` fill, in a rounded
// rectangle of radius 4, padded `paddingH` across and 1 up and down; always one line.
class IdentifierTag : public QWidget {
    Q_OBJECT
public:
    IdentifierTag(const QString& text, qreal paddingH, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    qreal m_paddingH;
};

} // namespace orvane
