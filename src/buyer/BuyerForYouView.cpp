/*
 * Draws the for-you screen from the model and keeps it current. A change is noted in modelChanged,
 * which asks for a refresh; refresh works out the state, rebuilds the body when the state differs
 * and otherwise updates only what changed. On the lead screen the card, the other picks and the
 * action bar each remember the input they were drawn from, so they are replaced independently. A
 * part under a held press is left alone, and another refresh is asked for once it ends.
 */
#include "buyer/BuyerForYouView.h"

#include "buyer/BuyerBuyAgain.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerHeldPress.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerLeadCard.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerOtherPickCard.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerTextRuns.h"
#include "commerce/ReadablePrice.h"
#include "uikit/BareLayout.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace orvane {

namespace {

using Screen = BuyerSurfaceModel::Screen;

constexpr int kColumns = 3;
constexpr int kQuestionWidth = 620;

// A picture of the card that leaves, drawn fading over the one that comes.
class FadingSnapshot : public QWidget {
public:
    FadingSnapshot(const QPixmap& shot, QWidget* parent)
        : QWidget(parent)
        , m_shot(shot)
    {
        // Clicks pass through to the card that is fading in beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_shot);
    }

private:
    QPixmap m_shot;
    qreal m_opacity = 1;
};

} // namespace

BuyerForYouView::BuyerForYouView(BuyerSurfaceModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_root(bareLayout(new QVBoxLayout(this), 0))
{
    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerForYouView::modelChanged);
    refresh();
}

void BuyerForYouView::modelChanged()
{
    // The step's animation length is only readable while its change is being announced.
    m_transitionMs = std::max(m_transitionMs, m_model->transitionMs());
    m_refresh.request();
}

void BuyerForYouView::refresh()
{
    // The length is taken and reset together, so it serves this refresh alone. modelChanged keeps
    // the longest of the lengths announced since the last one.
    const int transitionMs = std::exchange(m_transitionMs, 0);
    if (!m_model)
        return;
    const BuyerForYouState state = forYouState(*m_model);
    // m_built forces a build the first time, when m_state doesn't yet describe anything on screen.
    if (!m_built || state != m_state) {
        // The whole screen goes: not under a held press either.
        if (m_built && waitForRelease(m_body))
            return;
        // The old body has to go before the new one is built, since each builder overwrites m_body
        // and the pointers into it.
        clear();
        m_state = state;
        m_built = true;
        switch (state) {
        case BuyerForYouState::lead:
            buildLeadScreen();
            break;
        case BuyerForYouState::question:
            showQuestion();
            break;
        case BuyerForYouState::pending: {
            auto* box = new QWidget();
            auto* stack = bareLayout(new QVBoxLayout(box), 10);
            stack->addWidget(new OVSpinner(OVSpinner::kSmallSize), 0, Qt::AlignHCenter);
            stack->addWidget(new OVLabel(QStringLiteral("Finding more options…"), OVFonts::sans(12),
                                         OVPalette::buyerMuted()),
                             0, Qt::AlignHCenter);
            showCentred(box);
            break;
        }
        case BuyerForYouState::empty:
            showCentred(new OVLabel(QStringLiteral("Answer in the chat and the picks show here."), OVFonts::sans(12),
                                    OVPalette::buyerMuted()));
            break;
        }
    }
    // From here m_state equals the state worked out above, so the lead state means leadPick has a
    // value.
    if (m_state == BuyerForYouState::lead) {
        const CommerceBuyerPick lead = *m_model->leadPick();
        showLead(LeadInput{lead, m_model->detail(lead), otherPicks(*m_model), m_model->picks().size(),
                           earlierOrderLine(*m_model), m_model->shownPurchase(lead)},
                 transitionMs);
    }
    if (m_state == BuyerForYouState::question) {
        // A new question under the same state needs its own rebuild, as the state test above
        // doesn't see it. Otherwise the answer buttons are kept and only switched off while the
        // model is sending.
        if (m_model->question() != m_question)
            showQuestion();
        for (BuyerOutlineButton* answer : std::as_const(m_answers))
            answer->setEnabled(!m_model->isSending());
    }
}

void BuyerForYouView::clear()
{
    if (QPointer<QWidget> body = m_body) {
        m_root->removeWidget(body);
        body->hide();
        // Later: this may run inside a click of one of its buttons.
        body->deleteLater();
    }
    m_body = nullptr;
    // Forgetting the drawn inputs makes the next showLead draw all three parts, since their
    // holders are going away too.
    m_drawnCard.reset();
    m_drawnOthers.reset();
    m_drawnActions.reset();
    m_question.reset();
    m_scroll = nullptr;
    m_leadSlot = nullptr;
    m_leadSlotLayout = nullptr;
    m_othersSection = nullptr;
    m_othersHolder = nullptr;
    m_actionsHolder = nullptr;
    m_leadCard = nullptr;
    m_otherCards.clear();
    m_notThis = nullptr;
    m_buy = nullptr;
    m_seeAll = nullptr;
    m_answers.clear();
}

// Takes over the content: it ends up a child of the new body, centred by equal stretches on all
// four sides. The body held before isn't removed here, so callers clear it first.
void BuyerForYouView::showCentred(QWidget* content)
{
    auto* body = new QWidget();
    auto* column = bareLayout(new QVBoxLayout(body), 0);
    column->addStretch();
    auto* row = bareLayout(new QHBoxLayout(), 0);
    row->addStretch();
    row->addWidget(content);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    m_body = body;
    m_root->addWidget(body);
}

void BuyerForYouView::showQuestion()
{
    const std::optional<BuyerSurfaceModel::PendingQuestion> question = m_model->question();
    // Coming from refresh after a change of state, the body is already gone and this is skipped;
    // it serves a new question that replaces an older one.
    if (m_body && m_state == BuyerForYouState::question) {
        const BuyerForYouState state = m_state;
        clear();
        m_state = state;
    }
    // Stored after clear, which resets it; refresh compares the model's question with this one.
    m_question = question;
    if (!question)
        return;
    auto* panel = new QWidget();
    panel->setMaximumWidth(kQuestionWidth);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(20);
    stack->addWidget(
        buyerParagraph(question->text, OVFonts::face(QStringLiteral("InstrumentSerif-Italic"), 34), OVPalette::ink()));
    auto* options = bareLayout(new QHBoxLayout(), 10);
    for (int i = 0; i < question->options.size(); ++i) {
        auto* answer = new BuyerOutlineButton(question->options.at(i), 40, [this, i] {
            if (m_model)
                m_model->answer(i);
        });
        answer->setEnabled(!m_model->isSending());
        m_answers.append(answer);
        options->addWidget(answer);
    }
    options->addStretch();
    stack->addLayout(options);
    stack->addWidget(new OVLabel(QStringLiteral("Or say it in the chat."), OVFonts::sans(11), OVPalette::buyerMuted()));
    showCentred(panel);
}

// --- Lead screen ---

void BuyerForYouView::buildLeadScreen()
{
    // Builds only the frame: the slots start empty, and showLead fills them.
    auto* body = new QWidget();
    auto* column = bareLayout(new QVBoxLayout(body), 0);

    m_scroll = new QScrollArea();
    styleScrollBars(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(32, 22, 32, 16);
    stack->setSpacing(0);
    m_leadSlot = new QWidget();
    m_leadSlotLayout = bareLayout(new QVBoxLayout(m_leadSlot), 0);
    stack->addWidget(m_leadSlot);
    m_othersSection = new QWidget();
    m_othersHolder = bareLayout(new QVBoxLayout(m_othersSection), 0);
    stack->addWidget(m_othersSection);
    stack->addStretch();
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // The rule and the action bar stand outside the scroll area, so they stay in view while the
    // picks scroll.
    column->addWidget(new HairlineDivider(OVPalette::buyerRule()));
    m_actionsHolder = new QWidget();
    bareLayout(new QVBoxLayout(m_actionsHolder), 0);
    column->addWidget(m_actionsHolder);
    m_body = body;
    m_root->addWidget(body);
}

bool BuyerForYouView::waitForRelease(QWidget* area)
{
    // True means the area is under a held press and the caller must leave it as it is; the
    // callback asks for a refresh, which tries again.
    return afterHeldPress(area, this, [this] { m_refresh.request(); });
}

void BuyerForYouView::showLead(const LeadInput& input, int transitionMs)
{
    // Each part is drawn from the input it was last drawn from; a part under a held press keeps that until release.
    if (!m_drawnCard || m_drawnCard->lead != input.lead || m_drawnCard->detail != input.detail) {
        if (!waitForRelease(m_leadSlot)) {
            // A fade is only for a change from one pick to another. The first card, or the same
            // pick with new detail, is put in at once.
            const bool newLead = m_drawnCard && m_drawnCard->lead.id() != input.lead.id();
            placeLeadCard(input, newLead && transitionMs > 0, transitionMs);
            // Recorded only once the card is placed: after a deferral the old record still
            // differs, so the next refresh tries again.
            m_drawnCard = input;
        }
    }
    // The lead is compared too, because each card is built against it.
    if (!m_drawnOthers || m_drawnOthers->others != input.others || m_drawnOthers->lead != input.lead) {
        if (!waitForRelease(m_othersSection)) {
            placeOthers(input);
            m_drawnOthers = input;
        }
    }
    // The bar depends on the lead, the pick count in its "See all" label, the earlier order's line
    // and the shown purchase; the loaded detail plays no part.
    if (!m_drawnActions || m_drawnActions->lead != input.lead || m_drawnActions->pickCount != input.pickCount
        || m_drawnActions->earlierOrder != input.earlierOrder || m_drawnActions->shown != input.shown) {
        if (!waitForRelease(m_actionsHolder)) {
            placeActions(input);
            m_drawnActions = input;
        }
    }
}

void BuyerForYouView::placeLeadCard(const LeadInput& input, bool fade, int transitionMs)
{
    QPointer<BuyerLeadCard> old = m_leadCard;
    // Runs a fade still going to its end first, so its snapshot is dismissed and the old card is
    // fully drawn before it is pictured.
    if (m_leadFade)
        m_leadFade->setCurrentTime(m_leadFade->duration());
    QPointer<FadingSnapshot> ghost;
    if (old && fade) {
        // The picture must be taken while the old card is still shown and laid out, before the
        // lines below hide it.
        ghost = new FadingSnapshot(old->grab(), m_leadSlot);
        ghost->setGeometry(old->geometry());
    }
    if (old) {
        m_leadSlotLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    auto* card = new BuyerLeadCard(m_model, input.lead, input.detail);
    m_leadSlotLayout->addWidget(card);
    m_leadCard = card;
    if (!ghost)
        return;
    ghost->show();
    ghost->raise();
    setDrawnOpacity(card, 0);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(transitionMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Either may be deleted in the middle of the fade, by a newer card or a change of screen, so
    // both are held by guarded pointers.
    QPointer<BuyerLeadCard> entering = card;
    // The two opacities add up to 1 throughout: at 0.25 the new card has 0.25 and the snapshot
    // 0.75.
    connect(animation, &QVariantAnimation::valueChanged, this, [entering, ghost](const QVariant& value) {
        if (entering)
            setDrawnOpacity(entering, value.toReal());
        if (ghost)
            ghost->setOpacity(1 - value.toReal());
    });
    connect(animation, &QAbstractAnimation::finished, this, [entering, ghost] {
        if (entering)
            setDrawnOpacity(entering, 1);
        if (ghost)
            ghost->deleteLater();
    });
    m_leadFade = animation;
    m_lastLeadFadeMs = transitionMs;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BuyerForYouView::placeOthers(const LeadInput& input)
{
    // Taking an item out of the layout doesn't free its widget, so the item is deleted here, and
    // the widget is hidden now and deleted later.
    while (QLayoutItem* item = m_othersHolder->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_otherCards.clear();
    if (input.others.isEmpty())
        return;
    auto* section = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(section), 0);
    auto* heading = bareLayout(new QHBoxLayout(), 10);
    heading->setContentsMargins(0, 22, 0, 10);
    heading->addWidget(new BuyerMonoLabel(QStringLiteral("If you’d rather"), 10, OVPalette::buyerMuted()), 0,
                       Qt::AlignBottom);
    heading->addWidget(new OVLabel(QStringLiteral("Each says what you’d give up."), OVFonts::sans(11),
                                   OVPalette::buyerMuted()),
                       0, Qt::AlignBottom);
    heading->addStretch();
    stack->addLayout(heading);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // All three columns are stretched even when fewer cards come, so a single card keeps a third
    // of the width.
    for (int c = 0; c < kColumns; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    for (int i = 0; i < input.others.size(); ++i) {
        auto* card = new BuyerOtherPickCard(m_model, input.others.at(i), input.lead);
        m_otherCards.append(card);
        grid->addWidget(card, i / kColumns, i % kColumns, Qt::AlignTop);
    }
    stack->addLayout(grid);
    m_othersHolder->addWidget(section);
}

void BuyerForYouView::placeActions(const LeadInput& input)
{
    QLayout* holder = m_actionsHolder->layout();
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* bar = new QWidget();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(32, 14, 32, 14);
    row->setSpacing(12);

    // Two groups that share the width left equally keep Buy in the middle.
    auto* leading = new QWidget();
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* leadingRow = bareLayout(new QHBoxLayout(leading), 0);
    m_notThis = new BuyerNotThisButton(m_model, input.lead, 44);
    leadingRow->addWidget(m_notThis);
    leadingRow->addStretch();
    row->addWidget(leading, 1);

    // A copy for the button's callback: a press buys the lead this bar was drawn for, even if the
    // model has moved on.
    const CommerceBuyerPick lead = input.lead;
    // Without a readable price there is no buy button, only a label in its place.
    if (pickPriceReadable(lead)) {
        const ShownPurchase shown = input.shown.value_or(buyerShownPurchase(lead));
        m_buy = new BuyerBuyButton(buyLabel(shown, m_model ? m_model->earlierOrder() : std::nullopt), 50, [this, lead] {
            if (m_model)
                pressBuy(*m_model, lead, window());
        });
        row->addWidget(m_buy);
    } else {
        // The button of the earlier bar is on its way to deletion, so m_buy must not keep it.
        m_buy = nullptr;
        row->addWidget(priceUnreadableLabel(), 2);
    }

    auto* trailing = new QWidget();
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* trailingRow = bareLayout(new QHBoxLayout(trailing), 12);
    if (OVLabel* ordered = m_model ? earlierOrderLabel(*m_model) : nullptr)
        trailingRow->addWidget(ordered);
    trailingRow->addStretch();
    m_seeAll = new BuyerOutlineButton(
        QStringLiteral("See all ") + QString::number(input.pickCount) + QStringLiteral(" →"), 40, [this] { seeAll(); });
    trailingRow->addWidget(m_seeAll);
    row->addWidget(trailing, 1);
    holder->addWidget(bar);
}

void BuyerForYouView::seeAll()
{
    if (!m_model)
        return;
    m_model->setHighlightedSection(std::nullopt);
    // m_animateScreen may call show later, when the model could be gone; the guarded pointer then
    // makes it do nothing.
    QPointer<BuyerSurfaceModel> model = m_model;
    const auto show = [model] {
        if (model)
            model->show(Screen::all);
    };
    // Without an animator the screen switches straight away.
    if (m_animateScreen)
        m_animateScreen(kSeeAllMs, show);
    else
        show();
}

} // namespace orvane
