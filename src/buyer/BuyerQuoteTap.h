#pragma once

#include <QAbstractButton>
#include <QString>

class QGraphicsOpacityEffect;

namespace orvane {

class BuyerSurfaceModel;

// The opacity of quotable content: dimmed while the pointer rests on it.
qreal quoteTapOpacity(bool hovered);

// Makes any content a click target that quotes `text` into the buyer chat: the content's whole rectangle
// takes the click, it dims under the pointer, its tooltip invites the question, and assistive tools see a
// button. The model is not observed; it must outlive the tap.
class BuyerQuoteTap : public QAbstractButton {
    Q_OBJECT
public:
    BuyerQuoteTap(QWidget* content, const QString& text, BuyerSurfaceModel* model, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    const QString& quoteText() const { return m_text; }
    bool isHovered() const { return m_hover; }
    qreal contentOpacity() const { return quoteTapOpacity(m_hover); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHover(bool hover);

    QWidget* m_content;
    QString m_text;
    BuyerSurfaceModel* m_model;
    QGraphicsOpacityEffect* m_dim;
    bool m_hover = false;
};

} // namespace orvane
