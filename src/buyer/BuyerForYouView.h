#pragma once

#include "buyer/BuyerForYouState.h"
#include "buyer/BuyerLeadCard.h"
#include "buyer/BuyerSurfaceModel.h"
#include "checkout/ShownPurchase.h"
#include "foundation/queue/OncePerTurn.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <optional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace orvane {

class BuyerBuyButton;
class BuyerLeadCard;
class BuyerNotThisButton;
class BuyerOtherPickCard;
class BuyerOutlineButton;

// The first screen of the buyer window: the lead pick as a large card, up to three other picks to prefer, and
// the bar with "Not this", "Buy" and "See all"; before any pick, the agent's question, the spinner or a line that
// sends the user to the chat. It keeps no state: it redraws from the model once per turn after a change.
class BuyerForYouView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSeeAllMs = 250;

    explicit BuyerForYouView(BuyerSurfaceModel* model, QWidget* parent = nullptr);

    BuyerSurfaceModel* model() const { return m_model; }
    BuyerForYouState state() const { return m_state; }
    // How the window that holds this screen moves to another one (its own animation); unset, "See all" switches
    // at once.
    using ScreenAnimator = std::function<void(int ms, const std::function<void()>& action)>;
    void setScreenAnimator(ScreenAnimator animate) { m_animateScreen = std::move(animate); }

    // Lead screen
    BuyerLeadCard* leadCard() const { return m_leadCard; }
    QList<BuyerOtherPickCard*> otherCards() const { return m_otherCards; }
    BuyerNotThisButton* notThisButton() const { return m_notThis; }
    BuyerBuyButton* buyButton() const { return m_buy; }
    BuyerOutlineButton* seeAllButton() const { return m_seeAll; }
    // Duration of the lead card's last cross-fade, 0 before any; and whether one runs now.
    int lastLeadFadeMs() const { return m_lastLeadFadeMs; }
    bool leadFading() const { return !m_leadFade.isNull(); }
    // Question state
    QList<BuyerOutlineButton*> answerButtons() const { return m_answers; }

private:
    // What the lead screen draws; a change rebuilds it.
    struct LeadInput {
        CommerceBuyerPick lead;
        std::optional<BuyerPickDetail> detail;
        QList<CommerceBuyerPick> others;
        qsizetype pickCount = 0;
        std::optional<QString> earlierOrder =
            std::nullopt; // the card's order, as the line beside the buy button says it
        // The lead's purchase as the buy button draws its price.
        std::optional<ShownPurchase> shown = std::nullopt;
        bool operator==(const LeadInput&) const = default;
    };

    void modelChanged();
    void refresh();
    void clear();
    void showLead(const LeadInput& input, int transitionMs);
    // True while a button in `area` is held down: the area is redrawn once it is let go.
    bool waitForRelease(QWidget* area);
    void buildLeadScreen();
    void placeLeadCard(const LeadInput& input, bool fade, int transitionMs);
    void placeOthers(const LeadInput& input);
    void placeActions(const LeadInput& input);
    void showQuestion();
    void showCentred(QWidget* content);
    void seeAll();

    QPointer<BuyerSurfaceModel> m_model;
    QVBoxLayout* m_root;
    QPointer<QWidget> m_body;
    BuyerForYouState m_state = BuyerForYouState::empty;
    bool m_built = false;
    // What the lead card, the other picks and the bar were last drawn from.
    std::optional<LeadInput> m_drawnCard;
    std::optional<LeadInput> m_drawnOthers;
    std::optional<LeadInput> m_drawnActions;
    std::optional<BuyerSurfaceModel::PendingQuestion> m_question;
    int m_transitionMs = 0;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_leadSlot = nullptr;
    QVBoxLayout* m_leadSlotLayout = nullptr;
    QWidget* m_othersSection = nullptr;
    QVBoxLayout* m_othersHolder = nullptr;
    QWidget* m_actionsHolder = nullptr;
    QPointer<BuyerLeadCard> m_leadCard;
    QList<BuyerOtherPickCard*> m_otherCards;
    BuyerNotThisButton* m_notThis = nullptr;
    BuyerBuyButton* m_buy = nullptr;
    BuyerOutlineButton* m_seeAll = nullptr;
    QList<BuyerOutlineButton*> m_answers;
    QPointer<QVariantAnimation> m_leadFade;
    int m_lastLeadFadeMs = 0;
    OncePerTurn m_refresh{this, [this] { refresh(); }};
    ScreenAnimator m_animateScreen;
};

} // namespace orvane
