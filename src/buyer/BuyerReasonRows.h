#pragma once

#include "buyer/BuyerTextRuns.h"
#include "commerce/CommerceBuyerPickReason.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace orvane {

class BuyerSurfaceModel;

// The reasons a pick shows: the first three, in the server's order.
QList<CommerceBuyerPickReason> shownReasons(const QList<CommerceBuyerPickReason>& reasons);
// The claim, then three spaces and its source line when the reason has one.
QList<BuyerTextRun> reasonRuns(const CommerceBuyerPickReason& reason, const QDateTime& now);

// A titled list of up to three reasons why a pick fits, each a click target that quotes its claim into the chat.
// Draws nothing at all without reasons.
class BuyerReasonRows : public QWidget {
    Q_OBJECT
public:
    BuyerReasonRows(BuyerSurfaceModel* model, const QList<CommerceBuyerPickReason>& reasons, const QString& title,
                    QWidget* parent = nullptr);

    // The rows' texts, in order.
    QList<BuyerRunsText*> rowTexts() const { return m_rows; }

private:
    QList<BuyerRunsText*> m_rows;
};

} // namespace orvane
