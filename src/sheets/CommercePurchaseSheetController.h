#pragma once

#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"
#include "platform/Analytics.h"
#include "sheets/AsideWindows.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

class CommercePurchaseSheetModel;
class CommercePurchaseSheetView;

// The window of one commerce purchase sheet: reports when it is about to close, whatever closes it, and stays
// alive after closing until its controller lets it go.
class CommercePurchaseSheetWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 680;

    CommercePurchaseSheetWindow();

signals:
    void aboutToClose();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Shows one purchase, given as a suggestion, in the commerce purchase sheet and takes it to checkout: owns the
// sheet's window and model, lets Left and Right page through the options, reports the sheet's opening and closing,
// and closes it when its model asks. One for the whole application.
class CommercePurchaseSheetController : public QObject {
    Q_OBJECT
public:
    using Prepared = std::pair<CommerceIntent, CommercePrepareResponse>;

    struct Dependencies {
        // A new sheet's model; the live one talks to the shared engine client.
        std::function<std::unique_ptr<CommercePurchaseSheetModel>(const Suggestion&)> makeModel;
        // Where the sheet's events go (the application's capture), handed to its models too.
        std::function<void(const QString& name, const AnalyticsProperties& properties)> capture;

        static Dependencies live();
    };

    explicit CommercePurchaseSheetController(Dependencies dependencies = Dependencies::live(),
                                             QObject* parent = nullptr);
    ~CommercePurchaseSheetController() override;

    // The shared controller, made on first use; tests install their own with setShared (null restores the live one).
    static std::shared_ptr<CommercePurchaseSheetController> shared();
    static std::shared_ptr<CommercePurchaseSheetController> setShared(
        std::shared_ptr<CommercePurchaseSheetController> controller);

    // Opens a sheet for `suggestion`; an open sheet is closed first, unless the user is in the middle of buying there:
    // that one is set aside as it is, and the new one opens beside it. With `prepared`, the sheet starts from that
    // intent and reply (asking again for `candidateID` when given, or always with `reselect`); without, it creates
    // and prepares the intent itself.
    virtual void show(const Suggestion& suggestion, const QString& source, const std::optional<Prepared>& prepared,
                      const std::optional<QString>& candidateID = std::nullopt, bool reselect = false);
    // Closes the sheet when it shows the intent `intentID`.
    virtual void closeIfShowing(const QString& intentID);
    virtual void close();

    CommercePurchaseSheetWindow* window() const { return m_window.get(); }
    CommercePurchaseSheetModel* model() const;
    CommercePurchaseSheetView* view() const;
    // The windows set aside and still open, oldest first.
    QList<QWidget*> windowsAside() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void removeKeyMonitor();
    void installKeyMonitor();
    void reportOpened(CommercePurchaseSheetWindow& window, CommercePurchaseSheetModel& model, const QString& source);
    // Lets the sheet go: the window and, with it, its view and model, once the event loop is back.
    void release();
    // The sheet shown becomes a sheet aside, which its model closes from now on.
    void setAside();

    Dependencies m_dependencies;
    std::unique_ptr<CommercePurchaseSheetWindow> m_window;
    // Owned by the window, deleted after its view.
    QPointer<CommercePurchaseSheetModel> m_model;
    QPointer<CommercePurchaseSheetView> m_view;
    bool m_keyMonitor = false;
    // Each model is owned by its window.
    AsideWindows<CommercePurchaseSheetWindow, QPointer<CommercePurchaseSheetModel>> m_asides;
};

} // namespace orvane
