#include "buyer/BuyerSurfaceView.h"

#include "buyer/BuyerKeyRouter.h"
#include "buyer/BuyerSurfaceModel.h"
#include "foundation/queue/GuiTurn.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

BuyerSurfaceView::BuyerSurfaceView(BuyerSurfaceModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("buyer.surface"));
    registerBundledFonts();

    m_spinner = new OVSpinner(OVSpinner::kSmallSize);
    m_loading = new OVLabel(QString(), OVFonts::sans(12), OVPalette::buyerMuted());
    m_loading->setObjectName(QStringLiteral("buyer.loading"));
    m_failure = new OVLabel(QString(), OVFonts::sans(12), OVPalette::ink());
    m_failure->setObjectName(QStringLiteral("buyer.failure"));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);

    auto* loadingRow = new QHBoxLayout();
    loadingRow->setSpacing(8);
    loadingRow->addStretch();
    loadingRow->addWidget(m_spinner);
    loadingRow->addWidget(m_loading);
    loadingRow->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch();
    column->addLayout(loadingRow);
    column->addWidget(m_failure);
    column->addStretch();

    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerSurfaceView::scheduleRefresh);
    refresh();
}

QString BuyerSurfaceView::loadingText(const QString& query)
{
    return QStringLiteral("Finding the picks for “") + query + QStringLiteral("”…");
}

void BuyerSurfaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Safe each time: the router is installed once per process.
    BuyerKeyRouter::install();
}

void BuyerSurfaceView::scheduleRefresh()
{
    // One refresh per turn of the event loop, however many changes it brought.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    runInLaterGuiTurn(QPointer<QObject>(this), [this] {
        m_refreshPending = false;
        refresh();
    });
}

void BuyerSurfaceView::refresh()
{
    using Kind = BuyerSurfaceModel::Phase::Kind;
    const Kind kind = m_model ? m_model->phase().kind : Kind::loading;
    const bool loading = kind == Kind::loading;
    m_spinner->setVisible(loading);
    m_loading->setVisible(loading);
    m_loading->setText(m_model ? loadingText(m_model->query()) : QString());
    m_failure->setVisible(kind == Kind::failed);
    m_failure->setText(kind == Kind::failed ? m_model->phase().message : QString());
}

} // namespace orvane
