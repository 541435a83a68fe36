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

// When the run's last step was taken, in milliseconds since 1970.
inline const QString kStageAt = QStringLiteral("stage_at_ms");

// The agent's progress steps, in the order it takes them.
inline const QStringList kProgressKinds = {QStringLiteral("opening"), QStringLiteral("in_cart"),
                                           QStringLiteral("address_filled"), QStringLiteral("card_filled")};

// The purchase as the user signs it.
QJsonObject signingTerms(const QJsonObject& run);

// Places the run's order once: in one transaction the run becomes placed, the order is kept, the purchase joins the
// account's history and the buying card the run came from is marked bought. A run already placed is left as it is.
// The reply says why it could not be stored.
std::optional<EngineReply> placeOrder(EngineService& service, const QString& user, QJsonObject& run);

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
