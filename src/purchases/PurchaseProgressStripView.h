#pragma once

#include "buyer/BuyerPillButton.h"
#include "checkout/PurchaseBlockProgress.h"
#include "foundation/queue/OncePerTurn.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class BuyerPurchase;
class PurchaseStepDot;

// What the strip shows of one purchase, read from it in one go.
struct StripInput {
    PurchaseBlockProgress::Stage stage;
    int route = 0; // 2: the cloud browser
    bool orderMayExist = false;
    std::optional<QString> orderID;
    QString storeLabel;
    QDateTime now;
    bool serverUnreachable = false;
    std::optional<QString> tabNote = std::nullopt;
    // The status polls keep getting broken replies.
    bool repliesFailing = false;
    // Chrome runs on this computer; without it the agent works on its own and the title says so.
    bool chromeRunning = true;
    // The servers answer for now that they hold no such run; it is still asked about.
    bool runNotSeen = false;

    static StripInput of(const BuyerPurchase& purchase);
};

enum class StripButton { bringTabForward, tryAgain, goToChromeTab, goToAmazonCart, openTab, startOver };

// The panel shown while the store waits for the user.
struct StripWaitPanel {
    QString title;
    QString explanation;
    std::optional<QString> countdown;
    bool bringTabForward = false;

    bool operator==(const StripWaitPanel&) const = default;
};

// How the run ended and what hands the checkout back: a sentence, then a button, then "Start over"; each optional.
struct StripEndBlock {
    std::optional<QString> sentence;
    std::optional<StripButton> button;
    bool startOver = false;

    bool isEmpty() const { return !sentence && !button && !startOver; }
    bool operator==(const StripEndBlock&) const = default;
};

// The strip's blocks, top to bottom.
struct StripLayout {
    QString title;
    // Under the title while the servers can't be reached.
    std::optional<QString> connection;
    QList<PurchaseBlockProgress::Line> lines;
    std::optional<StripWaitPanel> wait;
    StripEndBlock end;
    // What "Open tab" did, under it.
    std::optional<QString> tabNote;
    QString footnote;

    // Every button shown, top to bottom.
    QList<StripButton> buttons() const;
    bool operator==(const StripLayout&) const = default;
};

// "Can't reach Nembry's servers — still trying".
extern const QString kStripUnreachable;
extern const QString kStripRepliesFailing;

StripWaitPanel stripWaitPanel(const PurchaseBlockProgress::Waiting& waiting, int route, const QDateTime& now);
StripEndBlock stripEndBlock(const StripInput& input);
StripLayout stripLayout(const StripInput& input);

QString stripButtonTitle(StripButton button);
// The pill each button wears; "Start over" is a plain underlined button instead.
std::optional<BuyerPillButtonStyle> stripButtonStyle(StripButton button);

// The checkout progress of one purchase: the stage, one line per step, the store's wait, the end and its hand-off, and
// the footnote. Keeps nothing of its own: it is rebuilt from the purchase after each change, keeping the step dots by
// position so a dot's pulse is not restarted.
class PurchaseProgressStripView : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseProgressStripView(BuyerPurchase& purchase, QWidget* parent = nullptr);

    // Activates the first running Chrome and logs "Brought the <store> tab forward"; false without one.
    static bool bringChromeForward(BuyerPurchase& purchase);
    // "Open tab": the Chrome tab where Chrome runs here; otherwise the store's own site, where the order is, in the
    // default browser; or a sentence that says why neither could be.
    static void openTab(BuyerPurchase& purchase);
    // Starts a fresh attempt, unless an order may already exist.
    static void tryAgain(BuyerPurchase& purchase);

    const StripLayout& layoutShown() const { return m_shown; }
    // The button of `button`'s kind, or null when it is not shown.
    QAbstractButton* button(StripButton button) const;
    const QList<PurchaseStepDot*>& dots() const { return m_dots; }

    // Redraws from the purchase now; changes otherwise redraw once per event-loop turn.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void clicked(StripButton button);
    void showLines(const QList<PurchaseBlockProgress::Line>& lines);
    QWidget* waitPanel(const StripWaitPanel& panel);
    QAbstractButton* makeButton(StripButton button);

    BuyerPurchase& m_purchase;
    StripLayout m_shown;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    QVBoxLayout* m_stack = nullptr;
    QWidget* m_title = nullptr;
    QWidget* m_connection = nullptr;
    QList<QWidget*> m_rows;
    QList<PurchaseStepDot*> m_dots;
    QList<QWidget*> m_rest; // everything below the lines, rebuilt each time
    QList<std::pair<StripButton, QPointer<QAbstractButton>>> m_buttons;
};

} // namespace orvane
