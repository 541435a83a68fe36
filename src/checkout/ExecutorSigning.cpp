#include "checkout/ExecutorSigning.h"

#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/LinkWalletDevice.h"
#include "engine/EngineClient.h"

namespace orvane {

ExecutorSigning ExecutorSigning::live()
{
    ExecutorSigning signing;
    signing.enrolled = [] { return false; };
    signing.sign = [](const PurchaseTerms&) -> SignResult { return std::unexpected(MandateError::notEnrolled()); };
    signing.enroll = [](std::function<void(EnrollResult)> completion) {
        if (completion)
            completion(std::unexpected(OtherError{QStringLiteral("buying on this Mac cannot be set up")}));
    };
    signing.confirm = [](const QString& runID, const SignedPurchaseMandate& mandate,
                         const std::optional<QString>& linkDeviceID, ConfirmCompletion completion) {
        EngineClient::shared().confirmCommerceRun(runID, linkDeviceID, mandate, std::move(completion));
    };
    signing.linkDeviceID = [] { return linkWalletDeviceID(); };
    signing.status = [](const QString& runID, StatusCompletion completion) {
        EngineClient::shared().fetchCommerceRunStatus(runID, std::move(completion));
    };
    signing.watchOrder = [](const QString& runID, const PurchaseTerms& terms) {
        ExecutorOrderWatcher::shared().watch(runID, terms);
    };
    return signing;
}

PurchaseTerms replacingGrandTotal(const PurchaseTerms& terms, const QString& grandTotal)
{
    PurchaseTerms copy = terms;
    copy.confirmedGrandTotal = grandTotal;
    return copy;
}

} // namespace orvane
