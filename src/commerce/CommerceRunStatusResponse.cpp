/*
 * Reads a run's status reply and sorts the outcome of asking for it into a status, silence or an
 * unknown run. The reply and its nested records are read through field tables, while a progress
 * step takes two passes: its kind and time from a table, then its facts one by one as text.
 * `CommerceRunStatusReply::of` works on the finished outcome and leaves it to `isUnknownRun` to
 * single out the not-found answer.
 */
#include "commerce/CommerceRunStatusResponse.h"

#include "foundation/json/Fields.h"
#include "foundation/text/RoundTripDecimal.h"

namespace orvane {

namespace {

// One fact's value; reading it never fails, whatever JSON value it is.
struct FactValue {
    // Empty for a value that is neither a text nor a number, which tells the step's `decode` to
    // leave the fact out.
    std::optional<QString> text;

    static json::Decoded<FactValue> decode(const QJsonValue& value)
    {
        if (auto text = json::Decoder<QString>::decode(value))
            return FactValue{std::move(*text)};
        // Tried before the double, so a 2 becomes "2" here and only a number that does not read as
        // a `qint64`, such as 19.5, goes on to the next try.
        if (auto integer = json::Decoder<qint64>::decode(value))
            return FactValue{QString::number(*integer)};
        if (auto number = json::Decoder<double>::decode(value))
            return FactValue{roundTripDecimal(*number)};
        // A success without text rather than a failure, so a boolean or an array among the facts
        // cannot make the decoding of the map fail.
        return FactValue{};
    }
};

// Read entry by entry: a member that is missing, null or of another type keeps its default.
const auto kExecutorProgressStepFields = json::fields<ExecutorProgressStep>(
    json::defaulted("kind", &ExecutorProgressStep::kind), json::defaulted("at_ms", &ExecutorProgressStep::atMs));

const auto kDiagnosticsFields = json::fields<CommerceRunStatusResponse::Diagnostics>(
    json::optional("blocker_codes", &CommerceRunStatusResponse::Diagnostics::blockerCodes));

const auto kExecutorOrderFields = json::fields<CommerceRunStatusResponse::ExecutorOrder>(
    json::optional("order_id", &CommerceRunStatusResponse::ExecutorOrder::orderId),
    json::optional("total", &CommerceRunStatusResponse::ExecutorOrder::total),
    json::optional("currency", &CommerceRunStatusResponse::ExecutorOrder::currency));

// A reply with just `state` and `safety_status` is complete; the diagnostics and what concerns the
// shopping agent may all be missing.
const auto kCommerceRunStatusResponseFields = json::fields<CommerceRunStatusResponse>(
    json::required("state", &CommerceRunStatusResponse::state),
    json::required("safety_status", &CommerceRunStatusResponse::safetyStatus),
    json::optional("diagnostics", &CommerceRunStatusResponse::diagnostics),
    json::optional("executor_order", &CommerceRunStatusResponse::executorOrder),
    json::optional("executor_login", &CommerceRunStatusResponse::executorLogin),
    json::optional("progress_steps", &CommerceRunStatusResponse::progressSteps),
    json::optional("executor_stage", &CommerceRunStatusResponse::executorStage));

} // namespace

json::Decoded<ExecutorProgressStep> ExecutorProgressStep::decode(const QJsonValue& value)
{
    // A failure is handed on as it is, so below this check `value` is an object and `toObject()`
    // loses nothing.
    auto step = kExecutorProgressStepFields.decodeEach(value);
    if (!step)
        return step;
    // Facts that are not an object leave the map empty; a fact without text is dropped.
    const auto values = json::decode<QMap<QString, FactValue>>(value.toObject().value(QLatin1StringView("facts")));
    if (values) {
        for (auto it = values->begin(); it != values->end(); ++it) {
            // The facts {"qty": 2, "cap": 19.5, "gift": true} end up as "qty" with "2" and "cap"
            // with "19.5"; "gift" has no text and is skipped.
            if (it->text)
                step->facts.insert(it.key(), *it->text);
        }
    }
    return step;
}

json::Decoded<CommerceRunStatusResponse::Diagnostics> CommerceRunStatusResponse::Diagnostics::decode(
    const QJsonValue& value)
{
    return kDiagnosticsFields.decode(value);
}

json::Decoded<CommerceRunStatusResponse::ExecutorOrder> CommerceRunStatusResponse::ExecutorOrder::decode(
    const QJsonValue& value)
{
    return kExecutorOrderFields.decode(value);
}

bool CommerceRunStatusResponse::ExecutorOrder::isPlaced() const
{
    // A text that is there but empty counts as missing.
    const auto filled = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    // The order number is enough alone; without it the total and the currency must both be there.
    // A total of "19.50" with neither a number nor a currency is not a placed order.
    return filled(orderId) || (filled(total) && filled(currency));
}

json::Decoded<CommerceRunStatusResponse> CommerceRunStatusResponse::decode(const QJsonValue& value)
{
    return kCommerceRunStatusResponseFields.decode(value);
}

CommerceRunStatusReply CommerceRunStatusReply::unknown()
{
    CommerceRunStatusReply reply;
    // `status` stays empty, so a follower that reads the reply as a plain optional sees the same
    // as for silence.
    reply.unknownRun = true;
    return reply;
}

CommerceRunStatusReply CommerceRunStatusReply::of(const RequestOutcome<CommerceRunStatusResponse>& outcome)
{
    if (outcome)
        return *outcome;
    // The default reply has no status and `unknownRun` false, which is how silence is told.
    return isUnknownRun(outcome.error()) ? unknown() : CommerceRunStatusReply();
}

bool isUnknownRun(const RequestError& error)
{
    // The pointer is null when the error holds another alternative than an API error, so such
    // failures answer false.
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && api->kind == EngineAPIError::Kind::notFound;
}

} // namespace orvane
