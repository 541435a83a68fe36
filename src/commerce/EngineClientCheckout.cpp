// Commerce intents and checkout runs on the engine client. The buyer calls complete inside the pipeline's delivery;
// the run calls read the session as the reply arrives and again in a GUI-thread turn of their own, and complete
// there once: with the reply while it is still the same session, else with `changed`.
#include "engine/EngineClient.h"

#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceBasketLink.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/CommerceRun.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/CommerceUntoldRuns.h"
#include "commerce/PurchaseLinkFields.h"
#include "engine/Suggestion.h"
#include "session/ApiLogger.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrl>

namespace orvane {

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
// Carries the "/api/v1" that the paths built below leave out, because `fetchPickDetail` is given a
// whole path by its caller instead of building one from an id.
const QString kPickDetailPrefix = QStringLiteral("/api/v1/commerce/picks/");

// An id as one path segment, so a "/", "?" or ".." in it cannot reach another route.
QString segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString intentPath(const QString& intentID, QLatin1StringView action)
{
    // The id "a/b" with the action "picks" gives "/commerce/intents/a%2Fb/picks". Only the id is
    // encoded; the action goes in as it is, so it has to be a plain path word.
    return QStringLiteral("/commerce/intents/") + segment(intentID) + u'/' + action;
}

QString runPath(const QString& runID, QLatin1StringView action)
{
    return QStringLiteral("/commerce/runs/") + segment(runID) + u'/' + action;
}

void logFailure(QLatin1StringView line, const RequestError& error)
{
    logRequestFailure(line, error);
}

QJsonObject pageBody(const BuyerPageContext& page)
{
    // `pick_ids` is sent even when the page shows no picks, as an empty array, while
    // `selected_pick` is left out when nothing is selected.
    QJsonObject body{{QStringLiteral("screen"), page.screen},
                     {QStringLiteral("pick_ids"), QJsonArray::fromStringList(page.pickIDs)}};
    if (page.selectedPick)
        body.insert(QStringLiteral("selected_pick"), *page.selectedPick);
    return body;
}

// The buyer group: the completion runs inside the pipeline's delivery. An empty `line` logs nothing.
template <class T>
std::function<void(RequestOutcome<T>)> buyerReply(QLatin1StringView line, EngineClient::ReplyCompletion<T> completion)
{
    // `line` is a view that is kept until the reply arrives, so it must point to text that lives
    // that long, as the string literals passed in this file do.
    return [line, completion = std::move(completion)](RequestOutcome<T> outcome) {
        // A changed session is not logged, but the completion still runs, with nothing; it cannot
        // tell this from a failure.
        if (!outcome && !line.isEmpty() && !isSessionChanged(outcome.error()))
            logFailure(line, outcome.error());
        if (completion)
            completion(outcome ? std::optional<T>(std::move(*outcome)) : std::nullopt);
    };
}

// The run group: the session is read as the pipeline delivers, then `beforeCheck` runs in a GUI-thread turn of its
// own, and `handle` after it, always once: with `changed` in place of the reply when the session read again there is
// another one.
template <class T>
std::function<void(RequestOutcome<T>)> runGroup(SessionLoader load,
                                                std::function<void(const RequestOutcome<T>&)> beforeCheck,
                                                std::function<void(const RequestOutcome<T>&)> handle)
{
    // The closure holds copies and not the client, so it does not depend on the client still being
    // there. A handler that needs the client has to guard its own access, as the one in
    // `fetchCommerceRunStatusOutcome` does.
    return [load = std::move(load), beforeCheck = std::move(beforeCheck),
            handle = std::move(handle)](RequestOutcome<T> outcome) {
        // Read before anything is deferred: this is the session the reply arrived in, and the
        // later reading is compared with it. Read any later, a switch in between would go
        // unnoticed.
        auto delivered = load();
        // `load` is handed on as well, for the second reading in the later turn. An empty
        // `beforeCheck` is fine, and most calls pass none.
        deliverInSession<T>(
            std::move(outcome), std::move(delivered), load,
            [handle](RequestOutcome<T> checked) {
                if (handle)
                    handle(checked);
            },
            beforeCheck);
    };
}

// A run-group reply, or nothing after the failure line. A session change is no failure: nothing, without a line.
template <class T>
std::function<void(const RequestOutcome<T>&)> replyOrNothing(QLatin1StringView line,
                                                             EngineClient::ReplyCompletion<T> completion)
{
    return [line, completion = std::move(completion)](const RequestOutcome<T>& outcome) {
        if (!outcome && !isSessionChanged(outcome.error()))
            logFailure(line, outcome.error());
        // The reply is copied here, not moved as in `buyerReply`, because the run group hands the
        // outcome over by const reference.
        if (completion)
            completion(outcome ? std::optional<T>(*outcome) : std::nullopt);
    };
}

// Under the prefix, with no dot segment and no encoded separator, raw or percent-encoded: the server decodes the
// path once, so any of them could lead it out of the picks.
bool isPickDetailPath(const QString& path)
{
    if (!path.startsWith(kPickDetailPrefix))
        return false;
    // Lowered just for this comparison, so "%2F" and "%2f" are both found; the request goes out
    // with the path as it was given.
    const QString lower = path.toLower();
    if (lower.contains(QLatin1String("%2f")) || lower.contains(QLatin1String("%5c")))
        return false;
    for (const QString& part : path.split(u'/')) {
        // Decoded once, like on the server: "%2e%2E" becomes ".." and is refused, while "a..b" is
        // an ordinary name and passes.
        const QByteArray decoded = QByteArray::fromPercentEncoding(part.toUtf8());
        if (decoded == "." || decoded == "..")
            return false;
    }
    return true;
}

} // namespace

CommercePrepareTracker& EngineClient::prepareTracker() const
{
    // A tracker set on this client wins over the shared one, so `prepareIntent` has to go through
    // this method for its begin and finish to reach the same tracker.
    return m_prepareTracker ? *m_prepareTracker : CommercePrepareTracker::shared();
}

void EngineClient::createIntent(const Suggestion& suggestion, ReplyCompletion<CommerceIntentResponse> completion)
{
    // The path is put together here because `intentPath` expects the id of an existing intent
    // followed by an action, while this route ends with the suggestion's id.
    request<CommerceIntentResponse>(
        kPost, QStringLiteral("/commerce/intents/from-suggestion/") + segment(suggestion.id), QJsonObject{},
        RequestTimeout::s10, true, {},
        runGroup<CommerceIntentResponse>(m_env.loadSession, {},
                                         replyOrNothing<CommerceIntentResponse>(
                                             QLatin1StringView("Commerce intent error: "), std::move(completion))));
}

void EngineClient::prepareIntent(const QString& intentID, bool executorAvailable,
                                 const std::optional<QString>& selectedProductCandidateID,
                                 const std::optional<QString>& selectedMerchantDomain,
                                 ReplyCompletion<CommercePrepareResponse> completion)
{
    // Members are added only when they say something: `executor_available` is left out when false,
    // unlike in `startCommerceRun`, and an empty candidate or domain counts as none.
    QJsonObject body;
    if (executorAvailable)
        body.insert(QStringLiteral("executor_available"), true);
    if (selectedProductCandidateID && !selectedProductCandidateID->isEmpty())
        body.insert(QStringLiteral("selected_product_candidate_id"), *selectedProductCandidateID);
    if (selectedMerchantDomain && !selectedMerchantDomain->isEmpty())
        body.insert(QStringLiteral("selected_merchant_domain"), *selectedMerchantDomain);
    CommercePrepareTracker& tracker = prepareTracker();
    // Begun before the request is made, so the tracker knows of the prepare whenever the reply
    // comes. Each begin is matched by the `finishPrepare` in the reply handler below.
    tracker.beginPrepare(intentID);
    // The tracker outlives every call: it is the shared one, or a test's that outlives its client.
    QPointer<CommercePrepareTracker> tracked(&tracker);
    // The tracker is updated in the step before the session check, so it hears the end of the
    // prepare even when the session has changed and the caller gets nothing. Moved into the
    // completion, a changed session would look to the tracker like a failed prepare.
    request<CommercePrepareResponse>(
        kPost, intentPath(intentID, QLatin1StringView("prepare")), body, RequestTimeout::s30, true, {},
        runGroup<CommercePrepareResponse>(
            m_env.loadSession,
            [tracked, intentID](const RequestOutcome<CommercePrepareResponse>& outcome) {
                if (!tracked)
                    return;
                // Recorded before the prepare is finished, so the reply is already in the tracker
                // when it learns that the prepare is over. A failure is recorded too, as no reply.
                tracked->recordReply(outcome ? std::optional(*outcome) : std::nullopt, intentID);
                tracked->finishPrepare(intentID);
            },
            replyOrNothing<CommercePrepareResponse>(QLatin1StringView("Commerce prepare error: "),
                                                    std::move(completion))));
}

void EngineClient::fetchIntentPicks(const QString& intentID, ReplyCompletion<CommerceIntentPicks> completion)
{
    request<CommerceIntentPicks>(
        kGet, intentPath(intentID, QLatin1StringView("picks")), std::nullopt, RequestTimeout::s10, false, {},
        buyerReply<CommerceIntentPicks>(QLatin1StringView("Buyer picks poll error: "), std::move(completion)));
}

void EngineClient::refineIntent(const QString& intentID, const BuyerRefineTurn& turn, const BuyerPageContext& page,
                                ReplyCompletion<BuyerRefineResponse> completion)
{
    QJsonObject body{{QStringLiteral("page"), pageBody(page)}, {QStringLiteral("supports_rejudge"), true}};
    // A turn sends either `message` or `answer`, not both. A message without text still sends the
    // key, with an empty text. The `std::get` in the other branch throws if the turn holds
    // anything but an answer, so a third kind of turn needs its own branch here.
    if (const auto* message = std::get_if<BuyerMessageTurn>(&turn))
        body.insert(QStringLiteral("message"), message->text.value_or(QString()));
    else
        body.insert(QStringLiteral("answer"),
                    QJsonObject{{QStringLiteral("option"), std::get<BuyerAnswerTurn>(turn).option}});
    request<BuyerRefineResponse>(
        kPost, intentPath(intentID, QLatin1StringView("refine")), body, RequestTimeout::s30, false, {},
        buyerReply<BuyerRefineResponse>(QLatin1StringView("Buyer refine error: "), std::move(completion)));
}

void EngineClient::refineNotThis(const QString& intentID, const QString& pickID, const QString& reason, bool undo,
                                 const BuyerPageContext& page,
                                 std::function<void(RequestOutcome<BuyerRefineResponse>)> completion)
{
    // Uses the same route as `refineIntent`, with `not_this` in place of a message or an answer.
    // Taking a rejection back sends the same members with `undo` true, so the pick and the reason
    // are needed then too.
    const QJsonObject body{
        {QStringLiteral("page"), pageBody(page)},
        {QStringLiteral("not_this"), QJsonObject{{QStringLiteral("pick_id"), pickID},
                                                 {QStringLiteral("reason"), reason},
                                                 {QStringLiteral("undo"), undo}}},
    };
    // Written out instead of using `buyerReply` because the caller gets the whole outcome, with
    // the error, and can tell one failure from another. The completion still runs inside the
    // pipeline's delivery.
    request<BuyerRefineResponse>(kPost, intentPath(intentID, QLatin1StringView("refine")), body, RequestTimeout::s30,
                                 false, {},
                                 [completion = std::move(completion)](RequestOutcome<BuyerRefineResponse> outcome) {
                                     if (!outcome && !isSessionChanged(outcome.error()))
                                         logFailure(QLatin1StringView("Buyer not-this error: "), outcome.error());
                                     if (completion)
                                         completion(std::move(outcome));
                                 });
}

void EngineClient::fetchPickDetail(const QString& path, ReplyCompletion<BuyerPickDetail> completion)
{
    if (!isPickDetailPath(path)) {
        // A refused path completes right here, before the method returns, with no request and no
        // log line. The caller must be ready for its completion to run during the call.
        if (completion)
            completion(std::nullopt);
        return;
    }
    request<BuyerPickDetail>(kGet, path, std::nullopt, RequestTimeout::s60, false, {},
                             buyerReply<BuyerPickDetail>(QLatin1StringView("Buyer pick detail error: "),
                                                         std::move(completion)));
}

void EngineClient::fetchPriceHistory(const QString& productKey, ReplyCompletion<BuyerPriceHistory> completion)
{
    // The whole key is one query value: "+", "&", "=", "#", "%" and blanks are encoded with the rest.
    const QString query = QStringLiteral("product_key=") + QString::fromLatin1(QUrl::toPercentEncoding(productKey));
    // The empty log line keeps failures silent: the caller just gets nothing. The key "a+b&c" is
    // asked for as "product_key=a%2Bb%26c".
    request<BuyerPriceHistory>(kGet, QStringLiteral("/commerce/price-history?") + query, std::nullopt,
                               RequestTimeout::s10, true, {},
                               buyerReply<BuyerPriceHistory>(QLatin1StringView(), std::move(completion)));
}

void EngineClient::startCommerceRun(const QString& intentID, bool useSavedAddress, bool preferShopPay,
                                    const QStringList& discountCodes, const QString& completionIntent,
                                    bool executorAvailable, const std::optional<QString>& expectedCandidateID,
                                    std::function<void()> onPreparedForAnotherPick,
                                    ReplyCompletion<CommerceRunResponse> completion)
{
    // These six members go out whatever their values, false flags and an empty list of codes
    // included. Only the expected candidate depends on there being one.
    QJsonObject body{
        {QStringLiteral("intent_id"), intentID},
        {QStringLiteral("use_saved_address"), useSavedAddress},
        {QStringLiteral("prefer_shop_pay"), preferShopPay},
        {QStringLiteral("discount_codes"), QJsonArray::fromStringList(discountCodes)},
        {QStringLiteral("completion_intent"), completionIntent},
        {QStringLiteral("executor_available"), executorAvailable},
    };
    if (expectedCandidateID && !expectedCandidateID->isEmpty())
        body.insert(QStringLiteral("expected_candidate_id"), *expectedCandidateID);
    // Takes over `completion` and handles each outcome except the one singled out below, so the
    // log line and the empty result are the same as for the other run calls.
    auto deliver = replyOrNothing<CommerceRunResponse>(QLatin1StringView("Commerce run error: "),
                                                       std::move(completion));
    request<CommerceRunResponse>(
        kPost, QStringLiteral("/commerce/runs"), body, RequestTimeout::s10, true, {},
        runGroup<CommerceRunResponse>(m_env.loadSession, {},
                                      [handler = std::move(onPreparedForAnotherPick), deliver = std::move(deliver)](
                                          const RequestOutcome<CommerceRunResponse>& outcome) {
                                          // When the server refuses because the intent was
                                          // prepared for another pick, the handler runs in place
                                          // of the completion: one of the two is called, not both,
                                          // and nothing is logged. Without a handler the refusal
                                          // is an ordinary failure, logged and completed with
                                          // nothing.
                                          if (!outcome && handler && isPreparedForAnotherPick(outcome.error())) {
                                              handler();
                                              return;
                                          }
                                          deliver(outcome);
                                      }));
}

void EngineClient::stepCommerceRun(const QString& runID, const QJsonObject& body,
                                   ReplyCompletion<CommerceRunStepResponse> completion)
{
    // The body is sent as the caller made it; the fields are not checked here.
    request<CommerceRunStepResponse>(
        kPost, runPath(runID, QLatin1StringView("step")), body, RequestTimeout::s10, true, {},
        runGroup<CommerceRunStepResponse>(m_env.loadSession, {},
                                          replyOrNothing<CommerceRunStepResponse>(
                                              QLatin1StringView("Commerce step error: "), std::move(completion))));
}

void EngineClient::stepCommerceRun(const QString& runID, const QStringList& purchaseLinkHandles,
                                   ReplyCompletion<CommerceRunStepResponse> completion)
{
    // Makes the body from the handles and passes on to the overload above, so both forms share the
    // path, the timeout and the failure line.
    stepCommerceRun(runID, PurchaseLinkDelivery::requestFields(true, purchaseLinkHandles), std::move(completion));
}

void EngineClient::fetchCommerceRunStatus(const QString& runID, std::function<void(CommerceRunStatusReply)> completion)
{
    // Only reduces the outcome to a status, silence or an unknown run. Logging and the check for a
    // placed order happen in the call beneath, so they apply to both ways of asking.
    fetchCommerceRunStatusOutcome(
        runID, [completion = std::move(completion)](RequestOutcome<CommerceRunStatusResponse> outcome) {
            if (completion)
                completion(CommerceRunStatusReply::of(outcome));
        });
}

void EngineClient::fetchCommerceRunStatusOutcome(
    const QString& runID, std::function<void(RequestOutcome<CommerceRunStatusResponse>)> completion)
{
    request<CommerceRunStatusResponse>(
        kGet, runPath(runID, QLatin1StringView("diagnostics")), std::nullopt, RequestTimeout::s3, true, {},
        runGroup<CommerceRunStatusResponse>(
            m_env.loadSession, {},
            [self = QPointer<EngineClient>(this), runID,
             completion = std::move(completion)](const RequestOutcome<CommerceRunStatusResponse>& outcome) {
                if (!outcome && !isSessionChanged(outcome.error()))
                    logFailure(QLatin1StringView("Commerce run status error: "), outcome.error());
                // The client may be gone when the reply arrives; then the note is skipped and the
                // completion still runs. The note comes first, so a reload of the purchase history
                // has been asked for by the time the caller sees the status.
                if (self)
                    self->noteRunStatus(runID, outcome);
                if (completion)
                    completion(outcome);
            }));
}

void EngineClient::noteRunStatus(const QString& runID, const RequestOutcome<CommerceRunStatusResponse>& outcome)
{
    // The tests run in this order because each one reads what the one before it found to be there.
    // The last makes a run count once: its status can be asked for many times, and without the set
    // each answer showing the order would load the history again.
    if (!outcome || !outcome->executorOrder || !outcome->executorOrder->isPlaced() || m_runsWithOrder.contains(runID))
        return;
    // Marked even when no load follows, since a history that is still idle will be read in full
    // later.
    m_runsWithOrder.insert(runID);
    // The store's order joins the history the drawer shows; one never read stays for the drawer to read.
    if (!m_purchaseHistory.isIdle())
        loadPurchaseHistory();
}

QJsonObject EngineClient::confirmBody(const QString& runID, const std::optional<QString>& linkDeviceID,
                                      const std::optional<SignedPurchaseMandate>& mandate)
{
    // Each body built here states that the user confirmed, so it must not be made before they did.
    QJsonObject body{{QStringLiteral("run_id"), runID}, {QStringLiteral("user_confirmed"), true}};
    // Sent whenever it is given, even as an empty text; unlike the optional ids of the prepare and
    // start calls, it is not tested for being empty.
    if (linkDeviceID)
        body.insert(QStringLiteral("link_device_id"), *linkDeviceID);
    // The signed payload, its signature and `order_click` go together or not at all, so a
    // confirmation without a mandate does not ask for the order click.
    if (mandate) {
        body.insert(QStringLiteral("signed_payload"), mandate->signedPayload);
        body.insert(QStringLiteral("signature"), mandate->signature);
        body.insert(QStringLiteral("order_click"), true);
    }
    return body;
}

void EngineClient::confirmCommerceRun(const QString& runID, const std::optional<QString>& linkDeviceID,
                                      const std::optional<SignedPurchaseMandate>& mandate,
                                      std::function<void(RequestOutcome<CommerceRunConfirmResponse>)> completion)
{
    // Nothing is logged here and the whole outcome is passed on, error included. A caller that
    // just wants the reply can hand the outcome to `confirmOutcome`, which writes the failure
    // line.
    request<CommerceRunConfirmResponse>(
        kPost, runPath(runID, QLatin1StringView("confirm")), confirmBody(runID, linkDeviceID, mandate),
        RequestTimeout::s10, true, {},
        runGroup<CommerceRunConfirmResponse>(
            m_env.loadSession, {},
            [completion = std::move(completion)](const RequestOutcome<CommerceRunConfirmResponse>& outcome) {
                if (completion)
                    completion(outcome);
            }));
}

void EngineClient::confirmOutcome(const RequestOutcome<CommerceRunConfirmResponse>& outcome,
                                  const ReplyCompletion<CommerceRunConfirmResponse>& completion)
{
    // Does for a finished outcome what `replyOrNothing` does inside a request: a failure is
    // logged, a changed session is not, and both complete with nothing.
    if (!outcome && !isSessionChanged(outcome.error()))
        logFailure(QLatin1StringView("Commerce confirm error: "), outcome.error());
    if (completion)
        completion(outcome ? std::optional(*outcome) : std::nullopt);
}

void EngineClient::fetchBasketLinks(const QStringList& runIDs, bool wantGoLink,
                                    ReplyCompletion<CommerceBasketLinksResponse> completion)
{
    // An empty list of runs is sent as an empty array; the request is made all the same.
    const QJsonObject body{{QStringLiteral("run_ids"), QJsonArray::fromStringList(runIDs)},
                           {QStringLiteral("want_go_links"), wantGoLink}};
    request<CommerceBasketLinksResponse>(
        kPost, QStringLiteral("/commerce/baskets/links"), body, RequestTimeout::s30, true, {},
        runGroup<CommerceBasketLinksResponse>(
            m_env.loadSession, {},
            replyOrNothing<CommerceBasketLinksResponse>(QLatin1StringView("Commerce basket links error: "),
                                                        std::move(completion))));
}

void EngineClient::fetchUntoldCommerceRuns(const QString& deviceID, ReplyCompletion<CommerceUntoldRuns> completion)
{
    // A completion with an empty list means there is nothing left to tell, while one with nothing
    // means the call failed or the session changed, so the two must not be treated alike.
    request<CommerceUntoldRuns>(
        kPost, QStringLiteral("/commerce/runs/untold"), QJsonObject{{QStringLiteral("device_id"), deviceID}},
        RequestTimeout::s10, true, {},
        runGroup<CommerceUntoldRuns>(m_env.loadSession, {},
                                     replyOrNothing<CommerceUntoldRuns>(QLatin1StringView("Untold runs error: "),
                                                                        std::move(completion))));
}

void EngineClient::markCommerceRunTold(const QString& runID)
{
    // No completion is given, so a failure shows only in the log and the caller does not learn
    // whether the run was marked. The reply's `told` is not looked at either.
    request<CommerceRunTold>(
        kPost, runPath(runID, QLatin1StringView("told")), QJsonObject{}, RequestTimeout::s10, true, {},
        runGroup<CommerceRunTold>(m_env.loadSession, {},
                                  replyOrNothing<CommerceRunTold>(QLatin1StringView("Run told error: "), nullptr)));
}

void EngineClient::pushReadyToPay(const QString& runID, std::function<void(std::optional<qint64>)> completion)
{
    request<CommerceReadyToPayPush>(
        kPost, QStringLiteral("/devices/push/ready-to-pay"), QJsonObject{{QStringLiteral("run_id"), runID}},
        RequestTimeout::s10, false, {},
        runGroup<CommerceReadyToPayPush>(
            m_env.loadSession, {},
            [completion = std::move(completion)](const RequestOutcome<CommerceReadyToPayPush>& outcome) {
                if (!outcome && !isSessionChanged(outcome.error()))
                    logFailure(QLatin1StringView("Ready-to-pay push error: "), outcome.error());
                // Passes on the reply's `sent` alone. A 0 is still an answer from the server;
                // nothing means that the call failed or the session changed.
                if (completion)
                    completion(outcome ? std::optional(outcome->sent) : std::nullopt);
            }));
}

bool EngineClient::isPreparedForAnotherPick(const RequestError& error)
{
    // The refusal is known by a code inside the message text of a validation error. Both must
    // match: the same text under another kind of error, or a validation error with another text,
    // is an ordinary failure.
    const auto* apiError = std::get_if<EngineAPIError>(&error);
    return apiError && apiError->kind == EngineAPIError::Kind::validationError
           && apiError->message.contains(QLatin1String("prepared_for_another_pick"));
}

} // namespace orvane
