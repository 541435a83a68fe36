/*
 * Builds the set of callables through which a purchase is signed, this computer is enrolled, and a
 * run is confirmed and followed. The key, the account's switch name and the settings store are
 * read once when the set is built, and the enrolment check, signing and key retirement work from
 * those captured copies. Enrolment, confirmation and status go through a guarded pointer to the
 * engine client, and enrolment looks up the signed-in user again when it is called. A set built
 * before a change of account keeps checking the earlier account's key and switch, so it should not
 * be held across one.
 */
#include "checkout/ExecutorSigning.h"

#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/LinkWalletDevice.h"
#include "engine/EngineClient.h"
#include "foundation/text/BoundedText.h"
#include "foundation/text/UnicodeText.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace orvane {

namespace {

// Picks the text by the type held, at compile time. The last branch takes whatever has a
// `description()` member, so a new kind of error without one fails to build here instead of going
// untold.
QString failureText(const DeviceKeyEnrollmentError& error)
{
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, AuthSessionError>)
                return orvane::description(e);
            else if constexpr (std::is_same_v<E, MandateError>)
                return e.name();
            else
                return e.description();
        },
        error);
}

// Set-up errors pass through unchanged, so the caller can still tell a missing host from a
// signed-out user; the rest is flattened to text.
ExecutorSigning::EnrollError enrollError(const ShoppingAgentSetup::SetupFailure& failure)
{
    if (const auto* setup = std::get_if<ShoppingAgentSetup::SetupError>(&failure))
        return *setup;
    // `std::get` throws on a type it doesn't find, so this relies on a failure being one of these
    // two types.
    const DeviceKeyEnrollmentError& error = std::get<DeviceKeyEnrollmentError>(failure);
    ExecutorSigning::OtherError other{failureText(error)};
    // The status is carried over for a key store refusal alone; for other failures it stays empty,
    // which is how a caller tells them apart.
    if (const auto* mandate = std::get_if<MandateError>(&error);
        mandate && mandate->kind == MandateError::Kind::keychain)
        other.keychainStatus = mandate->status;
    return other;
}

} // namespace

ExecutorSigning ExecutorSigning::live()
{
    return live(EngineClient::shared(), ShoppingAgentSetup::Dependencies::live());
}

ExecutorSigning ExecutorSigning::live(EngineClient& client, const ShoppingAgentSetup::Dependencies& setup)
{
    // Read here, on the GUI thread: `enrolled` and `sign` run on the pool and only use what they captured.
    const std::optional<PurchaseSigningKey> key = client.purchaseSigningKey();
    const std::optional<QString> userID = setup.signedInUserID();
    // The ID is lower-cased, so "AB12" and "ab12" lead to the same switch. With nobody signed in
    // there is no switch name, and `enrolled` answers false.
    const std::optional<QString> enabledKey = userID ? std::optional<QString>(
                                                  QLatin1String(kShoppingAgentEnabledKeyPrefix) + userID->toLower())
                                                     : std::nullopt;
    const std::shared_ptr<Defaults> defaults = setup.defaults();
    // The callables may outlive the client; this pointer turns null when the client is destroyed,
    // where a plain one would dangle.
    QPointer<EngineClient> engine(&client);

    ExecutorSigning signing;
    signing.enrolled = [key, enabledKey, defaults] {
        if (!key)
            return false;
        // Two layers are tested: the read itself may fail, and a read that works may find no
        // enrolment. Both count as not enrolled.
        const auto enrollment = key->registeredEnrollment();
        if (!enrollment || !*enrollment || !enabledKey || !defaults)
            return false;
        return defaults->boolValue(*enabledKey) == true;
    };
    signing.sign = [key](const PurchaseTerms& terms) -> SignResult {
        if (!key)
            return std::unexpected(MandateError::notEnrolled());
        // A fresh UUID and the current second go into each call, so signing the same terms twice
        // gives two distinct mandates.
        auto signedMandate = key->signPurchase(terms, QUuid::createUuid(), QDateTime::currentSecsSinceEpoch());
        if (!signedMandate)
            return std::unexpected(signedMandate.error());
        return *signedMandate;
    };
    // Also false when there was no key at the time the set was built, not just when setting it
    // aside failed.
    signing.retireKey = [key] { return key && key->setAside().has_value(); };
    // The user, the helper's path and the engine are checked in that order before a key is
    // registered, and a failed check completes within the call itself.
    signing.enroll = [engine, setup](std::function<void(EnrollResult)> completion) {
        const std::optional<QString> user = setup.signedInUserID();
        if (!user) {
            completion(std::unexpected(ShoppingAgentSetup::SetupError::signedOut));
            return;
        }
        const std::optional<QString> hostPath = ShoppingAgentSetup::helperExecutableURL(setup.executablePath());
        if (!hostPath) {
            completion(std::unexpected(ShoppingAgentSetup::SetupError::hostMissing));
            return;
        }
        if (!engine) {
            completion(std::unexpected(OtherError{QStringLiteral("the engine client is gone")}));
            return;
        }
        // The user and path found above travel with the callback, so the set-up is finished for
        // the account that began it even if another has signed in meanwhile.
        engine->enrollPurchaseDeviceKey(
            [engine, setup, user = *user, hostPath = *hostPath, completion](DeviceKeyEnrollmentResult registered) {
                // Tested a second time because the client may have been destroyed while the
                // registration was under way.
                if (!engine) {
                    completion(std::unexpected(OtherError{QStringLiteral("the engine client is gone")}));
                    return;
                }
                ShoppingAgentSetup::didEnroll(
                    registered, user, hostPath, *engine,
                    [completion](ShoppingAgentSetup::SetupResult result) {
                        if (result)
                            completion({});
                        else
                            completion(std::unexpected(enrollError(result.error())));
                    },
                    setup);
            });
    };
    signing.confirm = [engine](const QString& runID, const SignedPurchaseMandate& mandate,
                               const std::optional<QString>& linkDeviceID, ConfirmCompletion completion) {
        if (engine)
            engine->confirmCommerceRun(runID, linkDeviceID, mandate, std::move(completion));
    };
    signing.linkDeviceID = [] { return linkWalletDeviceID(); };
    signing.status = [engine](const QString& runID, StatusCompletion completion) {
        if (engine)
            engine->fetchCommerceRunStatus(runID, std::move(completion));
    };
    // The shared watcher is looked up when called, so building the set doesn't touch it.
    signing.watchOrder = [](const QString& runID, const PurchaseTerms& terms) {
        ExecutorOrderWatcher::shared().watch(runID, terms);
    };
    signing.watchesOrder = [](const QString& runID) { return ExecutorOrderWatcher::shared().isWatching(runID); };
    signing.endShown = [](const QString& runID, const ShownRunEnd& end) {
        ExecutorOrderWatcher::shared().endShown(runID, end);
    };
    return signing;
}

PurchaseTerms replacingGrandTotal(const PurchaseTerms& terms, const QString& grandTotal)
{
    PurchaseTerms copy = terms;
    copy.confirmedGrandTotal = grandTotal;
    return copy;
}

QString itemPhrase(const PurchaseTerms& terms)
{
    // The store's words, shown in a line and a sentence: bounded, and read in the order they are held.
    const auto shown = [](const QString& text) { return withoutDirectionControls(boundedText(text, kMaxNameUnits)); };
    // Trimmed before it is bounded, so leading blanks don't use up the limit.
    const QString title = shown(terms.title.trimmed());
    // Quantity 3 with a blank title and the options "Red" gives "3 × the item (Red)".
    QString phrase = QString::number(terms.quantity) + QStringLiteral(" \u00d7 ")
                     + (title.isEmpty() ? QStringLiteral("the item") : title);
    // Options made of blanks alone are left out, so no empty brackets show.
    if (!terms.options.trimmed().isEmpty())
        phrase += QStringLiteral(" (") + shown(terms.options) + u')';
    return phrase;
}

} // namespace orvane
