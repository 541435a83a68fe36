/*
 * Joins a restock card to the checkout model that buys it again. Until a reply is prepared,
 * prices, currencies, merchant and last order come from the card; afterwards the reply's values
 * win where it has them. When the checkout model turns ready, kickRunIfReady() runs in a later
 * turn and starts the Link checkout, hands the purchase off, or leaves it alone. Snoozing and
 * muting act through the dependencies and then close through the owner's callback. The free
 * functions at the end turn the card's numbers and text into display strings.
 */
#include "sheets/MomentPurchaseSheetModel.h"

#include "checkout/PurchaseBlockModel.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/EngineClient.h"
#include "engine/Suggestion.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/Trim.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"
#include "purchases/RestockPanelController.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include <QPointer>
#include <QStringList>

#include <cmath>

namespace orvane {

namespace {

// Null until the checkout is prepared, which is how the getters below know to use the card. The
// pointer leads into the checkout model's own reply, so fetch it anew for each use and don't store
// it.
const CommercePurchaseSheet* replySheet(const PurchaseBlockModel& sheet)
{
    return sheet.prepared() ? &sheet.prepared()->purchaseSheet : nullptr;
}

// A whole count as text without ever casting it: the counts can be as large as a double goes.
QString countText(double rounded)
{
    return QString::number(rounded, 'f', 0);
}

} // namespace

MomentPurchaseSheetModel::Dependencies MomentPurchaseSheetModel::Dependencies::live()
{
    Dependencies deps;
    deps.makeSheet = [](const Suggestion& suggestion) {
        return std::make_unique<CommercePurchaseSheetModel>(suggestion);
    };
    deps.client = &EngineClient::shared();
    deps.clock = Clock::live();
    deps.snooze = &RestockPanelController::snooze;
    deps.earlierOrder = [](const QString& suggestionID) { return EarlierOrder::ofSignedInAccount(suggestionID); };
    return deps;
}

// m_sheet is built from m_card and m_dependencies, so both must stay declared before it. The
// initializers read the members because the parameters have been moved from by then.
MomentPurchaseSheetModel::MomentPurchaseSheetModel(RestockCard card, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_card(std::move(card))
    , m_dependencies(std::move(dependencies))
    , m_sheet(m_dependencies.makeSheet(m_card.asSuggestion()))
{
    connect(m_sheet.get(), &PurchaseBlockModel::changed, this, &MomentPurchaseSheetModel::changed);
    connect(m_sheet.get(), &PurchaseBlockModel::stateChanged, this, [this] {
        if (m_sheet->state().kind != PurchaseBlockModel::LoadState::Kind::ready)
            return;
        // Once the change that made it ready has finished.
        QPointer<MomentPurchaseSheetModel> self(this);
        // The model may be deleted before that turn comes, hence the guarded pointer checked
        // inside.
        runInLaterGuiTurn(QPointer<QObject>(this), [self] {
            if (self)
                self->kickRunIfReady();
        });
    });
}

MomentPurchaseSheetModel::~MomentPurchaseSheetModel() = default;

bool MomentPurchaseSheetModel::isLoading() const
{
    return m_sheet->state().kind == PurchaseBlockModel::LoadState::Kind::loading || m_sheet->isPreparingCheckout();
}

// A last step alone is not enough: without a current run, one that says "waiting_for_user" doesn't
// count.
bool MomentPurchaseSheetModel::isWaitingForUser() const
{
    return m_sheet->currentRunID() && m_sheet->lastRunStep()
           && m_sheet->lastRunStep()->state == QLatin1String("waiting_for_user");
}

bool MomentPurchaseSheetModel::canApproveInLink() const
{
    // Any one of these conditions withholds the approval. The stop check comes last and is made
    // against the purchase as drawn at this moment, so the answer can change with each change of
    // the checkout model.
    return m_sheet->canRequestLinkSpend() && !m_sheet->isConfirmingOrder() && !m_sheet->isCheckingSetup()
           && !m_sheet->purchaseSetup() && !m_sheet->signingStopAgainst(shownPurchase());
}

std::optional<ShownPurchase> MomentPurchaseSheetModel::shownPurchase() const
{
    return sheetShownPurchase(*m_sheet);
}

QString MomentPurchaseSheetModel::productName() const
{
    const QString name = trimSpacesAndTabs(m_card.productName);
    // A blank product name falls back to the card's text: "[RESTOCK] Coffee" gives "Coffee".
    return name.isEmpty() ? stripCardTag(m_card.text) : name;
}

std::optional<double> MomentPurchaseSheetModel::currentPrice() const
{
    if (const CommercePurchaseSheet* reply = replySheet(*m_sheet); reply && reply->currentPrice)
        return reply->currentPrice;
    // The source decides which of the two getters offers the card's price. With no reply, a card
    // at 12.50 from "ucp_live" has that as its current price and no last price; from any other
    // source it is the other way round.
    if (m_card.priceSource == QLatin1String("ucp_live"))
        return m_card.price;
    return std::nullopt;
}

std::optional<double> MomentPurchaseSheetModel::lastPrice() const
{
    if (const CommercePurchaseSheet* reply = replySheet(*m_sheet); reply && reply->lastPrice)
        return reply->lastPrice;
    if (m_card.priceSource != QLatin1String("ucp_live"))
        return m_card.price;
    return std::nullopt;
}

QString MomentPurchaseSheetModel::currentPriceCurrency() const
{
    const CommercePurchaseSheet* reply = replySheet(*m_sheet);
    // Tests the same condition as currentPrice(), so amount and currency come from the same place;
    // change the two together.
    return reply && reply->currentPrice ? replyCurrency() : m_card.currency;
}

QString MomentPurchaseSheetModel::lastPriceCurrency() const
{
    const CommercePurchaseSheet* reply = replySheet(*m_sheet);
    if (!reply || !reply->lastPrice)
        return m_card.currency;
    // A currency of only blanks counts as not named and gives way to the reply's.
    const QString named = reply->lastPriceCurrency ? trimmed(*reply->lastPriceCurrency) : QString();
    return named.isEmpty() ? replyCurrency() : shownCurrency(named);
}

// Call it only once the checkout is prepared: it reads the reply without a check, and both callers
// have tested for one first.
QString MomentPurchaseSheetModel::replyCurrency() const
{
    // The rule the purchase card and the check of the terms use, so the price is held in the currency shown.
    const auto& rail = m_sheet->prepared()->paymentRailSummary;
    return sheetCurrency(m_sheet->prepared()->purchaseSheet,
                         rail ? std::optional<QString>(rail->currency) : std::nullopt);
}

std::optional<QDateTime> MomentPurchaseSheetModel::lastOrderDate(const QDateTime& now) const
{
    // The exact time comes first, then noon of the named day. A day that can't be read falls
    // through to the estimate from the card.
    if (const CommercePurchaseSheet* reply = replySheet(*m_sheet)) {
        if (reply->lastOrderAtMs)
            return QDateTime::fromMSecsSinceEpoch(*reply->lastOrderAtMs, QTimeZone::utc());
        if (reply->lastOrderDate) {
            if (auto noon = noonOfDay(*reply->lastOrderDate))
                return noon;
        }
    }
    // An interval of 30 days that is 5 overdue puts the last order 35 days back; with -5, not yet
    // due, it is 25.
    const double sum = m_card.expectedIntervalDays + m_card.daysOverdue;
    // Written as negated comparisons so that NaN is turned away too.
    if (!(m_card.expectedIntervalDays > 0) || !(sum >= 0))
        return std::nullopt;
    // 35 days are 3,024,000,000 ms, more than 32 bits hold. The limit below also keeps the rounded
    // value well within qint64.
    const double msAgo = sum * 86400.0 * 1000.0;
    // Beyond any date the calendar can show.
    if (!std::isfinite(msAgo) || msAgo > 1e16)
        return std::nullopt;
    return now.addMSecs(-qint64(std::llround(msAgo)));
}

QString MomentPurchaseSheetModel::merchantDomain() const
{
    const CommercePurchaseSheet* reply = replySheet(*m_sheet);
    return reply ? reply->merchantDomain : m_card.merchantDomain;
}

std::optional<QUrl> MomentPurchaseSheetModel::storeURL() const
{
    const std::optional<QString> stepLink = m_sheet->lastRunStep() ? m_sheet->lastRunStep()->openUrl : std::nullopt;
    const CommercePurchaseSheet* reply = replySheet(*m_sheet);
    const std::optional<QString> search = reply ? reply->openSearchUrl : std::nullopt;
    return PurchaseBlockModel::storeURL({stepLink, m_card.url, search}, merchantDomain());
}

void MomentPurchaseSheetModel::kickRunIfReady()
{
    if (m_didKickRun || !m_sheet->prepared())
        return;
    const CommercePrepareResponse& reply = *m_sheet->prepared();
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    // Checked before the status, so a reply that isn't ready can still be handed off. A missing
    // needsConfirmation counts as false.
    if (sheet.needsConfirmation.value_or(false)
        || (sheet.clarificationQuestion && !sheet.clarificationQuestion->isEmpty())) {
        // Return at once afterwards: the callback closes the window, and its owner may let go of
        // this model.
        handOff();
        return;
    }
    if (reply.status != CommercePrepareResponse::kStatusReady)
        return;
    if (sheet.mode == CommercePurchaseSheet::kModeFallbackSearch)
        return;
    // Set before the call, so a ready state reported while the checkout starts can't start a
    // second one.
    m_didKickRun = true;
    m_sheet->startCheckout(false, false, QStringLiteral("link"), false, false, std::nullopt, nullptr);
}

void MomentPurchaseSheetModel::snoozeForAWeek()
{
    // Read once, so the snooze lasts exactly 604,800 seconds from the time passed along with it.
    const QDateTime now = m_dependencies.clock->now();
    if (m_dependencies.snooze)
        m_dependencies.snooze(m_card, now.addSecs(kSnoozeSeconds), now);
    if (EngineClient* client = m_dependencies.client) {
        // Edits a copy and sets it back whole; each card with this suggestion id goes.
        QList<RestockCard> remaining = client->pendingRestockCards();
        remaining.removeIf([id = m_card.suggestionId](const RestockCard& card) { return card.suggestionId == id; });
        client->setPendingRestockCards(std::move(remaining));
    }
    // Stays last, since the callback may release this model.
    close();
}

void MomentPurchaseSheetModel::neverSuggest()
{
    if (m_dependencies.client)
        m_dependencies.client->muteRestock(m_card.productKey, m_card.productName);
    close();
}

AnalyticsProperties MomentPurchaseSheetModel::closeEventProperties() const
{
    return {{QStringLiteral("card_id"), m_card.suggestionId},
            {QStringLiteral("source"), QStringLiteral("restock")},
            {QStringLiteral("closed_without_action"), !m_sheet->tookAction()},
            {QStringLiteral("kind"), m_handedOff ? QStringLiteral("handoff") : QStringLiteral("close")}};
}

void MomentPurchaseSheetModel::close() const
{
    // A copy: closing may release this model.
    if (const std::function<void()> onClose = m_onClose)
        onClose();
}

void MomentPurchaseSheetModel::handOff() const
{
    // Copied as in close(), so the callable outlives the call even if its owner drops or replaces
    // it.
    if (const std::function<void()> onHandOff = m_onHandOff)
        onHandOff();
}

QString reorderPriceText(const QString& currency, double amount)
{
    if (currency.isEmpty() || currency == QLatin1String("USD"))
        return QStringLiteral("$") + fixedDecimals(amount, 2);
    return currency + u' ' + fixedDecimals(amount, 2);
}

QString stripCardTag(const QString& text)
{
    QString out = trimmed(text);
    // 9 and 6 are the lengths of the tags. The order is fixed and each is removed once: "[RESTOCK]
    // [RACK] Tea" gives "Tea", but "[RACK] [RESTOCK] Tea" keeps "[RESTOCK] Tea".
    if (out.startsWith(QLatin1String("[RESTOCK]")))
        out = trimSpacesAndTabs(out.mid(9));
    if (out.startsWith(QLatin1String("[RACK]")))
        out = trimSpacesAndTabs(out.mid(6));
    return out;
}

std::optional<QString> reorderIntervalText(double days)
{
    if (!(days > 0) || !std::isfinite(days))
        return std::nullopt;
    // The unit is chosen before rounding: 9.6 gives "10 days", while 10 is 1.43 weeks and gives
    // "week", and 11 is 1.57 and gives "2 weeks". Anything that rounds below 2 drops its number,
    // so 0.3 is "day".
    if (days < 10) {
        const double n = std::round(days);
        return n < 2 ? QStringLiteral("day") : countText(n) + QStringLiteral(" days");
    }
    const double w = std::round(days / 7);
    return w < 2 ? QStringLiteral("week") : countText(w) + QStringLiteral(" weeks");
}

std::optional<QString> reorderLine(const RestockCard& card, const std::optional<QDateTime>& lastOrder,
                                   const QLocale& locale)
{
    // Either part can stand alone without the separator: 14 days and no last order give "You
    // reorder about every 2 weeks". The card's text is used only when both are missing.
    QStringList parts;
    if (const auto interval = reorderIntervalText(card.expectedIntervalDays))
        parts << QStringLiteral("You reorder about every ") + *interval;
    if (lastOrder)
        parts << QStringLiteral("last order ")
                     + DateFormatter(QStringLiteral("MMM d"), locale, effectiveTimeZone()).string(*lastOrder);
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" · "));
    const QString text = stripCardTag(card.text);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString storeLabel(const QString& domain)
{
    QString lower = lowercased(domain);
    if (lower.startsWith(QLatin1String("www.")))
        lower = lower.mid(4);
    for (const QString& part : lower.split(u'.')) {
        if (!part.isEmpty())
            return part;
    }
    return domain;
}

} // namespace orvane
