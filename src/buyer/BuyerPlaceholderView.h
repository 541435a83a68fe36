#pragma once

#include "buyer/BuyerSurfaceModel.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvane {

class OVColor;

// The plain stand-in of a buyer screen that is not drawn yet: a caption over a few lines of the model's text, on a
// fill of its own. It observes the model like the screen it stands for.
class BuyerPlaceholderView : public QWidget {
    Q_OBJECT
public:
    BuyerPlaceholderView(BuyerSurfaceModel* model, const QString& caption, const OVColor& fill, QWidget* parent);

    BuyerSurfaceModel* model() const { return m_model; }

protected:
    // The lines under the caption, read afresh on every change of the model.
    virtual QStringList lines() const = 0;
    // The titles of the model's picks, in order.
    QStringList pickTitles() const;
    void refresh();
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<BuyerSurfaceModel> m_model;
    QVBoxLayout* m_lines;
    const OVColor* m_fill;
};

} // namespace orvane
