#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "sheets/BasketPresentation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class BasketLineRow;
class BasketPurchaseSheetModel;
class OVButton;
class OVLabel;
class OVParagraph;
class OVSpinner;

// The footer's action bar over the lines' statuses, the number of ready lines and the texting handle (none while
// texting is not available).
struct BasketActionBarState {
    QString summary;
    bool progressShown = false;
    std::optional<QString> sendTitle; // the send button is there only with a title
    bool sendEnabled = false;
    QString openTitle;
    bool openEnabled = false;

    static BasketActionBarState of(const QList<BasketPresentation::LineStatus>& statuses, qsizetype readyCount,
                                   bool isWorking, const std::optional<QString>& textingHandle);
};

// The content of the basket sheet's window: a header, one row per line, and a footer with the last action's
// message, the action bar and a footnote. Observes the model without keeping it alive and redraws once per
// event-loop turn of changes; rows and controls change in place.
class BasketPurchaseSheetView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kMinimumHeight = 320;
    static constexpr int kDividerIndent = 44;

    explicit BasketPurchaseSheetView(const std::shared_ptr<BasketPurchaseSheetModel>& model, QWidget* parent = nullptr);

    std::shared_ptr<BasketPurchaseSheetModel> model() const { return m_model.lock(); }

    // "Send to my phone (••4567)".
    static QString sendToPhoneTitle(const QString& handle);

    // Redraws now from the model, reading the session for the send button afresh.
    void refresh();

    // The rows in their order, and the divider above each (null above the first).
    QList<BasketLineRow*> rows() const;
    QWidget* dividerAbove(const BasketLineRow* row) const;
    QWidget* rowList() const { return m_list; }

    const BasketActionBarState& actionBarShown() const { return m_bar; }
    QAbstractButton* closeButton() const;
    QAbstractButton* openButton() const;
    // Null while not shown.
    QAbstractButton* sendButton() const;
    QWidget* progressIndicator() const;
    OVParagraph* messageText() const; // null without a message
    QLabel* titleLabel() const;
    QLabel* summaryLabel() const;
    QLabel* footnoteLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        BasketLineRow* row = nullptr;
        QWidget* divider = nullptr;
    };

    QWidget* makeHeader(const QString& title);
    QWidget* makeFooter();
    void refreshRows(const BasketPurchaseSheetModel& model);
    void refreshFooter(const BasketPurchaseSheetModel& model);
    void close();

    std::weak_ptr<BasketPurchaseSheetModel> m_model;
    OncePerTurn m_redraw;
    BasketActionBarState m_bar;
    QStringList m_order;
    QHash<QString, Entry> m_entries;

    OVLabel* m_title = nullptr;
    QAbstractButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    OVParagraph* m_message = nullptr;
    OVLabel* m_summary = nullptr;
    OVSpinner* m_spinner = nullptr;
    OVButton* m_send = nullptr;
    OVButton* m_open = nullptr;
    OVLabel* m_footnote = nullptr;
};

} // namespace orvane
