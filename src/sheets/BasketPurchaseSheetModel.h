#pragma once

#include "commerce/CommerceBasketLink.h"
#include "engine/Suggestion.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "sheets/BasketPresentation.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class CommercePurchaseSheetModel;
class EngineClient;

// One item handed to the basket sheet.
struct BasketItem {
    Suggestion suggestion;
    std::function<void()> remove; // run on the GUI thread when the user removes the line; dismisses its card
};

// Several items of one purchase request taken through checkout together: each line finds its item with its own
// checkout model; the ready lines' carts are then opened in the browser or texted to the user's phone. GUI thread
// only. Made by `make` and shared: replies hold it weakly, a texting batch strongly until its last text reports.
class BasketPurchaseSheetModel : public QObject, public std::enable_shared_from_this<BasketPurchaseSheetModel> {
    Q_OBJECT
public:
    struct Line {
        QString id; // the suggestion's id
        BasketItem item;
        std::shared_ptr<CommercePurchaseSheetModel> sheet;
        std::optional<QString> runID; // the run this basket started for the line, reused by later actions

        BasketPresentation::LineStatus status() const;
    };
    using LinePtr = std::shared_ptr<Line>;

    // What the model talks to; tests build their own.
    struct Dependencies {
        EngineClient* client = nullptr;
        std::function<std::unique_ptr<CommercePurchaseSheetModel>(const Suggestion&)> makeSheet;
        // The signed-in user id, read afresh from the session file at each call.
        std::function<std::optional<QString>()> signedInAccount;
        // Whether a text can go out for the account now (its switch on, a phone handle, a reachable phone).
        std::function<bool(const std::optional<QString>& account)> textingEnabled;
        std::function<QString(const std::optional<QString>& account)> textingHandle;
        // Sends one text through the user's phone; the completion runs on the GUI thread.
        std::function<void(const QString& text, const QString& handle, PurchaseLinkDelivery::SendCompletion)> send;

        static Dependencies live();
    };

    static std::shared_ptr<BasketPurchaseSheetModel> make(const QList<BasketItem>& items, const QString& title,
                                                          Dependencies dependencies = Dependencies::live());

    const QString& title() const { return m_title; }
    const QList<LinePtr>& lines() const { return m_lines; }
    bool isWorking() const { return m_isWorking; }
    // The user is in the middle of buying: the basket's own action runs, or a line is set up, approved or waits.
    bool isUserMidPurchase() const;
    const std::optional<QString>& message() const { return m_message; }
    const std::function<void()>& onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> value) { m_onClose = std::move(value); }

    void setWorking(bool working);
    void setMessage(const std::optional<QString>& message);

    QList<LinePtr> readyLines() const;
    // Texting is on for the signed-in account and a handle is saved; reads the session at each call.
    bool textingAvailable() const;
    // The signed-in account's texting handle while texting is available, else none; one session read per call.
    std::optional<QString> availableTextingHandle() const;

    void findItems();
    void openCarts();
    void sendToPhone();
    void remove(const Line& line);

    using LinksContinuation = std::function<void(BasketPurchaseSheetModel& model, const QList<CommerceBasketLink>&)>;
    // Starts a run for every ready line without one, then asks for the carts of all their runs.
    void startRuns(bool wantGoLinks, LinksContinuation then);
    void openLinks(const QList<CommerceBasketLink>& links);
    void textLinks(const QList<CommerceBasketLink>& links, const QString& handle);

signals:
    // After any change, of the basket or of one of its lines.
    void changed();

private:
    struct TextingBatch;

    BasketPurchaseSheetModel(const QString& title, Dependencies dependencies);
    static void sendNext(const std::shared_ptr<TextingBatch>& batch);

    void askForLinks(const QList<LinePtr>& taken, bool wantGoLinks, LinksContinuation then);

    Dependencies m_dependencies;
    QString m_title;
    QList<LinePtr> m_lines;
    bool m_isWorking = false;
    std::optional<QString> m_message;
    std::function<void()> m_onClose;
};

} // namespace orvane
