/*
 * Stores the purchase model's properties and tells listeners when one changes. Every setter passes
 * its member, the new value and the property's own signal to assign, which drops a value equal to
 * the held one and otherwise stores it, then emits that signal and the general changed(). Setting
 * the last run step also clears the executor cap override; the other setters touch one property.
 */
#include "checkout/PurchaseBlockModel.h"

#include <concepts>

namespace orvane {

// T is deduced from both the member and the value, so their types must match exactly. The signal
// must be one without arguments.
template <class T>
void PurchaseBlockModel::assign(T& member, const T& value, void (PurchaseBlockModel::*signal)())
{
    // Records without an equality notify on every assignment.
    if constexpr (std::equality_comparable<T>) {
        // Returning here also ends the loop when a listener sets the same value again.
        if (member == value)
            return;
    }
    // Stored before either signal, so a directly connected slot already reads the new value.
    member = value;
    emit(this->*signal)();
    emit changed();
}

void PurchaseBlockModel::setState(const LoadState& value)
{
    assign(m_state, value, &PurchaseBlockModel::stateChanged);
}

void PurchaseBlockModel::setIntent(const std::optional<CommerceIntent>& value)
{
    assign(m_intent, value, &PurchaseBlockModel::intentChanged);
}

void PurchaseBlockModel::setPrepared(const std::optional<CommercePrepareResponse>& value)
{
    assign(m_prepared, value, &PurchaseBlockModel::preparedChanged);
}

// More than text: for a ready purchase with no run step or confirmation yet, a message makes
// checkoutUnavailableCodes report the checkout as unavailable, with an empty list of codes.
void PurchaseBlockModel::setRunMessage(const std::optional<QString>& value)
{
    assign(m_runMessage, value, &PurchaseBlockModel::runMessageChanged);
}

void PurchaseBlockModel::setCheckoutOptionError(const std::optional<QString>& value)
{
    assign(m_checkoutOptionError, value, &PurchaseBlockModel::checkoutOptionErrorChanged);
}

void PurchaseBlockModel::setLastRunStep(const std::optional<CommerceRunStepResponse>& value)
{
    assign(m_lastRunStep, value, &PurchaseBlockModel::lastRunStepChanged);
    // Runs even when the step equals the held one, because the early return leaves only assign.
    // Listeners to lastRunStepChanged still see the old override.
    setExecutorCapOverride(std::nullopt);
}

void PurchaseBlockModel::setExecutorCapOverride(const std::optional<QString>& value)
{
    assign(m_executorCapOverride, value, &PurchaseBlockModel::executorCapOverrideChanged);
}

// Clearing this sends checkoutUnavailableCodes back to the prepared response and the last run step
// for its answer.
void PurchaseBlockModel::setLastConfirmResponse(const std::optional<CommerceRunConfirmResponse>& value)
{
    assign(m_lastConfirmResponse, value, &PurchaseBlockModel::lastConfirmResponseChanged);
}

void PurchaseBlockModel::setIsPreparingCheckout(bool value)
{
    assign(m_isPreparingCheckout, value, &PurchaseBlockModel::isPreparingCheckoutChanged);
}

// While true, checkoutUnavailableCodes gives no codes. signInChanged also reads the flag as a sign
// of approval, so it must be read before holdForSignIn clears it.
void PurchaseBlockModel::setIsConfirmingOrder(bool value)
{
    assign(m_isConfirmingOrder, value, &PurchaseBlockModel::isConfirmingOrderChanged);
}

void PurchaseBlockModel::setIsAwaitingLinkApproval(bool value)
{
    assign(m_isAwaitingLinkApproval, value, &PurchaseBlockModel::isAwaitingLinkApprovalChanged);
}

void PurchaseBlockModel::setLinkApprovalURL(const std::optional<QUrl>& value)
{
    assign(m_linkApprovalURL, value, &PurchaseBlockModel::linkApprovalURLChanged);
}

void PurchaseBlockModel::setLinkSetupURL(const std::optional<QUrl>& value)
{
    assign(m_linkSetupURL, value, &PurchaseBlockModel::linkSetupURLChanged);
}

void PurchaseBlockModel::setExecutorCapPreset(const std::optional<qint64>& value)
{
    assign(m_executorCapPreset, value, &PurchaseBlockModel::executorCapPresetChanged);
}

void PurchaseBlockModel::setIsRefreshingSelection(bool value)
{
    assign(m_isRefreshingSelection, value, &PurchaseBlockModel::isRefreshingSelectionChanged);
}

void PurchaseBlockModel::setLinkOpenedInBrowser(bool value)
{
    assign(m_linkOpenedInBrowser, value, &PurchaseBlockModel::linkOpenedInBrowserChanged);
}

void PurchaseBlockModel::setUseSavedAddress(bool value)
{
    assign(m_useSavedAddress, value, &PurchaseBlockModel::useSavedAddressChanged);
}

void PurchaseBlockModel::setPreferShopPay(bool value)
{
    assign(m_preferShopPay, value, &PurchaseBlockModel::preferShopPayChanged);
}

void PurchaseBlockModel::setDiscountCode(const QString& value)
{
    assign(m_discountCode, value, &PurchaseBlockModel::discountCodeChanged);
}

void PurchaseBlockModel::setSelectedProductCandidateID(const QString& value)
{
    assign(m_selectedProductCandidateID, value, &PurchaseBlockModel::selectedProductCandidateIDChanged);
}

void PurchaseBlockModel::setSelectedMerchantDomain(const QString& value)
{
    assign(m_selectedMerchantDomain, value, &PurchaseBlockModel::selectedMerchantDomainChanged);
}

// Without a run ID, signInChanged does not hold the purchase when the session ends.
void PurchaseBlockModel::setCurrentRunID(const std::optional<QString>& value)
{
    assign(m_currentRunID, value, &PurchaseBlockModel::currentRunIDChanged);
}

void PurchaseBlockModel::setIsSendingToPhone(bool value)
{
    assign(m_isSendingToPhone, value, &PurchaseBlockModel::isSendingToPhoneChanged);
}

// Unknown and false are different values, so going from one to the other notifies.
void PurchaseBlockModel::setPurchaseSigningEnrolled(const std::optional<bool>& value)
{
    assign(m_purchaseSigningEnrolled, value, &PurchaseBlockModel::purchaseSigningEnrolledChanged);
}

void PurchaseBlockModel::setPurchaseSetup(const std::optional<PurchaseSetupState>& value)
{
    assign(m_purchaseSetup, value, &PurchaseBlockModel::purchaseSetupChanged);
}

void PurchaseBlockModel::setIsCheckingSetup(bool value)
{
    assign(m_isCheckingSetup, value, &PurchaseBlockModel::isCheckingSetupChanged);
}

} // namespace orvane
