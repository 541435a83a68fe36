/*
 * Answers one browser extension request at a time with a profile field, a part of a payment card,
 * a sign-in code or a permit to press the purchase button. reply() decodes the body, handle() runs
 * the checks common to all types and then dispatches, and each release goes through the purchase
 * gate before a stored value is handed out. State carries over between requests: card.get
 * remembers the run's card and whether its number was released, and press.permit depends on both.
 * So the number has to be requested from the same instance before a permit can be issued.
 */
#include "NativeHost.h"

#include "ChromeNativeHost.h"
#include "HostKeychainAccess.h"
#include "authorization/HostKeychain.h"
#include "foundation/json/LoneSurrogate.h"
#include "foundation/text/UnicodeText.h"
#include "platform/core/Paths.h"

#include <QDateTime>

#include <cmath>

namespace orvane {

namespace {

// Sign-in codes are handed out within this many seconds of being received or offered.
constexpr double kCodeWindowSeconds = 180;
// Allowance for a received or offered time slightly in the future.
constexpr double kCodeFutureAllowanceSeconds = 5;

// 1 to 64 user-perceived characters. Each takes at least one UTF-16 unit, so only a longer text
// needs counting.
bool idLengthAllowed(const QString& id)
{
    // A longer text can still pass: 40 emoji of two UTF-16 units each have size 80 but count as 40
    // characters.
    constexpr qsizetype maxCharacters = 64;
    if (id.isEmpty())
        return false;
    return id.size() <= maxCharacters || graphemeCount(id) <= maxCharacters;
}

// The card was issued for exactly this mandate's grand total, in its currency (case matters).
bool cardFitsMandate(const LinkCard& card, const PurchaseMandate& mandate)
{
    // A mandate without a confirmed total fits no card. Amounts are compared in minor units, so
    // there is no rounding: 1999 fits only 1999.
    const auto total = confirmedGrandTotalMinor(mandate);
    return total && *total == card.amountMinor() && card.currency() == mandate.currency;
}

} // namespace

QString NativeHost::Dependencies::pressPermitDirectory()
{
    return Paths::applicationSupportDirectory() + QStringLiteral("/purchase-authorization/press-permits");
}

QString NativeHost::Dependencies::usedLoginCodeDirectory()
{
    return Paths::applicationSupportDirectory() + QStringLiteral("/purchase-authorization/login-codes-used");
}

NativeHost::Dependencies NativeHost::Dependencies::live()
{
    Dependencies d;
    // Three results are kept apart: a keychain or decoding failure is an error, a missing record
    // is an empty optional, and only a decoded state has a value. handle() answers the first with
    // keychainUnavailable and the second with notEnabled.
    d.state = []() -> std::expected<std::optional<HostState>, MandateError> {
        const auto data = HostKeychain::read(QString::fromLatin1(HostState::service),
                                             QString::fromLatin1(HostState::account));
        if (!data)
            return std::unexpected(data.error());
        if (!*data)
            return std::optional<HostState>{};
        auto state = json::decodeBytes<HostState>(**data);
        if (!state)
            return std::unexpected(MandateError::invalidPayload());
        return std::optional<HostState>(std::move(*state));
    };
    d.cards = [](const HostState& s) { return LinkCardStore::live(s.agent_keychain_service); };
    // Each call builds a new ledger object, but over the same directory, so what links permits
    // from different requests is on disk and not in this process.
    d.gate = [](const HostState& s) { return s.purchaseGate(PressPermitLedger(pressPermitDirectory())); };
    d.codes = [](const HostState& s) { return LoginCodeStore::live(s.agent_keychain_service); };
    // The result is dropped on purpose: by the time this runs the code has been claimed, and a
    // failed note must not keep it from the caller.
    d.codeUsed = [](const UsedLoginCode& record) { (void)record.write(usedLoginCodeDirectory()); };
    // Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5, where integer division would
    // give 1.
    d.now = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    return d;
}

// handle() has a branch for each type but press.permit, which is what remains at its end. A type
// added here without its own branch there would be treated as a permit request.
const QStringList& NativeHost::requestTypes()
{
    static const QStringList types{QStringLiteral("profile.get"), QStringLiteral("card.get"),
                                   QStringLiteral("press.permit"), QStringLiteral("otp.get")};
    return types;
}

// The names a request may ask for, compared exactly and with case. A listed field can still be
// refused later when the profile holds no value for it.
const QStringList& NativeHost::profileFields()
{
    static const QStringList fields{QStringLiteral("email"),         QStringLiteral("full_name"),
                                    QStringLiteral("given_name"),    QStringLiteral("family_name"),
                                    QStringLiteral("phone"),         QStringLiteral("address_line1"),
                                    QStringLiteral("address_line2"), QStringLiteral("city"),
                                    QStringLiteral("region"),        QStringLiteral("postal_code"),
                                    QStringLiteral("country")};
    return fields;
}

const QStringList& NativeHost::cardParts()
{
    static const QStringList parts{QStringLiteral("number"),     QStringLiteral("exp"), QStringLiteral("exp_month"),
                                   QStringLiteral("exp_year"),   QStringLiteral("cvc"), QStringLiteral("name"),
                                   QStringLiteral("postal_code")};
    return parts;
}

NativeHost::NativeHost(QString callerOrigin, Dependencies dependencies)
    : m_callerOrigin(std::move(callerOrigin))
    , m_dependencies(std::move(dependencies))
{
}

// Whole seconds for the gate, cut and not rounded: 12.9 becomes 12. Card validity and the sign-in
// code window use the clock with its fraction instead.
qint64 NativeHost::secondsNow() const
{
    return static_cast<qint64>(std::trunc(m_dependencies.now()));
}

// A body that does not decode, or whose id is empty or too long, is refused with an empty id,
// since there is none fit to echo. Later refusals carry the request's id so the caller can pair
// them with its question.
QByteArray NativeHost::reply(const QByteArray& body)
{
    HostReply result;
    // An escaped lone surrogate is no text, as raw invalid UTF-8 is not: such a request is no JSON either.
    const bool text = !json::escapedLoneSurrogate(body);
    const auto request = json::decodeBytes<HostRequest>(body);
    QString id;
    if (request && text) {
        id = request->id;
        if (!idLengthAllowed(id))
            id.clear();
    }
    if (!request || !text || id.isEmpty()) {
        result = HostReply::refusal(QString(), HostRefusal::badRequest);
    } else {
        const auto handled = handle(*request);
        result = handled ? *handled : HostReply::refusal(id, handled.error());
    }
    // Written straight into the array kept from the last reply: once the caller has let go of that
    // reply, its room is reused.
    m_reply.resize(0);
    json::CompactWriter out(m_reply);
    result.encodeCompact(out);
    // An empty array means nothing was encoded; the fixed fallback still gives the caller an
    // answer.
    return m_reply.isEmpty() ? QByteArray(kUnencodableReply) : m_reply;
}

// The order of the checks matters. Caller and type come first, so a request from an origin not on
// the list never causes a keychain read. The job and frame origin are checked before any handler
// runs, so the handlers can rely on a valid run key and a frame that fits the merchant.
std::expected<HostReply, HostRefusal> NativeHost::handle(const HostRequest& request)
{
    if (!ChromeNativeHost::allowedOrigins().contains(m_callerOrigin))
        return std::unexpected(HostRefusal::callerNotAllowed);
    if (!requestTypes().contains(request.type))
        return std::unexpected(HostRefusal::unknownType);

    const auto state = m_dependencies.state();
    if (!state)
        return std::unexpected(HostRefusal::keychainUnavailable);
    if (!*state)
        return std::unexpected(HostRefusal::notEnabled);
    // A state whose user ID is malformed counts as not set up, because cards and codes are both
    // looked up or matched by that ID.
    if (!lowerCaseUuid((*state)->user_id))
        return std::unexpected(HostRefusal::notEnabled);

    if (!request.job)
        return std::unexpected(HostRefusal::badRequest);
    const auto runKey = lowerCaseUuid(request.job->run_id);
    if (!runKey)
        return std::unexpected(HostRefusal::badRequest);
    if (!request.frame_origin || !PurchaseGate::origin(*request.frame_origin, request.job->merchant_origin))
        return std::unexpected(HostRefusal::originMismatch);

    // Context holds references to the request and to the local state, so it must not outlive this
    // call. runKey is the normalized run ID; using it as the map key makes two spellings of one
    // run share an entry.
    const Context c{request, *request.job, **state, *runKey};
    if (request.type == u"profile.get") {
        auto value = profile(c);
        if (!value)
            return std::unexpected(value.error());
        return HostReply::withValue(request.id, *value);
    }
    if (request.type == u"card.get") {
        // Checked before authorizeCard and cardPart, so an unknown part never leads to a card
        // being taken. cardPart dereferences the part without testing it again.
        if (!request.part || !cardParts().contains(*request.part))
            return std::unexpected(HostRefusal::unknownField);
        auto mandate = authorizeCard(c);
        if (!mandate)
            return std::unexpected(mandate.error());
        auto value = cardPart(c, *mandate);
        if (!value)
            return std::unexpected(value.error());
        return HostReply::withValue(request.id, *value);
    }
    if (request.type == u"otp.get") {
        auto value = loginCode(c);
        if (!value)
            return std::unexpected(value.error());
        return HostReply::withValue(request.id, *value);
    }
    auto permit = pressPermit(c);
    if (!permit)
        return std::unexpected(permit.error());
    return HostReply::withPermit(request.id, *permit);
}

// Field name, mandate and job binding are checked before the gate, and the profile is read only
// after the gate agrees. A missing profile and a field without a value give the same refusal.
std::expected<QString, HostRefusal> NativeHost::profile(const Context& c)
{
    if (!c.request.field || !profileFields().contains(*c.request.field))
        return std::unexpected(HostRefusal::unknownField);
    if (!c.request.mandate)
        return std::unexpected(HostRefusal::mandateRequired);
    const auto binding = c.job.binding();
    if (!binding)
        return std::unexpected(binding.error());
    const QList<ObservedLine> lines = c.request.observed ? c.request.observed->observedLines() : QList<ObservedLine>{};
    const auto gate = m_dependencies.gate(c.state);
    if (!gate)
        return std::unexpected(gate.error());
    // Without observed lines the gate checks the mandate and job alone; once the page shows lines,
    // they must also pass the stricter card check. An observed checkout with an empty list counts
    // as having none.
    const auto verified = lines.isEmpty()
                              ? gate->authorizeProfileRelease(*c.request.mandate, *binding, secondsNow())
                              : gate->authorizeCardRelease(*c.request.mandate, *binding, lines, secondsNow());
    if (!verified)
        return std::unexpected(hostRefusalFrom(verified.error()));
    if (!c.state.profile)
        return std::unexpected(HostRefusal::profileUnavailable);
    const auto value = c.state.profile->value(*c.request.field);
    if (!value)
        return std::unexpected(HostRefusal::profileUnavailable);
    return *value;
}

// Returns the mandate as the gate verified it, not as the request sent it, so cardPart compares
// the card with verified amounts. Unlike profile(), this requires an observed checkout.
std::expected<PurchaseMandate, HostRefusal> NativeHost::authorizeCard(const Context& c)
{
    if (!c.request.mandate)
        return std::unexpected(HostRefusal::mandateRequired);
    if (!c.request.observed)
        return std::unexpected(HostRefusal::badRequest);
    const auto binding = c.job.binding();
    if (!binding)
        return std::unexpected(binding.error());
    const auto gate = m_dependencies.gate(c.state);
    if (!gate)
        return std::unexpected(gate.error());
    auto verified = gate->authorizeCardRelease(*c.request.mandate, *binding, c.request.observed->observedLines(),
                                               secondsNow());
    if (!verified)
        return std::unexpected(hostRefusalFrom(verified.error()));
    return std::move(*verified);
}

// The first request of a run takes the card from the store and later ones are served from memory,
// so number, exp and cvc need a single take. Validity and amount are still checked on each
// request, because time passes and a later request may bring another mandate.
std::expected<QString, HostRefusal> NativeHost::cardPart(const Context& c, const PurchaseMandate& mandate)
{
    if (!m_released.value(c.runKey)) {
        const auto taken = m_dependencies.cards(c.state).take(c.runKey, c.state.user_id, m_dependencies.now());
        if (!taken)
            return std::unexpected(HostRefusal::keychainUnavailable);
        // An empty take leaves no entry, so the next request tries the keychain again.
        if (*taken)
            m_released.insert(c.runKey, *taken);
    }
    const std::optional<LinkCard> card = m_released.value(c.runKey);
    if (!card)
        return std::unexpected(HostRefusal::cardUnavailable);
    // The end time itself is already too late: with validUntil at 1000, 999.9 passes and 1000 does
    // not. The card stays in the map, so its run keeps getting this refusal.
    if (!(m_dependencies.now() < card->validUntil()))
        return std::unexpected(HostRefusal::cardUnavailable);
    if (!cardFitsMandate(*card, mandate))
        return std::unexpected(HostRefusal::cardAmountMismatch);
    const auto value = card->part(*c.request.part);
    if (!value)
        return std::unexpected(HostRefusal::partUnavailable);
    // Set only once the number has a value and is about to be returned. pressPermit needs this
    // mark; asking for other parts does not set it.
    if (*c.request.part == u"number")
        m_numberReleased.insert(c.runKey);
    return *value;
}

// Issues a permit only for a run whose card number this instance has already released. It never
// takes a card itself; the card comes from an earlier card.get. Issuing is the last step, so a
// refusal by an earlier check leaves no permit behind.
std::expected<HostPermit, HostRefusal> NativeHost::pressPermit(const Context& c)
{
    if (!c.request.mandate)
        return std::unexpected(HostRefusal::mandateRequired);
    if (!c.request.observed)
        return std::unexpected(HostRefusal::badRequest);
    const auto binding = c.job.binding();
    if (!binding)
        return std::unexpected(binding.error());
    const HostObservedCheckout& seen = *c.request.observed;
    // The total is optional on the wire but needed to compare the purchase, so a checkout without
    // one is a mismatch and not a malformed request.
    if (!seen.total_minor)
        return std::unexpected(HostRefusal::purchaseMismatch);
    const ObservedCheckout observed{seen.merchant_origin, *seen.total_minor, seen.currency, seen.observedLines(),
                                    seen.recurring_terms};
    const auto gate = m_dependencies.gate(c.state);
    if (!gate)
        return std::unexpected(gate.error());
    const auto verified = gate->authorizeCardRelease(*c.request.mandate, *binding, observed.lines, secondsNow());
    if (!verified)
        return std::unexpected(hostRefusalFrom(verified.error()));

    const std::optional<LinkCard> card = m_released.value(c.runKey);
    if (!card || !m_numberReleased.contains(c.runKey) || !(m_dependencies.now() < card->validUntil()))
        return std::unexpected(HostRefusal::cardNotFilled);
    // Compared again here, since this request's mandate may differ from the one under which the
    // card was released.
    if (!cardFitsMandate(*card, *verified))
        return std::unexpected(HostRefusal::cardAmountMismatch);

    // The earlier gate call checked the lines; this one also receives the observed total,
    // currency, merchant origin and recurring terms.
    const auto permit = gate->issuePressPermit(*c.request.mandate, *binding, observed, secondsNow());
    if (!permit)
        return std::unexpected(hostRefusalFrom(permit.error()));
    return HostPermit{permit->token, permit->runID, permit->nonce, permit->expiresAt};
}

// The code is read first, checked, and only then claimed. A record that does not belong to this
// job, run, user and merchant is therefore refused while still in the keychain.
std::expected<QString, HostRefusal> NativeHost::loginCode(const Context& c)
{
    const auto jobKey = c.request.job_id ? lowerCaseUuid(*c.request.job_id) : std::nullopt;
    if (!jobKey)
        return std::unexpected(HostRefusal::badRequest);
    if (!c.request.mandate)
        return std::unexpected(HostRefusal::mandateRequired);
    const auto binding = c.job.binding();
    if (!binding)
        return std::unexpected(binding.error());
    const auto gate = m_dependencies.gate(c.state);
    if (!gate)
        return std::unexpected(gate.error());
    const auto verified = gate->authorizeCodeRelease(*c.request.mandate, *binding, secondsNow());
    if (!verified)
        return std::unexpected(hostRefusalFrom(verified.error()));
    // Anything other than true refuses, and the code store is not touched.
    if (c.state.login_codes != true)
        return std::unexpected(HostRefusal::otpUnavailable);

    const LoginCodeStore store = m_dependencies.codes(c.state);
    const auto outcome = store.code(*jobKey);
    if (!outcome)
        return std::unexpected(HostRefusal::keychainUnavailable);
    if (std::holds_alternative<LoginCodeStore::NoRecord>(*outcome))
        return std::unexpected(HostRefusal::otpNone);
    if (std::holds_alternative<LoginCodeStore::Unreadable>(*outcome))
        return std::unexpected(HostRefusal::otpUnavailable);
    const LoginCode& code = std::get<LoginCode>(*outcome);
    if (!code.matches(*jobKey, c.runKey, c.state.user_id, c.job.merchant_origin))
        return std::unexpected(HostRefusal::otpUnavailable);

    const QString account = LoginCodeStore::codeAccount(*jobKey);
    // One clock value serves all comparisons. With received 1000, offered 1010 and expiry 1200,
    // the code passes at 1179.9 and is out at 1180, when 180 seconds have gone since it was
    // received. At 1000, a received time of 1005 is tolerated and 1006 is not.
    const double t = m_dependencies.now();
    const bool outOfWindow = t >= code.expiresAt() || t - code.receivedAt() >= kCodeWindowSeconds
                             || t - code.offeredAt() >= kCodeWindowSeconds
                             || t + kCodeFutureAllowanceSeconds < code.receivedAt()
                             || t + kCodeFutureAllowanceSeconds < code.offeredAt();
    if (outOfWindow) {
        // Remove the stale code so it cannot be offered again.
        if (!store.claim(store.codeService, account))
            return std::unexpected(HostRefusal::keychainUnavailable);
        return std::unexpected(HostRefusal::otpExpired);
    }
    const auto claimed = store.claim(store.codeService, account);
    if (!claimed)
        return std::unexpected(HostRefusal::keychainUnavailable);
    // The claim decides who gets the code. If two requests read the same record, the one whose
    // claim finds nothing gets otpNone, although it holds the text.
    if (!*claimed)
        return std::unexpected(HostRefusal::otpNone);
    m_dependencies.codeUsed(UsedLoginCode{*jobKey, c.job.merchant_origin, m_dependencies.now()});
    return code.code();
}

} // namespace orvane
