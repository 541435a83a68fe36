#pragma once

#include "commerce/CommerceCards.h"
#include "platform/Analytics.h"
#include "platform/gui/ActivationPolicy.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class MomentPurchaseSheetModel;

// The reorder window: frameless and see-through around the card its view draws, moved by dragging that card. It
// tells its owner when it closes and is not deleted by closing.
class MomentPurchaseSheetWindow : public QWidget {
public:
    explicit MomentPurchaseSheetWindow(std::function<void(MomentPurchaseSheetWindow*)> onClosing);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(MomentPurchaseSheetWindow*)> m_onClosing;
};

// The reorder window of a restock card: showing it closes any open one and opens "Reorder" for the card. While it
// is open the application counts as a regular one; the policy from before comes back when it closes.
class MomentPurchaseSheetController : public QObject {
public:
    struct Dependencies {
        // A new window's model; the live one talks to the shared engine client.
        std::function<std::unique_ptr<MomentPurchaseSheetModel>(const RestockCard&)> makeModel;
        std::function<void(const QString& name, const AnalyticsProperties& properties)> capture;

        static Dependencies live();
    };

    static constexpr int kMinimumHeight = 380;

    explicit MomentPurchaseSheetController(Dependencies dependencies = Dependencies::live(), QObject* parent = nullptr);
    ~MomentPurchaseSheetController() override;

    virtual void show(const RestockCard& card);

    MomentPurchaseSheetWindow* window() const { return m_window.get(); }
    MomentPurchaseSheetModel* model() const { return m_model.get(); }
    const std::optional<ActivationPolicy::Policy>& priorActivationPolicy() const { return m_priorActivationPolicy; }

    // The window for a view of `fittingHeight`: the reorder width, at least the minimum height.
    static QSize windowSize(int fittingHeight);

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<MomentPurchaseSheetController> shared();
    static std::shared_ptr<MomentPurchaseSheetController> setShared(
        std::shared_ptr<MomentPurchaseSheetController> controller);

private:
    void windowWillClose(MomentPurchaseSheetWindow* window);

    Dependencies m_dependencies;
    std::unique_ptr<MomentPurchaseSheetWindow> m_window;
    std::unique_ptr<MomentPurchaseSheetModel> m_model;
    std::optional<ActivationPolicy::Policy> m_priorActivationPolicy;
};

} // namespace orvane
