#include "checkout/PurchaseSetup.h"

#include <algorithm>

namespace orvane {

namespace {

// Line breaks count as content: only spaces and tabs are blank here.
bool hasContent(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

} // namespace

QList<PurchaseSetupStep> PurchaseSetupState::visibleSteps() const
{
    QList<PurchaseSetupStep> steps;
    for (PurchaseSetupStep step : {PurchaseSetupStep::address, PurchaseSetupStep::chrome, PurchaseSetupStep::link}) {
        if (plan.contains(step) || remaining.contains(step))
            steps.append(step);
    }
    return steps;
}

bool PurchaseSetupState::addressComplete() const
{
    return hasContent(address.email) && hasContent(address.firstName) && hasContent(address.lastName)
        && hasContent(address.address1) && hasContent(address.city) && hasContent(address.country)
        && hasContent(address.zip);
}

bool PurchaseSetupState::operator==(const PurchaseSetupState& other) const
{
    // The request body holds every member of the address, as typed.
    return plan == other.plan && remaining == other.remaining && busy == other.busy && message == other.message
        && address.requestBody() == other.address.requestBody() && linkPrompt == other.linkPrompt;
}

CommerceShippingProfile PurchaseSetupState::emptyAddress()
{
    CommerceShippingProfile profile;
    profile.country = QStringLiteral("US");
    return profile;
}

} // namespace orvane
