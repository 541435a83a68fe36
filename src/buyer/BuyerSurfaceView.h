#pragma once

#include <QPointer>
#include <QWidget>

namespace orvane {

class BuyerSurfaceModel;
class OVLabel;
class OVSpinner;

// The buyer window's root view. This form shows the loading line while the model sets up and the failure message
// when it could not; the screens come in with the full root. Installs the key and swipe router when first shown.
class BuyerSurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit BuyerSurfaceView(BuyerSurfaceModel* model, QWidget* parent = nullptr);

    BuyerSurfaceModel* model() const { return m_model; }
    // "Finding the picks for “<query>”…"
    static QString loadingText(const QString& query);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    QPointer<BuyerSurfaceModel> m_model;
    OVSpinner* m_spinner = nullptr;
    OVLabel* m_loading = nullptr;
    OVLabel* m_failure = nullptr;
    bool m_refreshPending = false;
};

} // namespace orvane
