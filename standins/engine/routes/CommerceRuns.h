#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace orvane::engine {

class EngineService;
struct EngineReply;

// The checkout runs of an account as the commerce routes and the shopping agent's clock share them: one JSON record
// per run under `kRunRecord`, one per placed order under `kOrderRecord` (keyed by the run).
namespace commerce_runs {

inline const QString kRunRecord = QStringLiteral("run");
inline const QString kOrderRecord = QStringLiteral("order");

// Stages of a "complete" run, in order. The agent takes one step each `agentStepMs` of the engine's clock while a run
// is working or queued; status polls only read where it stands.
inline const QString kCreated = QStringLiteral("created");
inline const QString kWorking = QStringLiteral("working");     // the agent fills the cart
inline const QString kSigning = QStringLiteral("signing");     // waits for the user's signed mandate
inline const QString kApproving = QStringLiteral("approving"); // signed; waits for Link to approve the spend
inline const QString kQueued = QStringLiteral("queued");       // confirmed; the agent checks out, then orders
inline const QString kPlaced = QStringLiteral("placed");
// Ended without an order: the store's total was above the spend the user approved (`kBlockedReason` says why).
inline const QString kBlocked = QStringLiteral("blocked");
inline const QString kBlockedReason = QStringLiteral("blocked_reason");

// The spend the user approved in the app, as money text: the limit a signed agent run carries, or the total a
// store-checkout run showed before Place Order. Link is asked for it, and no order above it is placed.
inline const QString kApprovedSpend = QStringLiteral("approved_spend");
// Why an order above the approved spend was refused.
inline const QString kOverApprovedSpend = QStringLiteral("total_changed");

// When the run's last step was taken, in milliseconds since 1970.
inline const QString kStageAt = QStringLiteral("stage_at_ms");

// The agent's progress steps, in the order it takes them.
inline const QStringList kProgressKinds = {QStringLiteral("opening"), QStringLiteral("in_cart"),
                                           QStringLiteral("address_filled"), QStringLiteral("card_filled")};

// Money text in whole cents, so "43.19" and "43.190" compare equal; none when it is no amount.
std::optional<qint64> moneyCents(const QString& money);

// The purchase as the user signs it.
QJsonObject signingTerms(const QJsonObject& run);
// Whether the app would sign `terms` at all: they read as a mandate's, name the product, a store's own site (not a
// public suffix), a title and options without control or direction characters, and a subtotal that is the unit price
// times the quantity and not above the grand total. The engine takes no mandate for terms that aren't.
bool termsSignable(const QJsonObject& terms);
// The store's id of the variant a candidate's pick names by its words (a run keeps it as "variant_id"); empty when the
// pick names none.
QString variantOf(const QJsonObject& purchasable, const QJsonObject& candidate);

// The order's number as the store shows it: the number alone, since the app says "order" around it.
QString orderNumber(const QJsonObject& run);

// What the store charges for the run, tax and shipping included, as money text.
QString checkoutTotal(const QJsonObject& run);

// The spend Link asks its user to approve: the approved spend, or the checkout total while none is recorded.
QString spendAmount(const QJsonObject& run);

// The confirm's answer for a run that ended blocked.
QJsonObject blockedReply(const QJsonObject& run);

// Places the run's order once: in one transaction the run becomes placed, the order is kept, the purchase joins the
// account's history and the buying card the run came from is marked bought. A run already placed is left as it is.
// A run whose total is above its approved spend is not ordered: it is kept blocked with `kOverApprovedSpend`.
// The reply says why it could not be stored.
std::optional<EngineReply> placeOrder(EngineService& service, const QString& user, QJsonObject& run);

// The run's mandate was accepted: `grandTotal` is the spend the user approved, `deviceID` the purchase key that signed
// it. That computer is reminded of the run until it says it told its user how the run ended.
void noteApproval(QJsonObject& run, const QString& deviceID, const QString& grandTotal, qint64 nowMs);

// The signed run's spend was approved in Link: the agent takes it from `nowMs` on, and every confirm from then on
// answers that it has it.
void queueApprovedRun(QJsonObject& run, qint64 nowMs);

// Why a signed run will never be ordered: the user refused its spend in Link ("spend_request_denied") or let the
// question lapse ("spend_request_expired"); empty while the spend is approved, waiting or not yet asked.
std::expected<QString, EngineReply> spendEndOf(EngineService& service, const QString& user, const QJsonObject& run);

// Moves every working or queued run of every account on to where the engine's clock says it is by now.
void advanceAgentRuns(EngineService& service);

} // namespace commerce_runs

} // namespace orvane::engine
