#pragma once

#include "platform/Analytics.h"
#include "sheets/AsideWindows.h"
#include "sheets/BasketPurchaseSheetModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvane {

class BasketPurchaseSheetView;

// The basket sheet's window: fixed size, on the paper colour, kept when closed until its controller lets it go.
class BasketPurchaseSheetWindow : public QWidget {
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 560;

    explicit BasketPurchaseSheetWindow(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows several items of one purchase request in the basket sheet: owns its window and model, reports the opening
// and closes the sheet when its model asks. One for the whole application.
class BasketPurchaseSheetController : public QObject {
public:
    struct Dependencies {
        // A new sheet's model; the live one talks to the shared engine client.
        std::function<std::shared_ptr<BasketPurchaseSheetModel>(const QList<BasketItem>&, const QString& title)>
            makeModel;
        std::function<void(const QString& name, const AnalyticsProperties& properties)> capture;

        static Dependencies live();
    };

    explicit BasketPurchaseSheetController(Dependencies dependencies = Dependencies::live(), QObject* parent = nullptr);
    ~BasketPurchaseSheetController() override;

    // Closes an open basket window and shows a new one for the items. A window where the user is in the middle of
    // buying is not closed: it is set aside as it is, and the new one opens beside it.
    virtual void show(const QList<BasketItem>& items, const QString& title);
    virtual void close();

    BasketPurchaseSheetWindow* window() const { return m_window.get(); }
    const std::shared_ptr<BasketPurchaseSheetModel>& model() const { return m_model; }
    // The windows set aside and still open, oldest first.
    QList<QWidget*> windowsAside() const;

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<BasketPurchaseSheetController> shared();
    static std::shared_ptr<BasketPurchaseSheetController> setShared(
        std::shared_ptr<BasketPurchaseSheetController> controller);

private:
    // The window and model shown become a window aside; its model closes that window from now on.
    void setAside();

    Dependencies m_dependencies;
    std::unique_ptr<BasketPurchaseSheetWindow> m_window;
    std::shared_ptr<BasketPurchaseSheetModel> m_model;
    AsideWindows<BasketPurchaseSheetWindow, std::shared_ptr<BasketPurchaseSheetModel>> m_asides;
};

} // namespace orvane
