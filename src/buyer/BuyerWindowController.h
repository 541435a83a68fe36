#pragma once

#include "buyer/BuyerSurfaceModel.h"
#include "engine/Suggestion.h"
#include "platform/Analytics.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvane {

class ActivationPolicy;
class BuyerSurfaceView;

// Owns the one buyer window. Each purchase request worked out there comes through `open`: a new model for the
// request, shown in the window (made the first time, reused while it is open, the older model stopped first), then
// started. A window the user is using (in the middle of buying, a chat under way, a pick chosen) is never reused: it
// is set aside as it is, and the request gets a new window beside it. Closing a window stops its model and releases
// both. GUI thread only.
class BuyerWindowController : public QObject {
public:
    struct Deps {
        // What each new model talks to; asked at each open, so a controller never opened touches no client.
        std::function<BuyerSurfaceModel::Deps()> modelDeps;
        // The visible area of the main screen; none without a screen.
        std::function<std::optional<QRect>()> mainScreenVisibleArea;
        std::function<void(const QString& event, const AnalyticsProperties& properties)> capture;
        // The application delegate's purchase search; does nothing without a delegate.
        std::function<void(const QString& text, const QString& source, int attempt)> promptPurchaseSearch;
        ActivationPolicy* policy = nullptr;

        static Deps live();
    };

    explicit BuyerWindowController(Deps deps = Deps::live());
    ~BuyerWindowController() override;

    virtual void open(const Suggestion& suggestion, const QString& query, const QString& source);
    // Shows `model` in the window, stopping and releasing the one shown before.
    void present(std::unique_ptr<BuyerSurfaceModel> model);
    // The window is closing: stops the model and lets both go.
    void windowWillClose();

    QWidget* window() const { return m_window; }
    BuyerSurfaceModel* model() const { return m_model; }
    // The windows set aside, oldest first.
    QList<QWidget*> windowsAside() const;

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<BuyerWindowController> shared();
    static std::shared_ptr<BuyerWindowController> setShared(std::shared_ptr<BuyerWindowController> controller);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeWindow();
    void setContent(BuyerSurfaceModel* model);
    // Closes the window that shows `made`, set aside or not; false when none does.
    bool closeFor(const BuyerSurfaceModel* made);
    bool shows(const BuyerSurfaceModel* made) const;
    // The window and model shown become a window aside; the next model gets a new window.
    void setAside();
    void asideWillClose(QWidget* window);

    struct Aside {
        QPointer<QWidget> window;
        QPointer<BuyerSurfaceModel> model;
    };

    Deps m_deps;
    QPointer<QWidget> m_window;
    QPointer<BuyerSurfaceModel> m_model;
    QPointer<BuyerSurfaceView> m_view;
    QList<Aside> m_asides;
};

} // namespace orvane
