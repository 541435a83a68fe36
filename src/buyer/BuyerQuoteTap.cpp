#include "buyer/BuyerQuoteTap.h"

#include "buyer/BuyerSurfaceModel.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace orvane {

qreal quoteTapOpacity(bool hovered)
{
    return hovered ? 0.8 : 1.0;
}

BuyerQuoteTap::BuyerQuoteTap(QWidget* content, const QString& text, BuyerSurfaceModel* model, QWidget* parent)
    : QAbstractButton(parent)
    , m_content(content)
    , m_text(text)
    , m_model(model)
    , m_dim(new QGraphicsOpacityEffect()) // the content owns it once installed
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The whole rectangle is ours to click, whatever the content would do with the mouse.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An effect renders through an offscreen pixmap: only while it shows.
    m_dim->setOpacity(quoteTapOpacity(true));
    m_dim->setEnabled(false);
    content->setGraphicsEffect(m_dim);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Ask about this in the chat"));
    setAccessibleName(text);
    setSizePolicy(content->sizePolicy());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->quote(m_text);
    });
}

void BuyerQuoteTap::enterEvent(QEnterEvent* event)
{
    setHover(true);
    QAbstractButton::enterEvent(event);
}

void BuyerQuoteTap::leaveEvent(QEvent* event)
{
    setHover(false);
    QAbstractButton::leaveEvent(event);
}

void BuyerQuoteTap::paintEvent(QPaintEvent*)
{
    // The content draws itself.
}

void BuyerQuoteTap::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_dim->setEnabled(hover);
}

} // namespace orvane
