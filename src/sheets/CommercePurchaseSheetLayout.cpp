/*
 * Derives what the commerce purchase sheet lays out from the state of its PurchaseBlockModel: the
 * ordered sections, the action bar's titles and enabled flags, and the price the purchase is held
 * against. These readers take the model as const and keep nothing between calls, so a caller asks
 * again after the model changes. runPrimaryAction is the one function here that changes the model.
 * The signing check and the press both go through sheetShownPurchase, so they judge the same
 * price.
 */
#include "sheets/CommercePurchaseSheetLayout.h"

#include "agent/SafeURLOpener.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "sheets/CheckoutStatus.h"

#include <QCoreApplication>

namespace orvane {

namespace {

// Free functions have no tr() of their own, so the translation context is named here. Text without
// a translation comes back as passed.
QString trSheet(const char* text)
{
    return QCoreApplication::translate("CommercePurchaseSheet", text);
}

// A candidate list that is not empty must agree with the model's choice; a missing choice in the sheet counts as "".
bool listInSync(const std::optional<QList<CommerceCandidateOption>>& candidates, const std::optional<QString>& sheet,
                const QString& chosen)
{
    // With candidates present, a sheet without a selection and a chosen "" agree, while a chosen
    // "b" doesn't. With no candidates the choice is ignored and the result is true.
    return !candidates || candidates->isEmpty() || sheet.value_or(QString()) == chosen;
}

// The flags are computed once, so the symbol and the title describe the same state.
SheetSection confirmationHeader(const CommerceRunConfirmResponse& reply, const PurchaseBlockModel& model)
{
    const ConfirmationFlags flags = ConfirmationFlags::of(reply, model);
    return {SheetSectionID::confirmation, confirmationSymbol(flags), confirmationCardTitle(flags), false};
}

} // namespace

// None without a prepared reply or pending terms. It compares with ShownPurchase::onSheet
// directly, because sheetShownPurchase calls this function and using it here would recurse without
// end.
std::optional<qint64> sheetStorePrice(const PurchaseBlockModel& model)
{
    const std::optional<PurchaseTerms> pending = model.pendingSigningTerms();
    if (!model.prepared() || !pending)
        return std::nullopt;
    return priceAboveShown(ShownPurchase::onSheet(*model.prepared()), *pending);
}

// The prepared purchase, with its unit price replaced when sheetStorePrice has one: if that gives
// 1250, unitPriceCents becomes 1250 whatever the reply held. The other fields stay as onSheet made
// them.
std::optional<ShownPurchase> sheetShownPurchase(const PurchaseBlockModel& model)
{
    if (!model.prepared())
        return std::nullopt;
    ShownPurchase shown = ShownPurchase::onSheet(*model.prepared());
    if (const std::optional<qint64> told = sheetStorePrice(model))
        shown.unitPriceCents = told;
    return shown;
}

std::optional<QString> sheetStorePriceSaid(const PurchaseBlockModel& model)
{
    if (!sheetStorePrice(model))
        return std::nullopt;
    // Dereferencing prepared() relies on the check above, since sheetStorePrice is none without a
    // prepared reply. The terms are held against the sheet's own price here, not the replaced one
    // that sheetSigningStop uses.
    return model.termsStopAgainst(ShownPurchase::onSheet(*model.prepared()));
}

std::optional<QString> sheetSigningStop(const PurchaseBlockModel& model)
{
    return model.signingStopAgainst(sheetShownPurchase(model));
}

bool isFallbackSearch(const PurchaseBlockModel& model)
{
    const auto& prepared = model.prepared();
    return prepared && prepared->purchaseSheet.mode == CommercePurchaseSheet::kModeFallbackSearch;
}

bool isSettled(const PurchaseBlockModel& model)
{
    return model.lastConfirmResponse() && model.lastConfirmResponse()->settled;
}

// The order of the appends is the order of the list. Purchase setup, intent, product, evidence,
// action, safety and next step are always in it; the others depend on the model.
QList<SheetSection> sheetSections(const PurchaseBlockModel& model)
{
    QList<SheetSection> sections;
    sections.append({SheetSectionID::purchaseSetup, QString(), QString(), false});
    sections.append({SheetSectionID::intent, QStringLiteral("message.fill"), trSheet("Intent"), false});
    sections.append({SheetSectionID::product, QStringLiteral("shippingbox.fill"), trSheet("Product"), false});

    const auto& prepared = model.prepared();
    if (prepared && prepared->buyerFitSummary) {
        const CommerceBuyerFitSummary& fit = *prepared->buyerFitSummary;
        // A fit summary with neither a label nor reasons gets no section, which would otherwise be
        // a bare header.
        if (!fit.label.isEmpty() || !fit.reasons.isEmpty()) {
            sections.append(
                {SheetSectionID::bestFit,
                 fit.personalized ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("sparkle.magnifyingglass"),
                 trSheet("Best Fit"), false});
        }
    }
    sections.append({SheetSectionID::evidence, QStringLiteral("doc.text.magnifyingglass"), trSheet("Evidence"), false});

    if (prepared) {
        const CommercePurchaseSheet& sheet = prepared->purchaseSheet;
        const bool anyCandidate = (sheet.productCandidates && !sheet.productCandidates->isEmpty())
                                  || (sheet.merchantCandidates && !sheet.merchantCandidates->isEmpty());
        // Either reason is enough: one candidate in either list brings the section up even when no
        // confirmation is needed.
        if (sheet.needsConfirmation == true || anyCandidate)
            sections.append(
                {SheetSectionID::choices, QStringLiteral("slider.horizontal.3"), trSheet("Choices"), false});
    }
    if (const auto& reply = model.lastConfirmResponse())
        sections.append(confirmationHeader(*reply, model));
    if (model.offersCheckout()) {
        // The options stay listed but disabled while a checkout is prepared or an order confirmed,
        // and also once the order is settled or its outcome is unknown.
        const bool disabled = model.isPreparingCheckout() || model.isConfirmingOrder()
                              || model.confirmLeftOrderUnknown() || isSettled(model);
        sections.append(
            {SheetSectionID::checkoutOptions, QStringLiteral("shippingbox"), trSheet("Checkout options"), disabled});
    }
    sections.append({SheetSectionID::action, QStringLiteral("bolt.fill"), trSheet("Action"), false});
    if (isFallbackSearch(model))
        sections.append({SheetSectionID::search, QStringLiteral("magnifyingglass"), trSheet("Search"), false});
    else
        sections.append(
            {SheetSectionID::checkoutPlan, QStringLiteral("list.bullet.clipboard"), trSheet("Checkout Plan"), false});
    sections.append({SheetSectionID::safety, QStringLiteral("shield.checkered"), trSheet("Safety"), false});
    sections.append({SheetSectionID::nextStep, QStringLiteral("arrow.right.circle.fill"), trSheet("Next Step"), false});
    return sections;
}

bool scrollsToPurchaseSetup(bool hadSetup, bool hasSetup)
{
    // True only on the change from absent to present, so a setup that stays up across redraws
    // doesn't scroll the sheet again.
    return !hadSetup && hasSetup;
}

// The steps build on each other: fallbackSearch and selectionInSync feed the search and apply
// flags, and those feed the enabled states. Without a prepared reply, selectionInSync,
// readyToCheckout and canSearchMerchant keep their defaults.
ActionBarState ActionBarState::of(const PurchaseBlockModel& model)
{
    ActionBarState s;
    const auto& prepared = model.prepared();
    s.fallbackSearch = isFallbackSearch(model);
    if (prepared) {
        const CommercePurchaseSheet& sheet = prepared->purchaseSheet;
        s.selectionInSync = listInSync(sheet.productCandidates, sheet.selectedProductCandidateId,
                                       model.selectedProductCandidateID())
                            && listInSync(sheet.merchantCandidates, sheet.selectedMerchantDomain,
                                          model.selectedMerchantDomain());
        s.readyToCheckout = prepared->status == CommercePrepareResponse::kStatusReady
                            && sheet.needsConfirmation != true;
        s.canSearchMerchant = s.fallbackSearch && sheet.openSearchUrl.has_value() && s.selectionInSync
                              && !model.isRefreshingSelection();
    }
    // A mismatch alone isn't enough. If the sheet has product "a" selected among its candidates
    // and both of the model's choices are empty, the two disagree but there is nothing to apply.
    s.canApplySelection = !s.selectionInSync
                          && (!model.selectedProductCandidateID().isEmpty()
                              || !model.selectedMerchantDomain().isEmpty())
                          && !model.isRefreshingSelection();
    s.settled = isSettled(model);
    const bool canOpenStore = model.canOpenStoreInstead();
    const bool canRequestLink = model.canRequestLinkSpend();
    const auto& confirm = model.lastConfirmResponse();
    // A reply that waits for the user, or a store that can be opened instead, leaves the next move
    // to the user, so neither counts as a run in progress.
    s.runInProgress = confirm && !confirm->settled && confirm->state != CommerceRunState::kWaitingForUser
                      && !canOpenStore;

    // First match wins, so a settled order hides every other title, and the label sent with the
    // sheet is used only when no Link, run or store state applies.
    if (s.settled)
        s.primaryTitle = trSheet("Order Placed");
    else if (model.isAwaitingLinkApproval() || canRequestLink || s.runInProgress)
        s.primaryTitle = model.primaryButtonTitle();
    else if (canOpenStore)
        s.primaryTitle = trSheet("Open at ") + model.merchantName();
    else if (prepared && prepared->purchaseSheet.primaryActionLabel)
        s.primaryTitle = *prepared->purchaseSheet.primaryActionLabel;
    else if (s.fallbackSearch)
        s.primaryTitle = trSheet("Search Merchant");
    else
        s.primaryTitle = trSheet("Prepare Checkout");

    const bool preparingOrConfirming = model.isPreparingCheckout() || model.isConfirmingOrder();
    s.primaryBusy = preparingOrConfirming || model.isCheckingSetup();
    // A possible Link request or store visit is enough by itself. Otherwise the mode picks the
    // test: in fallback search, readyToCheckout doesn't help when there is no search URL.
    const bool canProceed = canRequestLink || canOpenStore
                            || (s.fallbackSearch ? s.canSearchMerchant : s.readyToCheckout);
    // Terms the action section says can't be signed are not offered to buy.
    const bool stopped = canRequestLink && sheetSigningStop(model);
    s.primaryEnabled = !s.settled && !s.runInProgress && canProceed && !preparingOrConfirming && !stopped
                       && !model.isRefreshingSelection() && !model.isCheckingSetup() && !model.purchaseSetup();
    s.applyEnabled = s.canApplySelection && !preparingOrConfirming && !s.settled && !model.confirmLeftOrderUnknown();
    // When the model can't send to the phone, the title and the enabled flag keep their defaults.
    if (model.canSendToPhone()) {
        s.sendToPhoneTitle = model.sendToPhoneTitle();
        s.sendToPhoneEnabled = !preparingOrConfirming && !model.isSendingToPhone();
    }
    return s;
}

PrimaryAction primaryActionFor(const PurchaseBlockModel& model)
{
    // Link is asked first, so a fallback search sheet that can request a Link spend buys with Link
    // instead of searching.
    if (model.canRequestLinkSpend())
        return PrimaryAction::buyWithLink;
    if (isFallbackSearch(model))
        return PrimaryAction::openMerchantSearch;
    return PrimaryAction::startCheckout;
}

// The action is worked out from the model at the moment of the press, not from an earlier
// ActionBarState. primaryEnabled isn't consulted here, so holding back a disabled press is up to
// the caller.
void runPrimaryAction(PurchaseBlockModel& model)
{
    switch (primaryActionFor(model)) {
    case PrimaryAction::buyWithLink:
        // The model gets the purchase, store price included, before buyWithLink runs.
        if (const std::optional<ShownPurchase> drawn = sheetShownPurchase(model))
            model.pressShown(*drawn);
        model.buyWithLink();
        return;
    case PrimaryAction::openMerchantSearch:
        model.openMerchantSearch();
        return;
    case PrimaryAction::startCheckout:
        // Opening the store page doesn't end the press: the steps below still run and start the
        // checkout.
        if (model.canOpenStoreInstead()) {
            if (const std::optional<QUrl> url = model.storePageURL())
                SafeURLOpener::open(*url);
            model.logMerchantOpened(QStringLiteral("merchant"));
        }
        model.setTookAction(true);
        // The run this press starts is held against the sheet as it stands.
        model.setShownPurchase(sheetShownPurchase(model));
        model.startCheckout(false, false, QStringLiteral("link"), false, false, std::nullopt, {});
        return;
    }
}

} // namespace orvane
